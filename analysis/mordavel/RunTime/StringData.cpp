#include "analysis/mordavel/RunTime/StringData.h"

#include <algorithm>

namespace rpg {

int StringData::HashCode() const {
  const uint32_t h = (varying ? 0x100u : 0u) ^ (static_cast<uint32_t>(type) << 7) ^
                     krnl::GetKeyFromString(text);
  return static_cast<int>(h);
}

namespace {

const char kFullWidthBlank[] = "\x81\x40";

// A double-byte text without shift bytes, every character full width.
std::string DoubleByteForm(const String& text) {
  return text.RemoveSOSI().GetFullWidth().str();
}

int Order(const std::string& a, const std::string& b, const std::string& pad) {
  const size_t n = std::max(a.size(), b.size());
  std::string x = a, y = b;
  while (x.size() < n)
    x += pad;
  while (y.size() < n)
    y += pad;
  // Padding by a two-byte blank can overshoot by one byte only when a text is broken; the
  // comparison then sees the difference.
  const int c = x.compare(y);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

} // namespace

int CompareTexts(const StringData& a, const StringData& b) {
  if (a.IsDoubleByte() && b.IsDoubleByte())
    return Order(DoubleByteForm(a.text), DoubleByteForm(b.text), kFullWidthBlank);
  if (a.type != b.type)
    return 2;
  return Order(a.text.str(), b.text.str(), a.IsBit() ? "0" : " ");
}

} // namespace rpg

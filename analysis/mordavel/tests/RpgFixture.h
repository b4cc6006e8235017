// Helpers of the Mordavel tests: a short text of a constant, quiet assertion reports, and values
// of the usual RPG kinds.
#pragma once

#include <string>

#include "analysis/engine/kernel/Assert.h"
#include "analysis/engine/kernel/Storage.h"
#include "analysis/engine/rpg/RpgNodes.h"
#include "analysis/mordavel/RunTime/RTConst.h"

namespace rpgtest {

using namespace krnl;
using rpg::ArithmData;
using rpg::RPGRTConst;
using rpg::StringData;

// "value (precision,scale)" of a number, "'text' type length" of a text.
inline std::string Describe(const RPGRTConst& c) {
  if (c.IsUndef())
    return "undef";
  if (c.IsNaN())
    return "nan";
  if (c.IsArithmetic()) {
    const ArithmData& a = c.AsArithmetic();
    return Format("%.10g (%u,%d)", a.value, a.precision, a.scale).str();
  }
  if (c.IsString()) {
    const StringData& s = c.AsString();
    static const char* kTypes[] = {"char", "bit", "graphic", "ucs2"};
    return "'" + s.text.str() + "' " + kTypes[s.type] + " " + std::to_string(s.length) +
           (s.varying ? " varying" : "");
  }
  if (c.IsBlock())
    return "block";
  return RPGRTConst(c).ToString().str();
}

inline RPGRTConst Num(double v, unsigned precision, int scale, int kind = rpg::nkPacked) {
  ArithmData a(v, precision, scale);
  if (precision != 0)
    a.kind = kind;
  return RPGRTConst(a);
}
inline RPGRTConst Chars(const char* text) {
  return RPGRTConst(StringData(String(text)));
}

class QuietReports {
public:
  QuietReports() {
    SetAssertionEcho(false);
    ClearAssertionReports();
  }
  ~QuietReports() {
    ClearAssertionReports();
    SetAssertionEcho(true);
  }
  bool Has(const std::string& text) const {
    for (const auto& r : AssertionReports())
      if (r.text == text)
        return true;
    return false;
  }
  size_t Count() const { return AssertionReports().size(); }
};

} // namespace rpgtest

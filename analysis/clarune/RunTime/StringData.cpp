/*
 * Turns CL literals into plain text and back, and fits a text into its declared type. Import reads
 * a literal through UnDecorate, which decodes the hexadecimal form itself and leaves quotes to
 * UnQuote; Decorate goes the other way and supplies the literal that ToCNode builds. ForceFormat
 * first brings the text to the width its type needs with ToDBCS or UnDBCS, then cuts or pads it.
 * They share text, type, length and varying, where type decides whether length counts characters
 * or bytes.
 */
#include "analysis/clarune/RunTime/StringData.h"

#include <string>
#include <vector>

#include "analysis/engine/cl/ClNodes.h"

namespace cl {

using krnl::ForwardStreamIterator;

StringData::StringData(const String& t, stringType st) : text(t), type(st) {
  length = GetLength();
}

void StringData::setData(const String& t, unsigned len, stringType st, bool vary) {
  text = t;
  length = len;
  type = st;
  varying = vary;
}

unsigned StringData::GetLength() const {
  return static_cast<unsigned>(type == stGraphic ? text.len() : text.size());
}

// A length that is already set wins, so importing a literal into a declared constant keeps the
// declared length.
void StringData::SetLength() {
  if (length == 0)
    length = GetLength();
}

// The type must be set before the call: it decides whether shift bytes are removed and in which
// unit the length is counted.
void StringData::Import(const String& literal) {
  text = UnDecorate(literal);
  if (type == stGraphic)
    text = text.RemoveSOSI();
  SetLength();
}

String StringData::Decorate(const String& t, stringType st) {
  std::string out = "'";
  for (ForwardStreamIterator it(t); !it.AtEnd(); it.Next()) {
    String c = it.Current();
    out += c.str();
    // An apostrophe inside the text is doubled, so it's becomes 'it''s' and UnQuote can find the
    // real end.
    if (c == "'")
      out += '\'';
  }
  out += '\'';
  if (st == stBit)
    out += 'B';
  else if (st == stGraphic)
    out += 'G';
  else if (t.HasDBCS())
    out += 'M';
  return String(std::move(out));
}

// Copies what stands before the first quote, then the quoted part with doubled apostrophes reduced
// to one. 'a''b' gives a'b, and '01'B gives 01 because the suffix after the closing quote is
// dropped.
String StringData::UnQuote(const String& t) {
  // Without an apostrophe byte there is no quote character to find.
  if (t.str().find('\'') == std::string::npos)
    return t;
  std::vector<String> chars;
  chars.reserve(t.size());
  for (ForwardStreamIterator it(t); !it.AtEnd(); it.Next())
    chars.push_back(it.Current());
  size_t i = 0;
  while (i < chars.size() && chars[i] != "'")
    ++i;
  if (i == chars.size())
    return t;
  std::string out;
  for (size_t k = 0; k < i; ++k)
    out += chars[k].str();
  ++i;
  while (i < chars.size()) {
    if (chars[i] == "'") {
      if (i + 1 < chars.size() && chars[i + 1] == "'") {
        out += '\'';
        i += 2;
        continue;
      }
      // The quoted part ends; a further apostrophe in what follows resumes the copy there.
      size_t k = i + 1;
      while (k < chars.size() && chars[k] != "'")
        ++k;
      if (k == chars.size())
        break;
      out += '\'';
      i = k + 1;
      continue;
    }
    out += chars[i].str();
    ++i;
  }
  return String(std::move(out));
}

String StringData::UnDecorate(const String& literal) {
  if (literal.len() > 2 && literal[0] == 'X' && literal[1] == '\'') {
    String hex = literal.ByteSubstr(2);
    long quote = hex.IndexOf('\'');
    if (quote > 0)
      hex = hex.ByteSubstr(0, static_cast<size_t>(quote));
    try {
      return krnl::MemoryUtils::dehexify(hex);
    } catch (const krnl::MemoryUtils::IOE&) {
      return String(); // a literal the decoder rejects has no text
    }
  }
  return UnQuote(literal);
}

bool StringData::ToDBCS() {
  String plain = text.RemoveSOSI();
  text = plain.GetFullWidth();
  // The conversion succeeded only if each character now takes two bytes.
  return text.size() == 2 * plain.len();
}

bool StringData::UnDBCS() {
  String plain = text.RemoveSOSI();
  text = plain.GetHalfWidth();
  return text.size() == plain.len();
}

bool StringData::ForceFormat(bool digitsOnly) {
  static const std::string digitsSet = "01";
  static const std::string bitSet = "+-01.bB";
  bool ok = true;
  char padChar = ' ';
  switch (type) {
  case stGraphic: {
    ok = ToDBCS();
    size_t count = text.len();
    if (count < length) {
      if (!varying)
        text += krnl::pad(static_cast<long>(length - count)).GetFullWidth();
    } else if (length != 0) {
      text = text.Substr(0, length);
    }
    return ok;
  }
  case stBit: {
    ok = UnDBCS();
    // One character outside the allowed set empties the whole text. With a fixed length of 3 the
    // padding below then makes it 000, and the result is still false.
    const std::string& allowed = digitsOnly ? digitsSet : bitSet;
    for (char c : text.str())
      if (allowed.find(c) == std::string::npos) {
        text = String();
        ok = false;
        break;
      }
    padChar = '0';
    break;
  }
  case stCharacter:
    break;
  default:
    return true;
  }
  // Padding follows the cut, so a cut that comes out shorter than length is filled up again unless
  // the text is varying.
  if (length != 0 && text.size() >= length)
    text = krnl::MBCSInputExpected() ? text.SmartCut(length) : text.ByteSubstr(0, length);
  if (!varying && text.size() < length)
    text += krnl::pad(static_cast<long>(length - text.size()), padChar);
  return ok;
}

krnl::CNode* StringData::ToCNode() const {
  krnl::CclType* t = nullptr;
  if (type == stBit)
    t = new krnl::CclLGL(1);
  else
    t = new krnl::CclCHAR(length);
  // Decorating as character text keeps the B and G suffixes off the literal.
  auto* literal = new krnl::CclConst(Decorate(text, stCharacter));
  literal->SetExprType(t);
  return literal;
}

int StringData::HashCode() const {
  // The length stays out of the hash: fixed texts that differ only in length share a hash, and
  // strict Equals tells them apart.
  uint32_t h =
      (varying ? 256u : 0u) ^ (static_cast<uint32_t>(type) << 7) ^ krnl::GetKeyFromString(text);
  return static_cast<int>(h);
}

int StringData::Weight() const {
  return length ? static_cast<int>(length) : 100;
}

bool StringData::Equals(const StringData& other, bool strict) const {
  if (type != other.type || text != other.text)
    return false;
  if (strict) {
    if (varying != other.varying)
      return false;
    if (!varying && !other.varying && length != other.length)
      return false;
  }
  return true;
}

} // namespace cl

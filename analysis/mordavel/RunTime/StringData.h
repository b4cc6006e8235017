// The text of a string RPG constant: character, bit-string, graphic or UCS-2 data with its
// declared length and whether the field varies in length; the literal node of it, the pool's
// hash and weight, and RPG's comparison of texts (the shorter padded with blanks).
#pragma once

#include "analysis/engine/kernel/Node.h"
#include "analysis/engine/kernel/String.h"

namespace krnl {
class CrpgCharacterType;
}

namespace rpg {

using krnl::String;

class StringData {
public:
  enum DataType { dtCharacter = 0, dtBit = 1, dtGraphic = 2, dtUCS2 = 3 };

  DataType type = dtCharacter;
  String text;         // a bit string holds one '0' or '1' character per bit
  unsigned length = 0; // the declared length; 0 when there is none
  bool varying = false;

  StringData() = default;
  explicit StringData(const String& t) : text(t), length(static_cast<unsigned>(t.len())) {}
  StringData(const String& t, unsigned len, DataType dt, bool vary)
      : type(dt), text(t), length(len), varying(vary) {}
  // The data type from an RPG character type (its format); character when it has none.
  StringData(const String& t, unsigned len, krnl::CrpgCharacterType* ctype, bool vary);

  // The text's first length characters.
  String ToString() const { return text.Substr(0, length); }
  // A length of 0 becomes the text's length.
  void SetLength() {
    if (length == 0)
      length = static_cast<unsigned>(text.len());
  }
  void Import(const String& t) {
    text = t;
    SetLength();
  }
  bool IsCharacter() const { return type == dtCharacter; }
  bool IsBit() const { return type == dtBit; }
  bool IsDoubleByte() const { return type == dtGraphic || type == dtUCS2; }

  int HashCode() const;
  int Weight() const { return length ? static_cast<int>(length) : 100; }
  // A new literal node of the text; the caller owns it.
  krnl::CNode* ToCNode() const;

  static StringData FromRpgType(krnl::CrpgCharacterType* type);
  // The value a field of the type starts with: blanks for character data, "0" for a bit string,
  // one blank for graphic and UCS-2 data.
  static StringData DefaultValue(krnl::CrpgCharacterType* type);
};

// RPG's comparison of two texts: the shorter is padded with blanks (with '0' for bit strings);
// graphic and UCS-2 texts compare in their double-byte form. -1, 0 or 1; 2 when the data types
// cannot be compared (character with graphic data).
int CompareTexts(const StringData& a, const StringData& b);

} // namespace rpg

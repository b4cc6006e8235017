// The text of a string CL constant (character, logical or graphic) with its declared length: CL
// literals to text and back, forcing into a declared type, and the pool's hash, weight and
// equality.
#pragma once

#include "analysis/engine/kernel/Node.h"
#include "analysis/engine/kernel/String.h"

namespace cl {

using krnl::String;

enum stringType { stCharacter = 0, stBit = 1, stGraphic = 2 };

class StringData {
public:
  String text;         // a graphic value without shift-out/shift-in bytes
  unsigned length = 0; // declared length: characters when graphic, else bytes; 0 = not set
  stringType type = stCharacter;
  bool varying = false; // not padded to length; strict equality ignores length

  StringData() = default;
  StringData(const String& t, stringType st);
  StringData(const String& t, unsigned len, stringType st, bool vary) { setData(t, len, st, vary); }

  void setData(const String& t, unsigned len, stringType st, bool vary);
  // The current length of the text (characters when graphic, else bytes).
  unsigned GetLength() const;
  void SetLength();
  bool IsCharacter() const { return type == stCharacter; }
  bool IsBit() const { return type == stBit; }
  bool IsGraphical() const { return type == stGraphic; }

  // Takes the text of a CL literal.
  void Import(const String& literal);
  static String Decorate(const String& text, stringType t);
  String Decorate() const { return Decorate(text, type); }
  String ToString() const { return Decorate(); }
  static String UnDecorate(const String& literal);

  bool ToDBCS();
  bool UnDBCS();
  // Forces the text into the declared type; false when an invalid value had to be changed or a
  // double-byte conversion failed.
  bool ForceFormat(bool digitsOnly);
  // A new CL literal node of the text with its CL type.
  krnl::CNode* ToCNode() const;

  int HashCode() const;
  int Weight() const;
  bool Equals(const StringData& other, bool strict) const;

private:
  static String UnQuote(const String& text);
};

} // namespace cl

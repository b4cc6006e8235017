// Lexer: splits one line of a job script into tokens on demand. The parser asks for tokens from
// any position of the line, so that bracketed expressions inside output lines and texts are read
// by the same rules as statements, and so that a tentative parse can step back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::script::detail {

enum class Tok {
  End,    // end of the text
  Ident,  // a name part or a keyword
  Number, // digits, with an optional fraction
  Text,   // "..." (text holds the raw inside, "" not yet undone)
  LParen,
  RParen,
  LBracket,
  RBracket,
  Comma,
  Dot,
  Eq,
  Ne,
  Lt,
  Gt,
  Le,
  Ge,
  Amp,
  Plus,
  Minus,
  Star,
  Slash,
  Bad, // a character that starts no token, or an unterminated text
};

struct Token {
  Tok kind = Tok::End;
  size_t pos = 0;        // offset of the first character in the source
  std::string_view text; // the characters of the token (for Text: inside the quotes)
  bool unterminated = false;
};

class Lexer {
public:
  explicit Lexer(std::string_view source, size_t pos = 0) : src_(source) { reset(pos); }

  const Token& peek() const { return cur_; }
  Token take() {
    Token t = cur_;
    advance();
    return t;
  }
  // Offset of the current token (or the end); reset() goes back to any such offset.
  size_t pos() const { return cur_.pos; }
  void reset(size_t pos) {
    next_ = pos;
    advance();
  }
  std::string_view source() const { return src_; }

  // Whether the current token is the keyword (letter case ignored).
  bool atKeyword(std::string_view word) const;

private:
  void advance();

  std::string_view src_;
  size_t next_ = 0;
  Token cur_;
};

bool isIdentStart(char c);
bool isIdentChar(char c);
bool keywordEquals(std::string_view text, std::string_view word);

} // namespace platform::script::detail

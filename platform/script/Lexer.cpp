// Token rules of the job script language.
#include "platform/script/Lexer.h"

namespace platform::script::detail {

// Turns the characters of one line into tokens, one advance() at a time. Each call skips blanks,
// picks a rule by the first character and leaves next_ just behind the token, where the following
// call starts. Token texts are views into the source, so the source has to outlive them. Bytes
// from 0x80 up count as name characters, which keeps multi-byte UTF-8 names in one piece.
bool isIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool isIdentChar(char c) {
  return isIdentStart(c) || (c >= '0' && c <= '9');
}

// Folds only text to lower case, so word has to be given in lower case.
bool keywordEquals(std::string_view text, std::string_view word) {
  if (text.size() != word.size())
    return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i])
      return false;
  }
  return true;
}

bool Lexer::atKeyword(std::string_view word) const {
  // The kind test keeps a quoted "then" from acting as a keyword.
  return cur_.kind == Tok::Ident && keywordEquals(cur_.text, word);
}

void Lexer::advance() {
  size_t i = next_;
  const size_t n = src_.size();
  while (i < n && (src_[i] == ' ' || src_[i] == '\t' || src_[i] == '\r'))
    ++i;
  cur_ = Token{};
  cur_.pos = i;
  if (i >= n) {
    cur_.kind = Tok::End;
    next_ = n;
    return;
  }
  const char c = src_[i];
  auto single = [&](Tok kind, size_t len = 1) {
    cur_.kind = kind;
    cur_.text = src_.substr(i, len);
    next_ = i + len;
  };
  if (isIdentStart(c)) {
    size_t j = i + 1;
    while (j < n && isIdentChar(src_[j]))
      ++j;
    single(Tok::Ident, j - i);
    return;
  }
  if (c >= '0' && c <= '9') {
    size_t j = i + 1;
    while (j < n && src_[j] >= '0' && src_[j] <= '9')
      ++j;
    // A dot joins the number only when a digit follows: 1.5 is one token, while 1.x gives Number,
    // Dot, Ident.
    if (j + 1 < n && src_[j] == '.' && src_[j + 1] >= '0' && src_[j + 1] <= '9') {
      ++j;
      while (j < n && src_[j] >= '0' && src_[j] <= '9')
        ++j;
    }
    single(Tok::Number, j - i);
    return;
  }
  if (c == '"') {
    size_t j = i + 1;
    for (;;) {
      if (j >= n) {
        // The rest of the line goes into the bad token, so the next token is End.
        cur_.kind = Tok::Bad;
        cur_.unterminated = true;
        cur_.text = src_.substr(i + 1);
        next_ = n;
        return;
      }
      if (src_[j] == '"') {
        // A doubled quote belongs to the text and is skipped as a pair; the parser's parseText
        // reduces it to one.
        if (j + 1 < n && src_[j + 1] == '"') {
          j += 2;
          continue;
        }
        break;
      }
      ++j;
    }
    cur_.kind = Tok::Text;
    cur_.text = src_.substr(i + 1, j - i - 1);
    next_ = j + 1;
    return;
  }
  const char d = i + 1 < n ? src_[i + 1] : '\0';
  switch (c) {
  case '(':
    return single(Tok::LParen);
  case ')':
    return single(Tok::RParen);
  case '[':
    return single(Tok::LBracket);
  case ']':
    return single(Tok::RBracket);
  case ',':
    return single(Tok::Comma);
  case '.':
    return single(Tok::Dot);
  case '=':
    return single(Tok::Eq);
  case '&':
    return single(Tok::Amp);
  case '+':
    return single(Tok::Plus);
  case '-':
    return single(Tok::Minus);
  case '*':
    return single(Tok::Star);
  case '/':
    return single(Tok::Slash);
  case '<':
    if (d == '>')
      return single(Tok::Ne, 2);
    if (d == '=')
      return single(Tok::Le, 2);
    return single(Tok::Lt);
  case '>':
    if (d == '=')
      return single(Tok::Ge, 2);
    return single(Tok::Gt);
  default:
    return single(Tok::Bad);
  }
}

} // namespace platform::script::detail

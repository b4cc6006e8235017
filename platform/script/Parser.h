// Parser: turns a job script into the statement tree of Ast.h. The whole text is parsed before
// anything runs, so a syntax error anywhere runs nothing. Nesting of blocks and expressions is
// bounded, so hostile input gives an error, not a stack overflow.
#pragma once

#include "platform/script/Ast.h"
#include "platform/script/Lexer.h"

#include <string>

namespace platform::script::detail {

struct SyntaxError {
  uint32_t line;
  std::string message;
};

class Parser {
public:
  static constexpr int kMaxDepth = 100;

  explicit Parser(Variables& vars) : vars_(vars) {}

  // Splits program.text into lines and parses them into program.body; throws SyntaxError.
  void parseProgram(Program& program);
  // One expression that must fill the text (Eval); throws SyntaxError with line 1.
  ExprPtr parseExpressionText(std::string_view text);

private:
  struct Open;
  friend struct DepthGuard;

  void parseLine(std::string_view text, std::vector<Open>& open, Block*& cur, bool single);
  [[noreturn]] void fail(std::string message) const;

  ExprPtr parseExpr(Lexer& lx);
  ExprPtr parseOr(Lexer& lx);
  ExprPtr parseAnd(Lexer& lx);
  ExprPtr parseNot(Lexer& lx);
  ExprPtr parseCompare(Lexer& lx);
  ExprPtr parseConcat(Lexer& lx);
  ExprPtr parseAdd(Lexer& lx);
  ExprPtr parseMul(Lexer& lx);
  ExprPtr parseUnary(Lexer& lx);
  ExprPtr parsePostfix(Lexer& lx);
  ExprPtr parsePrimary(Lexer& lx);
  ExprPtr parseText(const Token& token);
  std::vector<ExprPtr> parseArgs(Lexer& lx, Tok close);
  bool parseName(Lexer& lx, NameExpr& name);
  void expectEnd(Lexer& lx, std::string_view what);
  void expectKeyword(Lexer& lx, std::string_view word);
  std::unique_ptr<TemplateExpr> parseTemplate(std::string_view text);

  Variables& vars_;
  uint32_t line_ = 0;
  int depth_ = 0;
};

} // namespace platform::script::detail

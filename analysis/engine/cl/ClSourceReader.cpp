// The CL source reader: logical lines, tokens, commands, blocks, links and decisions.
#include "analysis/engine/cl/ClSourceReader.h"

#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis/engine/dfa/FlatNodeMap.h"
#include "analysis/engine/kernel/Config.h"

namespace krnl {

ClReadError::ClReadError(const String& file, int line, const String& message)
    : std::runtime_error(Format("%s:%d: %s", file.c_str(), line, message.c_str()).str()),
      m_file(file), m_line(line), m_message(message) {}

ClProgram::ClProgram() : m_pool(std::make_unique<Pool>(Pool::Arena::kOwn)) {}
ClProgram::~ClProgram() = default;

// Command numbers start at 1, so number n is found at index n - 1. This holds because the reader
// raises its counter and appends to m_commands in the same step; a command numbered without being
// appended would shift the ones after it.
CclCommand* ClProgram::GetCommand(long number) const {
  if (number < 1 || number > static_cast<long>(m_commands.size()))
    return nullptr;
  return m_commands[static_cast<size_t>(number - 1)];
}

namespace {

// Bounds the recursion of the reader. The same limit serves three counts: open blocks together
// with inline commands, nested value lists, and nested expressions.
constexpr int kMaxDepth = 100;

// ---- logical lines --------------------------------------------------------------------------

struct LogicalLine {
  // Stays as long as lines: a character appended to one gets its entry in the other, and removing
  // a continuation mark cuts both to the same length. Tokenize relies on this to give a token its
  // source line.
  std::string text;
  std::vector<int> lines; // source line of each character of text
};

bool IsNameStart(unsigned char c) {
  return std::isalpha(c) || c == '#' || c == '@' || c == '$';
}
bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || std::isdigit(c) || c == '_' || c == '.';
}

// Splits the source into commands: comments become one blank, a line whose last character is
// "+" or "-" goes on in the next line ("+" without that line's leading blanks). Each command goes
// to take as soon as it is complete; when take answers false the split stops and rest tells where
// the text not yet read starts (its offset and line).
struct Rest {
  // Stays npos when the source was read to its end, which is how Run knows that nothing is left
  // over.
  size_t offset = std::string::npos;
  int line = 0;
};

// Works in one pass over the characters with three pieces of state: inside a quote, inside a
// comment, and skipping blanks after "+". The loop runs one step past the end and treats that step
// as a line end, so a last line without a newline is completed like the others.
void LogicalLines(std::string_view src, const String& file,
                  const std::function<bool(LogicalLine&&)>& take, Rest& rest) {
  LogicalLine cur;
  bool inQuote = false, inComment = false, stop = false;
  int line = 1, commentLine = 0, quoteLine = 0;
  size_t lineStart = 0; // index in cur.text where the current source line starts
  bool skipBlanks = false;
  // Blank text is dropped here, so empty lines and lines with nothing but a comment do not reach
  // take. The buffer is replaced afterwards because its content was moved out.
  auto finish = [&]() {
    bool blank = cur.text.find_first_not_of(' ') == std::string::npos;
    if (!blank && !take(std::move(cur)))
      stop = true;
    cur = LogicalLine();
    lineStart = 0;
  };
  for (size_t i = 0; i <= src.size(); ++i) {
    char c = i < src.size() ? src[i] : '\n';
    // Dropping carriage returns makes CR LF line ends read like plain LF; left in, a "+" before
    // one would not be the last character of its line.
    if (c == '\r')
      continue;
    if (c == '\t')
      c = ' ';
    if (c == '\n') {
      if (inComment) {
        // Text before a comment that runs over a line end no longer counts as part of the current
        // line. A "+" written before such a comment is therefore not a continuation mark, whereas
        // one before a comment that closes on the same line still is.
        lineStart = cur.text.size();
      } else {
        size_t last = cur.text.find_last_not_of(' ');
        // The lineStart test keeps a sign of an earlier line from acting twice. "1 + +" followed
        // by an empty line leaves "1 + " with lineStart 4; the remaining "+" is at index 2, so the
        // empty line ends the command.
        if (last != std::string::npos && last >= lineStart &&
            (cur.text[last] == '+' || cur.text[last] == '-')) {
          // For 'AB+ continued by three blanks and CD', the result is 'ABCD'; with "-" instead it
          // is 'AB   CD'. Blanks before the mark stay in the text, and the erase below removes the
          // mark with whatever blanks follow it.
          skipBlanks = cur.text[last] == '+';
          cur.text.erase(last);
          cur.lines.resize(last);
          lineStart = cur.text.size();
        } else if (inQuote) {
          // Quoted text may cross a line end only through a continuation mark. The error names the
          // line of the opening quote, which is where the mistake is easier to find.
          throw ClReadError(file, quoteLine, "quoted text is not closed");
        } else {
          finish();
          if (stop) {
            // At the added line end after the last character this offset is one more than the
            // source size, so a caller must compare it with the size before using it as an index.
            rest.offset = i + 1;
            rest.line = line + 1;
            return;
          }
        }
      }
      ++line;
      if (i == src.size())
        break;
      continue;
    }
    if (skipBlanks) {
      if (c == ' ')
        continue;
      skipBlanks = false;
    }
    if (inComment) {
      if (c == '*' && i + 1 < src.size() && src[i + 1] == '/') {
        inComment = false;
        ++i;
      }
      continue;
    }
    if (!inQuote && c == '/' && i + 1 < src.size() && src[i + 1] == '*' &&
        (cur.text.empty() || cur.text.back() == ' ' || cur.text.back() == '(' ||
         cur.text.back() == ')')) {
      inComment = true;
      commentLine = line;
      cur.text += ' ';
      cur.lines.push_back(line);
      ++i;
      continue;
    }
    if (c == '\'') {
      if (!inQuote)
        quoteLine = line;
      // A doubled quote inside quoted text flips this state twice and so leaves it as it was;
      // 'A''B' needs no case of its own here.
      inQuote = !inQuote;
    }
    cur.text += c;
    cur.lines.push_back(line);
  }
  if (inComment)
    throw ClReadError(file, commentLine, "comment is not closed");
  // Text is left over here when the last line ends in a continuation mark. It is handed on as a
  // complete command; a quote still open in it is then reported by Tokenize.
  if (!cur.text.empty())
    finish();
}

// True when the text is well-formed UTF-8.
bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // n is the number of bytes that must follow the lead byte, and 9 marks a byte that cannot
    // lead. A single-byte E9 followed by a blank asks for two continuation bytes, does not find
    // them, and so sends the text to SingleByteAsUtf8.
    size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (n == 9 || (n == 1 && c < 0xC2) || (n > 0 && i + n >= s.size()))
      return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
        return false;
    i += n + 1;
  }
  return true;
}

// Single-byte text: each byte is the character of its code.
std::string SingleByteAsUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // Codes from 80 up become two bytes. AC, for example, becomes C2 AC, the form in which
      // Tokenize recognizes the not sign. Line ends are below 80 and stay as they are, so line
      // numbers do not change.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// ---- tokens -----------------------------------------------------------------------------------

enum TokKind {
  tkWord,
  // Covers special values (*CHAR) and word operators (*AND, *NOT) alike; BinaryOperator and
  // IsNotOperator tell them apart by their text.
  tkSpecial,
  tkVar,
  tkBuiltin,
  tkString,
  tkHex,
  tkNumber,
  tkOpen,
  tkClose,
  tkColon,
  tkOp,
  // Closes the token list of a statement, so the list is not empty and looking ahead can stop on
  // it.
  tkEnd
};

struct Token {
  TokKind kind;
  // The text as written, in its own case and with its quotes, "&" or "%"; only the variants of the
  // not sign and the vertical bar are rewritten to one spelling. Code that compares names must
  // bring them to upper case first.
  std::string text;
  int line;
  // Blanks carry meaning: "VAR(&A)" is a keyword with its value but "VAR (&A)" is two values, "-5"
  // is one literal but "- 5" is not, and "&A/&B" is a qualified name but "&A / &B" is a division.
  bool blankBefore;
};

// Chooses the token kind by the first character and, where needed, the one after it. Branches for
// longer spellings stand before those for their first character alone, so their order matters.
std::vector<Token> Tokenize(const LogicalLine& st, const String& file) {
  std::vector<Token> toks;
  const std::string& s = st.text;
  size_t i = 0;
  auto lineAt = [&](size_t k) {
    return st.lines.empty() ? 0 : st.lines[k < st.lines.size() ? k : st.lines.size() - 1];
  };
  while (i < s.size()) {
    bool blank = false;
    while (i < s.size() && s[i] == ' ') {
      ++i;
      blank = true;
    }
    if (i >= s.size())
      break;
    // The first token counts as following a blank even when the statement starts in its first
    // column.
    if (toks.empty())
      blank = true;
    size_t start = i;
    unsigned char c = static_cast<unsigned char>(s[i]);
    unsigned char n = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    // Starts as an operator without text. The operator branches leave the kind alone and set a
    // text only when the spelling is rewritten; for the rest, the text is cut from the source
    // after the branches.
    Token t{tkOp, "", lineAt(i), blank};
    if (c == '\'' || ((c == 'X') && n == '\'')) {
      t.kind = c == '\'' ? tkString : tkHex;
      size_t j = c == '\'' ? i + 1 : i + 2;
      for (;;) {
        if (j >= s.size())
          throw ClReadError(file, t.line, "quoted text is not closed");
        if (s[j] == '\'') {
          // A doubled quote stands for one quote inside the text and does not end it. The token
          // keeps both, and Literal counts them as one.
          if (j + 1 < s.size() && s[j + 1] == '\'') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      i = j + 1;
    } else if (c == '&' && IsNameStart(n)) {
      // "&" starts a variable only when a letter, "#", "@" or "$" follows. In "&A & &B" the middle
      // one is followed by a blank and becomes the operator.
      t.kind = tkVar;
      i += 1;
      while (i < s.size() && IsNameChar(static_cast<unsigned char>(s[i])))
        ++i;
    } else if (c == '%' && IsNameStart(n)) {
      t.kind = tkBuiltin;
      i += 1;
      while (i < s.size() && IsNameChar(static_cast<unsigned char>(s[i])))
        ++i;
    } else if (c == '*' && IsNameStart(n)) {
      t.kind = tkSpecial;
      i += 1;
      while (i < s.size() && IsNameChar(static_cast<unsigned char>(s[i])))
        ++i;
    } else if (IsNameStart(c)) {
      t.kind = tkWord;
      while (i < s.size() && (IsNameChar(static_cast<unsigned char>(s[i]))))
        ++i;
      // A generic name (JMDBS*) ends in an asterisk that no operand follows.
      if (i < s.size() && s[i] == '*' &&
          (i + 1 >= s.size() || s[i + 1] == ' ' || s[i + 1] == ')' || s[i + 1] == '('))
        ++i;
    } else if (std::isdigit(c) || (c == '.' && std::isdigit(n))) {
      // Takes points and commas without checking how many there are; Literal refuses a second one.
      // A sign is a token of its own and is joined to the number by Unary.
      t.kind = tkNumber;
      while (i < s.size() &&
             (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == ','))
        ++i;
    } else if (c == '(') {
      t.kind = tkOpen;
      ++i;
    } else if (c == ')') {
      t.kind = tkClose;
      ++i;
    } else if (c == ':') {
      t.kind = tkColon;
      ++i;
    } else if ((c == 0xC2 && n == 0xAC) || c == '^') {
      // The not sign, in UTF-8 or as the caret of code pages without it: "^" in the tokens.
      i += c == '^' ? 1 : 2;
      t.text = "^";
      if (i < s.size() && (s[i] == '=' || s[i] == '>' || s[i] == '<'))
        t.text += s[i++];
    } else if (c == '!' && n == '=') {
      // Must be tested before the lone "!" below, or "!=" would come out as "|" followed by "=".
      i += 2;
      t.text = "^=";
    } else if (c == '!') {
      // The vertical bar of code pages that show it as "!": "!!" is "||", "!>" is "|>".
      t.text = "|";
      ++i;
      if (n == '!' || n == '>' || n == '<') {
        t.text += n == '!' ? '|' : static_cast<char>(n);
        ++i;
      }
    } else if (c == '|' && (n == '|' || n == '>' || n == '<')) {
      i += 2;
    } else if ((c == '>' || c == '<') && n == '=') {
      i += 2;
    } else if (c != 0 && std::strchr("+-*/=<>&|!", c)) {
      // The test for zero in this branch is needed because strchr also finds the terminator of its
      // string; a zero byte would otherwise pass as an operator instead of being reported below.
      ++i;
    } else if (c >= 0xC2 && c <= 0xF4) {
      // A character of more than one byte (the text is UTF-8 by now): named whole.
      size_t n = 1;
      while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) >> 6) == 2 && n < 4)
        ++n;
      throw ClReadError(file, t.line, Format("unexpected character '%s'", s.substr(i, n).c_str()));
    } else if (c < 0x20 || c >= 0x7F) {
      throw ClReadError(file, t.line, Format("unexpected character \\x%02X", c));
    } else {
      throw ClReadError(file, t.line, Format("unexpected character '%c'", c));
    }
    if (t.text.empty())
      t.text = s.substr(start, i - start);
    toks.push_back(t);
  }
  // The end token repeats the line of the last token, so a message about something missing at the
  // end of a statement points to where its text stops.
  toks.push_back(Token{tkEnd, "", toks.empty() ? lineAt(0) : toks.back().line, true});
  return toks;
}

String UpperText(const std::string& s) {
  return String(s).Upper();
}

// ---- operators --------------------------------------------------------------------------------

struct BinOpInfo {
  int code;
  // A higher level binds tighter: or 1, and 2, relations 4, joining 5, plus and minus 6, times and
  // divide 7. Level 3 is left free for NOT, which Expression places between "and" and the
  // relations.
  int level;
};

// The binary operator that a token spells, by its text (level 0 when it is none).
BinOpInfo BinaryOperator(const Token& t) {
  static const std::map<std::string, BinOpInfo> ops = {
      {"*OR", {boOr, 1}},     {"|", {boOr, 1}},    {"*AND", {boAnd, 2}},   {"&", {boAnd, 2}},
      {"*EQ", {boEq, 4}},     {"=", {boEq, 4}},    {"*GT", {boGt, 4}},     {">", {boGt, 4}},
      {"*LT", {boLt, 4}},     {"<", {boLt, 4}},    {"*GE", {boGe, 4}},     {">=", {boGe, 4}},
      {"*LE", {boLe, 4}},     {"<=", {boLe, 4}},   {"*NE", {boNe, 4}},     {"^=", {boNe, 4}},
      {"*NG", {boNg, 4}},     {"^>", {boNg, 4}},   {"*NL", {boNl, 4}},     {"^<", {boNl, 4}},
      {"*CAT", {boCat, 5}},   {"||", {boCat, 5}},  {"*BCAT", {boBCat, 5}}, {"|>", {boBCat, 5}},
      {"*TCAT", {boTCat, 5}}, {"|<", {boTCat, 5}}, {"+", {boAdd, 6}},      {"-", {boSub, 6}},
      {"*", {boMul, 7}},      {"/", {boDiv, 7}}};
  // A special value that is no operator also gets level 0, and that ends an expression: in (&A
  // *BYVAL) the value &A stops before *BYVAL.
  if (t.kind != tkOp && t.kind != tkSpecial)
    return {0, 0};
  auto it = ops.find(UpperText(t.text).str());
  return it == ops.end() ? BinOpInfo{0, 0} : it->second;
}

bool IsNotOperator(const Token& t) {
  // Only a "^" on its own is a negation; "^=", "^>" and "^<" come as one token with a longer text
  // and are relations.
  return (t.kind == tkSpecial && UpperText(t.text) == "*NOT") || (t.kind == tkOp && t.text == "^");
}

// ---- positional parameters and nested commands -------------------------------------------------

const std::vector<std::string>& Positional(const String& command) {
  // A command listed with no names (DO) differs from one that is not listed: DO refuses positional
  // values, while an unlisted command keeps them under "#1", "#2" and so on. The tables are
  // static, so the returned reference stays valid and can be compared by address.
  static const std::map<std::string, std::vector<std::string>> table = {
      {"PGM", {"PARM"}},
      {"DCL", {"VAR", "TYPE", "LEN", "VALUE"}},
      {"DCLF", {"FILE", "RCDFMT"}},
      {"CHGVAR", {"VAR", "VALUE"}},
      {"IF", {"COND", "THEN"}},
      {"ELSE", {"CMD"}},
      {"GOTO", {"CMDLBL"}},
      {"DO", {}},
      {"DOFOR", {"VAR", "FROM", "TO", "BY"}},
      {"DOWHILE", {"COND"}},
      {"DOUNTIL", {"COND"}},
      {"SELECT", {}},
      {"WHEN", {"COND", "THEN"}},
      {"OTHERWISE", {"CMD"}},
      {"MONMSG", {"MSGID", "CMPDTA", "EXEC"}},
      {"SUBR", {"SUBR"}},
      {"ENDSUBR", {"RTNVAL"}},
      {"CALLSUBR", {"SUBR", "RTNVAL"}},
      {"RTNSUBR", {"RTNVAL"}},
      {"CALL", {"PGM", "PARM"}},
      {"CALLPRC", {"PRC", "PARM", "RTNVAL"}},
      {"TFRCTL", {"PGM", "PARM"}},
      {"SBMJOB", {"CMD", "JOB", "JOBD", "JOBQ"}},
      {"OVRDBF",
       {"FILE", "TOFILE", "MBR", "POSITION", "RCDFMTLCK", "FRCRATIO", "FMTSLR", "WAITFILE",
        "WAITRCD", "NBRRCDS", "EOFDLY", "LVLCHK", "EXPCHK", "INHWRT", "SECURE", "OVRSCOPE", "SHARE",
        "OPNSCOPE", "SEQONLY"}},
      {"DLTOVR", {"FILE", "LVL"}},
      {"RTVDTAARA", {"DTAARA", "RTNVAR"}},
      {"CHGDTAARA", {"DTAARA", "VALUE"}},
      {"RTVSYSVAL", {"SYSVAL", "RTNVAR"}},
      {"SNDPGMMSG", {"MSG"}},
      {"CLRPFM", {"FILE", "MBR"}},
      {"DLTF", {"FILE"}},
      {"CHKOBJ", {"OBJ", "OBJTYPE", "MBR", "AUT"}},
      {"ADDLIBLE", {"LIB", "POSITION"}},
      {"RCVF", {"DEV", "RCDFMT"}},
      {"CPYF", {"FROMFILE", "TOFILE", "FROMMBR", "TOMBR", "MBROPT"}},
      {"LEAVE", {"CMDLBL"}},
      {"ITERATE", {"CMDLBL"}},
  };
  static const std::vector<std::string> none;
  auto it = table.find(command.str());
  return it == table.end() ? none : it->second;
}

// Commands whose positional parameters the reader knows.
bool KnowsPositionals(const String& command) {
  // "?" is not in the table and so yields the shared empty list. The comparison is by address, not
  // by content, because DO's own list is empty as well.
  return &Positional(command) != &Positional(String("?"));
}

// Keywords that take exactly one value: a list given there is an error.
bool IsSingleValue(const String& command, const String& keyword) {
  // DCL's LEN is left out on purpose of the check, since LEN(7 2) is a list of digits and
  // decimals.
  static const std::map<std::string, std::set<std::string>> table = {
      {"CHGVAR", {"VAR", "VALUE"}},
      {"DCL", {"TYPE", "VALUE"}},
      {"IF", {"COND"}},
      {"WHEN", {"COND"}},
      {"DOWHILE", {"COND"}},
      {"DOUNTIL", {"COND"}},
      {"DOFOR", {"VAR", "FROM", "TO", "BY"}},
      {"CALL", {"PGM"}},
      {"CALLPRC", {"PRC", "RTNVAL"}},
      {"TFRCTL", {"PGM"}},
      {"OVRDBF", {"FILE", "TOFILE"}},
      {"GOTO", {"CMDLBL"}},
      {"LEAVE", {"CMDLBL"}},
      {"ITERATE", {"CMDLBL"}},
      {"SUBR", {"SUBR"}},
      {"CALLSUBR", {"SUBR", "RTNVAL"}},
      {"RTNSUBR", {"RTNVAL"}},
      {"ENDSUBR", {"RTNVAL"}},
  };
  auto it = table.find(command.str());
  return it != table.end() && it->second.count(keyword.str());
}

bool IsCatOrRelation(int op) {
  // Depends on the relations having consecutive codes from boEq to boNl; an operator code added
  // between them would be taken for a relation.
  return (op >= boEq && op <= boNl) || op == boCat || op == boBCat || op == boTCat;
}

// Tells ParamValue to read a value as a nested command. The keyword is the one written in the
// source: OTHERWISE is asked about CMD here, before Command stores the value as THEN.
bool IsCommandParam(const String& command, const String& keyword) {
  const std::string& c = command.str();
  const std::string& k = keyword.str();
  if (c == "IF" || c == "WHEN")
    return k == "THEN";
  if (c == "ELSE" || c == "OTHERWISE" || c == "SBMJOB")
    return k == "CMD";
  if (c == "MONMSG")
    return k == "EXEC";
  return false;
}

// Keywords whose value is always a list.
bool IsListParam(const String&, const String& keyword) {
  // One argument still makes a sequence, so PARM(&A) becomes a list of one and GetPARM can hand
  // out a sequence.
  return keyword == "PARM";
}

bool IsLiteral(CNode* n) {
  // A path name counts too, as its class derives from CclName. A target for which this is true is
  // fixed by the source and gets no decision; a variable, a function or a joined name such as
  // &LIB/&PGM does not count.
  return KindAs<CclConst>(n) || KindAs<CclName>(n);
}

} // namespace

// ---- the reader ---------------------------------------------------------------------------------

class ClReaderImpl {
public:
  // Holds the program by reference, so the program must outlive the reader. The reading state is
  // set up once and not reset by Run, so a reader serves one source.
  ClReaderImpl(ClProgram& program, const String& file) : m_prog(program), m_file(file) {}

  void Run(std::string_view text);

private:
  [[noreturn]] void Fail(int line, const String& message) {
    throw ClReadError(m_file, line, message);
  }

  template <class T> T* Made(T* node, int line) {
    node->SetLine(line);
    return node;
  }

  // Token cursor over one statement.
  const Token& Peek(size_t ahead = 0) const {
    // An index past the end gives the end token, so looking ahead needs no bounds check by the
    // caller.
    size_t k = m_pos + ahead;
    return (*m_toks)[k < m_toks->size() ? k : m_toks->size() - 1];
  }
  // Does not move past the end token. The reference points into the statement's token list and
  // stays good after further calls, which Qualified uses to collect the parts of a name.
  const Token& Take() {
    const Token& t = Peek();
    if (m_pos < m_toks->size() - 1)
      ++m_pos;
    return t;
  }
  // Index of the token after the parenthesis that closes the one at open.
  size_t MatchingClose(size_t open) const;

  void ReadStatement(const std::vector<Token>& toks);
  // Parses a command from the tokens [m_pos, end); name is its command name (upper case).
  CclCommand* Command(size_t end, const String& name, int line);
  CNode* ParamValue(const String& command, const String& keyword, bool keywordForm, size_t end,
                    int line);
  // The index of the parenthesis that closes the one at open, which must lie before end.
  size_t CloseOf(size_t open, size_t end, int line);
  CNode* ValueList(size_t end, int line, bool forceList, int depth);
  CExpr* Expression(size_t end, int minLevel, int depth);
  CExpr* Unary(size_t end, int depth);
  CExpr* Primary(size_t end, int depth);
  CclConst* Literal(const Token& t, const std::string& text);
  // An unqualified name given as a value is character text (CHGVAR &P MYPGM sets "MYPGM").
  CNode* NameAsText(CNode* value);
  CclType* TypeOf(CclDCL* dcl, int line);
  // A qualified name from its first part on: a path name when every part is a name, else the
  // parts joined by the qualifying operator.
  CExpr* Qualified(const Token& first, size_t end);
  void Warn(int line, const String& message) { m_prog.m_warnings.push_back({line, message}); }
  // LEAVE and ITERATE act on an enclosing DOFOR, DOWHILE or DOUNTIL (the one their label names).
  void CheckLoopJump(CclCommand* cmd, int line);

  void Place(CclCommand* cmd, const String& name, int line, std::vector<CclLabel*> labels);
  static CclBlockCmd* OpenedBlock(CclCommand* cmd);
  CclIF* ElseTarget(int line);
  void Link();
  void MakeDecisions();
  void Flatten(CNode* node, std::vector<CclCommand*>& out, bool top);
  // True when a later command ends the override for every call after it: an OVRDBF of the same
  // file or a DLTOVR of it, in the override's own command list or one around it, in a procedure
  // without jumps (GOTO, LEAVE, ITERATE) that could pass it by.
  bool EndsOverride(CclOVRDBF* ovr, CclCommand* later);

  // Set before the walks of Flatten. While it is false the two maps below stay empty, since
  // EndsOverride is their one reader and is asked only about overrides.
  bool m_overrides = false;      // the program overrides a file
  FlatNodeMap<CNode*> m_listOf;  // a command of a list: the list
  FlatNodeMap<CNode*> m_ownerOf; // a list or a nested command: its command

  ClProgram& m_prog;
  String m_file;
  // Points to tokens owned by Run's callback, so it is good only while ReadStatement is at work on
  // that statement.
  const std::vector<Token>* m_toks = nullptr;
  size_t m_pos = 0;
  std::vector<size_t> m_match; // for each "(" of the statement, the index of its ")"
  int m_inline = 0;            // commands open around the one being read (THEN(...), CMD(...))
  long m_number = 0;
  CclPGM* m_pgm = nullptr;
  CSequence* m_decls = nullptr;
  CSequence* m_cmds = nullptr;
  bool m_ended = false;
  // The open blocks, innermost last. The program itself is not on it, so an empty list means that
  // commands go to m_cmds. A block gets its command list before it is pushed.
  std::vector<CclBlockCmd*> m_open;
  // Labels from statements that hold nothing else; the next command takes them over.
  std::vector<CclLabel*> m_pendingLabels;
  // The variable uses made while reading. They are linked to their declarations by Link, once the
  // whole source has been read.
  std::vector<CclVar*> m_vars;
  std::vector<CclGOTO*> m_gotos;
  CclIF* m_chainTop = nullptr;  // the IF of the last ELSE IF chain read
  CclIF* m_chainTail = nullptr; // and the last IF on it
};

// A parenthesis without a partner gives the index of the end token, which CloseOf then refuses.
size_t ClReaderImpl::MatchingClose(size_t open) const {
  return open < m_match.size() ? m_match[open] : m_toks->size() - 1;
}

// Reads one statement at a time, parsing it and placing it in the tree before the next one is
// split off. Linking and decisions come after the last statement, because a GOTO may name a label
// further down and an override concerns the calls after it.
void ClReaderImpl::Run(std::string_view text) {
  // Stays open for the whole run so that the nodes made below go to the program's pool and live as
  // long as the program.
  PoolScope scope(m_prog.GetPool());
  m_prog.m_root = Made(new CSequence(), 1);
  bool any = false;
  Rest rest;
  LogicalLines(
      text, m_file,
      [&](LogicalLine&& st) {
        any = true;
        std::vector<Token> toks = Tokenize(st, m_file);
        ReadStatement(toks);
        // What follows the program's end is not read.
        return !m_ended;
      },
      rest);
  // Also reached for a source of nothing but blanks and comments, as such text is not passed to
  // the callback.
  if (!any)
    Fail(1, "the source holds no CL command");
  if (rest.offset != std::string::npos) {
    int line = rest.line;
    // Looks for the first character after ENDPGM that is no white space and warns once, on its
    // line. Trailing empty lines give no warning, but a comment there does.
    for (size_t k = rest.offset; k < text.size(); ++k) {
      if (text[k] == '\n')
        ++line;
      else if (!std::isspace(static_cast<unsigned char>(text[k]))) {
        Warn(line, "the text after ENDPGM is not read");
        break;
      }
    }
  }
  if (!m_pendingLabels.empty())
    Fail(m_pendingLabels.back()->GetLine(), "a label has no command");
  // ENDPGM refuses open blocks itself, so this catches a source that ends without ENDPGM. The
  // innermost open block is the one reported.
  if (!m_open.empty()) {
    CclBlockCmd* b = m_open.back();
    Fail(b->GetLine(), Format("%s has no %s", b->GetName().c_str(),
                              b->IsKindOf(CclSELECT::ClassKind()) ? "ENDSELECT"
                              : b->IsKindOf(CclSUBR::ClassKind()) ? "ENDSUBR"
                                                                  : "ENDDO"));
  }
  Link();
  MakeDecisions();
  // Needed because warnings are not recorded in line order: the one about text after ENDPGM comes
  // before those that Link adds for declarations higher up. The stable sort keeps warnings of one
  // line in the order they were made.
  std::stable_sort(m_prog.m_warnings.begin(), m_prog.m_warnings.end(),
                   [](const ClReadWarning& a, const ClReadWarning& b) { return a.line < b.line; });
}

void ClReaderImpl::ReadStatement(const std::vector<Token>& toks) {
  m_toks = &toks;
  m_pos = 0;
  // Pairs the parentheses once per statement, so that later lookups are a plain index. An unclosed
  // "(" keeps the index of the end token; a ")" without partner is passed over here and left for
  // the parser to meet.
  m_match.assign(toks.size(), toks.size() - 1);
  std::vector<size_t> opens;
  for (size_t k = 0; k < toks.size(); ++k)
    if (toks[k].kind == tkOpen) {
      opens.push_back(k);
    } else if (toks[k].kind == tkClose && !opens.empty()) {
      m_match[opens.back()] = k;
      opens.pop_back();
    }
  std::vector<CclLabel*> labels;
  // Several labels may stand before one command, as in "A: B: RETURN". They are kept in upper
  // case, as names are, so that lookups match.
  while (Peek().kind == tkWord && Peek(1).kind == tkColon) {
    labels.push_back(Made(new CclLabel(UpperText(Peek().text)), Peek().line));
    Take();
    Take();
  }
  if (Peek().kind == tkEnd) {
    m_pendingLabels.insert(m_pendingLabels.end(), labels.begin(), labels.end());
    return;
  }
  // Labels left waiting from earlier lines go in front of the command's own, which keeps source
  // order.
  labels.insert(labels.begin(), m_pendingLabels.begin(), m_pendingLabels.end());
  m_pendingLabels.clear();
  const Token& first = Take();
  if (first.kind != tkWord)
    Fail(first.line, Format("a command name is expected, not '%s'", first.text.c_str()));
  String name = UpperText(first.text);
  // A qualified command name (QSYS/CHGVAR) is the command.
  while (Peek().kind == tkOp && Peek().text == "/" && !Peek().blankBefore &&
         Peek(1).kind == tkWord && !Peek(1).blankBefore) {
    // The library part is dropped: only the last part decides which command this is. Blanks around
    // the slash are not allowed here.
    Take();
    name = UpperText(Take().text);
  }
  int line = first.line;
  if (!m_pgm && name != "PGM") {
    // A program may leave out its PGM command; it starts at its first command.
    m_pgm = Made(new CclPGM(), line);
    // The implied PGM takes number 1 and the command that was read becomes number 2. It is placed
    // before that command is parsed, so that the lists for commands and declarations exist; the
    // command keeps its own labels.
    m_pgm->SetNumber(++m_number);
    m_prog.m_commands.push_back(m_pgm);
    Place(m_pgm, "PGM", line, {});
  } else if (m_pgm && name == "PGM") {
    Fail(line, "PGM is not the first command");
  }
  // The last index is that of the end token, so the command may use the tokens before it.
  CclCommand* cmd = Command(toks.size() - 1, name, line);
  Place(cmd, name, line, std::move(labels));
}

// Reads a whole statement or a command nested in a parameter; end is the first token that no
// longer belongs to it. It builds and numbers the node but does not put it in a list: Place does
// that for statements, and the outer command takes a nested one as a parameter.
CclCommand* ClReaderImpl::Command(size_t end, const String& name, int line) {
  // Counts blocks opened by earlier statements and commands open within this one, since both
  // deepen the tree. With 100 of them open, no further command is accepted.
  if (m_open.size() + static_cast<size_t>(m_inline) >= static_cast<size_t>(kMaxDepth))
    Fail(line, "the commands are nested too deeply");
  CclCommand* cmd = nullptr;
  if (name == "ELSE")
    cmd = Made(new CclUnsupCmd("ELSE"), line); // replaced by its command
  else
    cmd = Made(MakeClCommand(name), line);
  if (name != "ELSE") {
    // Numbered before its parameters are read, so an outer command comes before the one nested in
    // it: an IF with number 2 has a THEN command with number 3. ELSE gets no number, as its node
    // does not enter the tree.
    cmd->SetNumber(++m_number);
    m_prog.m_commands.push_back(cmd);
  }
  const auto& positional = Positional(name);
  size_t next = 0;
  std::set<std::string> seen;
  while (m_pos < end && Peek().kind != tkEnd) {
    const Token& t = Peek();
    String keyword;
    int pline = t.line;
    // A word is a keyword only when "(" touches it; otherwise it is a positional value.
    bool keywordForm = t.kind == tkWord && Peek(1).kind == tkOpen && !Peek(1).blankBefore;
    if (keywordForm) {
      keyword = UpperText(t.text);
      Take();
    } else if (next < positional.size()) {
      // Keywords do not advance the position. In "CHGVAR VAR(&A) 5" the 5 is still the first
      // positional value, is taken for VAR, and fails below as given twice.
      keyword = String(positional[next++]);
    } else if (!KnowsPositionals(name)) {
      // A command the reader has no table for keeps its positional values in order.
      keyword = Format("#%zu", ++next);
    } else {
      Fail(pline, Format("%s has no positional parameter %zu", name.c_str(), next + 1));
    }
    if (!seen.insert(keyword.str()).second)
      Fail(pline, Format("%s is given twice in %s", keyword.c_str(), name.c_str()));
    CNode* value = ParamValue(name, keyword, keywordForm, end, pline);
    // Also catches empty parentheses after such a keyword, because ValueList returns an empty
    // sequence for them.
    if (KindAs<CSequence>(value) && IsSingleValue(name, keyword))
      Fail(pline, Format("%s of %s takes one value, not a list", keyword.c_str(), name.c_str()));
    if ((name == "CHGVAR" || name == "DCL") && keyword == "VALUE")
      value = NameAsText(value);
    if (name == "OTHERWISE" && keyword == "CMD")
      keyword = "THEN";
    if (value)
      cmd->SetParam(keyword, value);
  }
  // Checked at once, while m_open still holds the blocks around this command; after the source is
  // read that list is gone.
  if (name == "LEAVE" || name == "ITERATE")
    CheckLoopJump(cmd, line);
  if (auto* dcl = KindAs<CclDCL>(cmd)) {
    if (!dcl->GetVAR())
      Fail(line, "DCL has no VAR");
    // Done after the loop because TYPE and LEN may be written in any order. Link depends on the
    // VAR check above when it reads the name of a declaration.
    dcl->SetVarType(TypeOf(dcl, line));
    // A variable defined over another (DEFVAR(&BASE 5)) starts at that position of it.
    if (CNode* defvar = dcl->GetParam("DEFVAR")) {
      auto* seq = KindAs<CSequence>(defvar);
      // For DEFVAR(&BASE 5) the list holds &BASE and 5, and the offset becomes 4, as positions
      // count from 1 and offsets from 0. Without a position there is no list and the offset is not
      // set here.
      if (auto* pos = seq ? KindAs<CclConst>(seq->GetAt(1)) : nullptr) {
        bool ok = false;
        long long p = pos->GetValue().toInt(10, &ok);
        if (!ok || p < 1 || p > 1000000)
          Fail(line, "the DEFVAR position must be a whole number from 1");
        dcl->SetOffset(static_cast<long>(p - 1));
      }
    }
  }
  return cmd;
}

size_t ClReaderImpl::CloseOf(size_t open, size_t end, int line) {
  size_t close = MatchingClose(open);
  // Also refuses a parenthesis that closes beyond the part being read, so a nested value cannot
  // run into the tokens of what surrounds it.
  if (close >= end || (*m_toks)[close].kind != tkClose)
    Fail(line, "a parenthesis is not closed");
  return close;
}

// Reads one value and leaves the cursor behind it, past its closing parenthesis if it has one.
// There are three ways: a nested command, the declared name of a DCL, and ordinary values.
CNode* ClReaderImpl::ParamValue(const String& command, const String& keyword, bool keywordForm,
                                size_t end, int line) {
  if (IsCommandParam(command, keyword)) {
    // With parentheses the nested command ends at the closing one; without them, as in "ELSE
    // CHGVAR &A 1", it takes the remaining tokens, and the outer command gets no more parameters.
    // close == end marks that second case below.
    size_t close = end;
    if (Peek().kind == tkOpen) {
      close = CloseOf(m_pos, end, line);
      Take();
    }
    if (m_pos >= close) {
      if (close < end)
        Take();
      return nullptr;
    }
    const Token& t = Take();
    if (t.kind != tkWord)
      Fail(t.line, Format("a command is expected in %s", keyword.c_str()));
    String inner = UpperText(t.text);
    // Neither can be nested: Place attaches an ELSE to an earlier IF, and PGM sets up the
    // program's lists, and nested commands do not pass through Place.
    if (inner == "ELSE" || inner == "PGM")
      Fail(t.line, Format("%s cannot stand in %s", inner.c_str(), keyword.c_str()));
    // Raised only while the nested command is read, so that Command sees how deep it stands.
    ++m_inline;
    CclCommand* nested = Command(close, inner, t.line);
    --m_inline;
    if (close < end)
      Take(); // ")"
    return nested;
  }
  if (command == "DCL" && keyword == "VAR") {
    // The declared name is a name, not a use of the variable.
    size_t close = end;
    if (Peek().kind == tkOpen) {
      close = CloseOf(m_pos, end, line);
      Take();
    }
    const Token& t = Take();
    if (t.kind != tkVar)
      Fail(t.line, "DCL VAR must name a variable (&NAME)");
    if (close < end) {
      if (m_pos != close)
        Fail(Peek().line, "DCL VAR names one variable");
      Take();
    }
    // In upper case and with its "&", like the names of the variable uses, which Link looks up by
    // exactly this text.
    return Made(new CclName(UpperText(t.text)), t.line);
  }
  if (Peek().kind == tkOpen) {
    size_t close = CloseOf(m_pos, end, line);
    Take();
    // A keyword may have an empty value and then gets an empty sequence; empty parentheses given
    // by position are an error.
    if (m_pos == close && !keywordForm)
      Fail(line, "empty parentheses");
    CNode* v = ValueList(close, line, IsListParam(command, keyword), 0);
    if (m_pos != close)
      Fail(Peek().line, Format("unexpected '%s' in %s", Peek().text.c_str(), keyword.c_str()));
    Take();
    return v;
  }
  // A positional value is one operand; a list parameter given so becomes a list of it.
  CExpr* e = Unary(end, 0);
  // The value came from Unary, so an operator is not taken into it; a positional calculation needs
  // parentheses, as in "CHGVAR &A (&B + 1)".
  if (IsListParam(command, keyword)) {
    auto* seq = Made(new CSequence(), line);
    seq->AddNext(e);
    return seq;
  }
  return e;
}

// Reads expressions one after another until end; no separator is needed, since an expression stops
// at a token that cannot continue it. A single value is returned bare unless a list is asked for.
CNode* ClReaderImpl::ValueList(size_t end, int line, bool forceList, int depth) {
  if (depth > kMaxDepth)
    Fail(line, "the values are nested too deeply");
  std::vector<CNode*> items;
  while (m_pos < end) {
    if (Peek().kind == tkOpen) {
      // A parenthesized group of several values is a nested list: PARM((&A *BYVAL)).
      size_t open = m_pos;
      size_t close = CloseOf(open, end, Peek().line);
      Take();
      if (m_pos < close)
        Expression(close, 1, depth);
      bool group = m_pos != close;
      m_pos = open;
      if (group) {
        int gline = Take().line;
        items.push_back(ValueList(close, gline, true, depth + 1));
        Take();
        continue;
      }
    }
    items.push_back(Expression(end, 1, depth));
  }
  if (items.size() == 1 && !forceList)
    return items[0];
  auto* seq = Made(new CSequence(), line);
  for (CNode* e : items)
    seq->AddNext(e);
  return seq;
}

// Reads operators by precedence: it takes those of minLevel and higher and leaves lower ones to
// its caller. In "&A + &B * 2" the right side of "+" is read from level 7 up, so it takes in the
// product first.
CExpr* ClReaderImpl::Expression(size_t end, int minLevel, int depth) {
  if (depth > kMaxDepth)
    Fail(Peek().line, "an expression is nested too deeply");
  // Where a relation may stand, NOT covers a whole relation: "*NOT &A *EQ &B" negates the
  // comparison, and an *AND after it ends the negated part. After a tighter operator, Unary
  // handles NOT and gives it just the next operand.
  CExpr* left = (minLevel <= 3 && IsNotOperator(Peek())) ? nullptr : Unary(end, depth);
  if (!left) {
    const Token& t = Take();
    left = Made(new CclUnExpr(uoNot, Expression(end, 4, depth + 1)), t.line);
  }
  for (;;) {
    if (m_pos >= end)
      return left;
    BinOpInfo op = BinaryOperator(Peek());
    if (op.level == 0 || op.level < minLevel)
      return left;
    const Token& t = Take();
    if (m_pos >= end)
      Fail(t.line, Format("an operand is missing after '%s'", t.text.c_str()));
    // One level higher than the operator itself, so equal operators group from the left: "&A - &B
    // - &C" is (&A - &B) - &C.
    CExpr* right = Expression(end, op.level + 1, depth + 1);
    // An unquoted name joined or compared is character text, as it is given alone.
    if (IsCatOrRelation(op.code)) {
      // The casts hold because NameAsText returns either the expression it was given or a new
      // CclConst, which is an expression too. In "&A *EQ MYPGM" the name becomes text of type CHAR
      // with length 5.
      left = static_cast<CExpr*>(NameAsText(left));
      right = static_cast<CExpr*>(NameAsText(right));
    }
    left = Made(new CclBinExpr(op.code, left, right), t.line);
  }
}

CExpr* ClReaderImpl::Unary(size_t end, int depth) {
  if (depth > kMaxDepth)
    Fail(Peek().line, "an expression is nested too deeply");
  const Token& t = Peek();
  // The test against end comes first, because the token there may be a closing parenthesis that
  // belongs to the caller.
  if (m_pos >= end || t.kind == tkEnd)
    Fail(t.line, "an operand is missing");
  if (t.kind == tkOp && (t.text == "-" || t.text == "+")) {
    // A sign that touches a number becomes part of the literal, so "-5" is one constant and can be
    // used where a constant is required. "- 5" and "-&A" become a unary expression.
    if (Peek(1).kind == tkNumber && !Peek(1).blankBefore && m_pos + 1 < end) {
      Take();
      const Token& num = Take();
      return Literal(num, t.text + num.text);
    }
    Take();
    return Made(new CclUnExpr(t.text == "-" ? uoMinus : uoPlus, Unary(end, depth + 1)), t.line);
  }
  if (IsNotOperator(t)) {
    Take();
    return Made(new CclUnExpr(uoNot, Unary(end, depth + 1)), t.line);
  }
  return Primary(end, depth);
}

CExpr* ClReaderImpl::Primary(size_t end, int depth) {
  const Token& t = Take();
  switch (t.kind) {
  case tkVar:
    return Qualified(t, end);
  case tkString:
  case tkHex:
  case tkNumber:
    return Literal(t, t.text);
  case tkBuiltin: {
    // A function written without parentheses gets an empty parameter list, not a null one. The
    // parameters are separated by blanks: %SST(&A 1 2) has three.
    auto* params = Made(new CSequence(), t.line);
    if (Peek().kind == tkOpen && m_pos < end) {
      size_t close = CloseOf(m_pos, end, t.line);
      Take();
      while (m_pos < close)
        params->AddNext(Expression(close, 1, depth + 1));
      Take();
    }
    return Made(new CclFunc(UpperText(t.text), params), t.line);
  }
  case tkOpen: {
    // The opening parenthesis has already been taken, hence the index before the cursor.
    // Parentheses leave no node of their own: (&A) gives the same tree as &A.
    size_t close = CloseOf(m_pos - 1, end, t.line);
    if (m_pos == close)
      Fail(t.line, "empty parentheses");
    CExpr* e = Expression(close, 1, depth + 1);
    if (m_pos != close)
      Fail(Peek().line, Format("unexpected '%s' in parentheses", Peek().text.c_str()));
    Take();
    return e;
  }
  case tkWord:
  case tkSpecial:
    return Qualified(t, end);
  case tkOp:
    // A lone asterisk is a value of its own (OUTPUT(*), JOB(*)).
    if (t.text == "*")
      return Made(new CclName(String("*")), t.line);
    Fail(t.line, Format("unexpected '%s'", t.text.c_str()));
  default:
    Fail(t.line, Format("unexpected '%s'", t.text.c_str()));
  }
}

// Yields one of four results: a variable, a special value, a path name, or parts joined by
// boQualify when at least one of several parts is a variable.
CExpr* ClReaderImpl::Qualified(const Token& first, size_t end) {
  std::vector<const Token*> parts{&first};
  // The parts of a qualified name touch their slashes: "&A / &B" is a division.
  while (m_pos + 1 < end && Peek().kind == tkOp && Peek().text == "/" && !Peek().blankBefore &&
         (Peek(1).kind == tkWord || Peek(1).kind == tkSpecial || Peek(1).kind == tkVar) &&
         !Peek(1).blankBefore) {
    Take();
    parts.push_back(&Take());
  }
  auto variable = [&](const Token* t) {
    auto* v = Made(new CclVar(UpperText(t->text)), t->line);
    // Variable nodes are made in this one place, so m_vars holds them all for Link.
    m_vars.push_back(v);
    return v;
  };
  bool anyVariable = false;
  std::string text;
  for (const Token* p : parts) {
    anyVariable = anyVariable || p->kind == tkVar;
    text += (text.empty() ? "" : "/") + p->text;
  }
  if (parts.size() == 1 && first.kind == tkVar)
    return variable(&first);
  if (!anyVariable) {
    String upper = UpperText(text);
    // A special value on its own becomes a plain CclName, not a path name. NameAsText asks for a
    // path name, so *YES stays a special value while MYPGM turns into text.
    if (first.kind == tkSpecial && parts.size() == 1)
      return Made(new CclName(upper), first.line);
    return Made(new CclPathName(upper), first.line);
  }
  auto part = [&](const Token* t) -> CExpr* {
    if (t->kind == tkVar)
      return variable(t);
    String name = UpperText(t->text);
    // A fixed part beside a variable one is text with its own length: &LIB/MYPGM joins the
    // variable &LIB with a constant MYPGM of type CHAR and length 5.
    auto* c = Made(new CclConst(name), t->line);
    c->SetExprType(Made(new CclCHAR(static_cast<long>(name.size())), t->line));
    return c;
  };
  CExpr* joined = part(parts[0]);
  for (size_t k = 1; k < parts.size(); ++k) {
    // The part is made first: a node made while another is being allocated would keep that
    // one out of the program's pool, and it would never be freed.
    CExpr* next = part(parts[k]);
    joined = Made(new CclBinExpr(boQualify, joined, next), first.line);
  }
  return joined;
}

CclConst* ClReaderImpl::Literal(const Token& t, const std::string& text) {
  auto* c = Made(new CclConst(String(text)), t.line);
  CclType* type = nullptr;
  if (t.kind == tkString) {
    // The value's length: the quoted characters with doubled quotes counted once.
    long n = 0;
    for (size_t k = 1; k + 1 < text.size(); ++k) {
      if (text[k] == '\'' && text[k + 1] == '\'')
        ++k;
      ++n;
    }
    type = new CclCHAR(n);
  } else if (t.kind == tkHex) {
    // The three characters taken off are the X and the two quotes: X'C1' has five characters, so
    // two digits and one byte.
    long digits = static_cast<long>(text.size()) - 3;
    if (digits % 2 != 0)
      Fail(t.line, "a hexadecimal literal needs an even number of digits");
    for (size_t k = 2; k + 1 < text.size(); ++k)
      if (!std::isxdigit(static_cast<unsigned char>(text[k])))
        Fail(t.line, "a hexadecimal literal holds a character that is not a digit");
    type = new CclCHAR(digits / 2);
  } else {
    // 12.5 gives three digits with one decimal. A comma counts as the decimal point, and a sign
    // adds to neither count.
    long digits = 0, decimals = 0;
    bool point = false;
    for (char ch : text) {
      if (ch == '.' || ch == ',') {
        if (point)
          Fail(t.line, Format("'%s' is not a number", text.c_str()));
        point = true;
      } else if (std::isdigit(static_cast<unsigned char>(ch))) {
        ++digits;
        if (point)
          ++decimals;
      }
    }
    type = new CclDEC(digits ? digits : 1, decimals);
  }
  type->SetLine(t.line);
  c->SetExprType(type);
  return c;
}

CNode* ClReaderImpl::NameAsText(CNode* value) {
  auto* name = KindAs<CclPathName>(value);
  // Qualified names keep their form, as do values of other kinds, null included; only a plain name
  // is turned into a constant.
  if (!name || name->GetValue().IndexOf('/') >= 0)
    return value;
  auto* c = Made(new CclConst(name->GetValue()), name->GetLine());
  auto* type = Made(new CclCHAR(static_cast<long>(name->GetValue().size())), name->GetLine());
  c->SetExprType(type);
  return c;
}

CclType* ClReaderImpl::TypeOf(CclDCL* dcl, int line) {
  String type = dcl->GetTYPE() ? dcl->GetTYPE()->GetValue() : String();
  // -1 stands for "not given", which is why the checks below let negative values pass and the
  // defaults apply.
  long len = -1, decimals = -1;
  if (CNode* l = dcl->GetLEN()) {
    auto number = [&](CNode* n) -> long {
      auto* c = KindAs<CclConst>(n);
      bool ok = false;
      long long v = c ? c->GetValue().toInt(10, &ok) : 0;
      if (!ok || v < 0 || v > 1000000)
        Fail(line, "LEN must be a whole number");
      return static_cast<long>(v);
    };
    if (auto* seq = KindAs<CSequence>(l)) {
      if (seq->GetCount() > 2)
        Fail(line, "LEN takes at most two numbers");
      len = number(seq->GetAt(0));
      if (seq->GetCount() == 2)
        decimals = number(seq->GetAt(1));
    } else {
      len = number(l);
    }
  }
  // The lengths CL itself allows.
  auto limit = [&](bool ok, const char* rule) {
    if (!ok)
      Fail(line, Format("the length of %s %s", type.c_str(), rule));
  };
  CclType* t = nullptr;
  if (type == "*CHAR") {
    // Without LEN a character variable gets 32 bytes.
    limit(len < 0 || (len >= 1 && len <= 32767), "must be from 1 to 32767");
    t = new CclCHAR(len >= 0 ? len : 32);
  } else if (type == "*DEC") {
    limit(len < 0 || (len >= 1 && len <= 15), "must be from 1 to 15 digits");
    limit(decimals < 0 || (decimals <= 9 && decimals <= len),
          "allows at most 9 decimal positions, and no more than its digits");
    // The default for the decimals depends on whether LEN was given: no LEN means 15 digits with 5
    // decimals, LEN(7) means 7 with 0, and LEN(7 2) means 7 with 2.
    t = new CclDEC(len >= 0 ? len : 15, decimals >= 0 ? decimals : (len >= 0 ? 0 : 5));
  } else if (type == "*LGL") {
    limit(len < 0 || len == 1, "must be 1");
    t = new CclLGL(1);
  } else if (type == "*INT" || type == "*UINT") {
    // Without LEN both integer types take 4 bytes.
    limit(len < 0 || len == 2 || len == 4 || len == 8, "must be 2, 4 or 8");
    if (type == "*INT")
      t = new CclINT(len >= 0 ? len : 4);
    else
      t = new CclUINT(len >= 0 ? len : 4);
  } else if (type == "*PTR")
    t = new CclPTR(16);
  else
    Fail(line, Format("unknown variable type '%s'", type.c_str()));
  t->SetLine(line);
  return t;
}

void ClReaderImpl::CheckLoopJump(CclCommand* cmd, int line) {
  auto* label = KindAs<CclPathName>(cmd->GetParam("CMDLBL"));
  const String wanted = label ? label->GetValue() : String();
  if (cmd->GetParam("CMDLBL") && !label)
    Fail(line, Format("%s names its loop by a label", cmd->GetName().c_str()));
  // Goes from the innermost block outwards and passes over DO, SELECT and SUBR, which cannot be
  // the target. Without a label the first loop found will do; with one, the search goes on until a
  // loop carries it.
  for (auto it = m_open.rbegin(); it != m_open.rend(); ++it) {
    CclBlockCmd* b = *it;
    if (!KindAs<CclDOFOR>(b) && !KindAs<CclDOWHILE>(b) && !KindAs<CclDOUNTIL>(b))
      continue;
    if (wanted.empty())
      return;
    // The labels are complete at this point, because Place adds them to a command before it opens
    // its block. Both sides are in upper case.
    if (CSequence* ls = b->GetLabels())
      for (NodeRef* r = ls->GetFirst(); r; r = r->next)
        if (static_cast<CclLabel*>(r->node)->GetValue() == wanted)
          return;
  }
  if (wanted.empty())
    Fail(line, Format("%s is not inside DOFOR, DOWHILE or DOUNTIL", cmd->GetName().c_str()));
  Fail(line, Format("%s names %s, which is no DOFOR, DOWHILE or DOUNTIL around it",
                    cmd->GetName().c_str(), wanted.c_str()));
}

// Finds the block whose commands follow in the next statements, also when it is nested: for IF
// COND(&A) THEN(DO) it is the DO. PGM is left out because Place sets up its lists separately and
// it is not kept on m_open.
CclBlockCmd* ClReaderImpl::OpenedBlock(CclCommand* cmd) {
  if (!cmd)
    return nullptr;
  if (KindAs<CclBlockCmd>(cmd) && !KindAs<CclPGM>(cmd))
    return static_cast<CclBlockCmd*>(cmd);
  for (const char* k : {"THEN", "CMD", "EXEC", "ELSE"})
    if (CclBlockCmd* b = OpenedBlock(cmd->GetCommandParam(k)))
      return b;
  return nullptr;
}

// The IF that an ELSE belongs to: the innermost IF without ELSE along the last command of the
// current list and the IFs nested directly in its THEN and ELSE.
CclIF* ClReaderImpl::ElseTarget(int line) {
  CSequence* list = m_open.empty() ? m_cmds : m_open.back()->GetCmds();
  // An end command goes to its block's own list, so after IF ... THEN(DO) and its ENDDO the last
  // command of this list is still the IF, and an ELSE finds it.
  CNode* last = list && list->GetLastSubNode() ? list->GetLastSubNode()->node : nullptr;
  CclIF* target = nullptr;
  // A chain of ELSE IF goes on from its last IF: the ones before it all have their ELSE.
  auto* start = KindAs<CclIF>(last);
  // Starting from the remembered tail gives the same answer as walking down from the top, but a
  // long chain is not walked again for each new ELSE.
  if (start && start == m_chainTop && m_chainTail)
    start = m_chainTail;
  // With IF A THEN(IF B THEN(...)), the first ELSE goes to the inner IF, as the walk goes on into
  // THEN and the last candidate wins. For a second ELSE the inner one already has its command, so
  // the outer IF remains the target.
  for (auto* cur = start; cur;) {
    if (cur->GetELSE()) {
      cur = KindAs<CclIF>(cur->GetELSE());
      continue;
    }
    target = cur;
    cur = KindAs<CclIF>(cur->GetTHEN());
  }
  if (!target)
    Fail(line, "ELSE does not follow an IF");
  return target;
}

// Puts a statement's command in the tree. It comes after Command has read the parameters, and its
// order of cases matters: end commands and declarations return early, so the rules for SELECT and
// SUBR further down do not apply to them.
void ClReaderImpl::Place(CclCommand* cmd, const String& name, int line,
                         std::vector<CclLabel*> labels) {
  if (name == "ELSE") {
    CclIF* target = ElseTarget(line);
    CclCommand* then = cmd->GetCommandParam("CMD");
    if (!then)
      return; // an empty ELSE adds nothing
    // The labels before an ELSE move to its command, since the ELSE node itself is dropped and
    // Link would not find them there.
    for (CclLabel* l : labels)
      then->AddLabel(l);
    target->SetELSE(then);
    // Remember the chain of ELSE IF that goes down from the list's last IF.
    CSequence* list = m_open.empty() ? m_cmds : m_open.back()->GetCmds();
    auto* top =
        list && list->GetLastSubNode() ? KindAs<CclIF>(list->GetLastSubNode()->node) : nullptr;
    // For IF A, ELSE IF B, ELSE IF C, the top stays at A while the tail moves from B to C. If the
    // ELSE went to an IF inside a THEN, or its command is no IF, both are cleared, so that the
    // next ELSE is searched from the list's last command.
    const bool onChain = target == top || (top && top == m_chainTop && target == m_chainTail);
    auto* next = KindAs<CclIF>(then);
    m_chainTop = next && onChain ? top : nullptr;
    m_chainTail = next && onChain ? next : nullptr;
    if (CclBlockCmd* b = OpenedBlock(then)) {
      b->SetParam(":CMDS", Made(new CSequence(), line));
      m_open.push_back(b);
    }
    return;
  }
  for (CclLabel* l : labels)
    cmd->AddLabel(l);
  if (name == "PGM") {
    m_pgm = static_cast<CclPGM*>(cmd);
    m_prog.m_pgm = m_pgm;
    m_prog.m_root->AddNext(m_pgm);
    // These lists must exist before another command is placed. PGM returns here without being
    // opened as a block, so ENDPGM, not a block end, closes it.
    m_decls = Made(new CSequence(), line);
    m_cmds = Made(new CSequence(), line);
    m_pgm->SetParam(":DECLS", m_decls);
    m_pgm->SetParam(":CMDS", m_cmds);
    // Created even if no decision follows, so MakeDecisions can use it without a null check.
    m_pgm->SetDecisions(std::make_shared<CApplicationDecisions>());
    return;
  }
  CSequence* list = m_open.empty() ? m_cmds : m_open.back()->GetCmds();
  // Checks that the innermost open block is of the right kind, adds the end command as the block's
  // last one, and then closes the block. Closing first would put the end command in the wrong
  // list.
  auto closeBlock = [&](const KindInfo& kind, const char* opener) {
    if (m_open.empty() || !m_open.back()->IsKindOf(kind))
      Fail(line, Format("%s without %s", name.c_str(), opener));
    m_open.back()->GetCmds()->AddNext(cmd);
    m_open.pop_back();
  };
  if (name == "ENDDO") {
    // ENDDO closes DO, DOFOR, DOWHILE and DOUNTIL, so the test names the two kinds it does not
    // close.
    if (m_open.empty() || KindAs<CclSELECT>(m_open.back()) || KindAs<CclSUBR>(m_open.back()))
      Fail(line, "ENDDO without DO");
    m_open.back()->GetCmds()->AddNext(cmd);
    m_open.pop_back();
    return;
  }
  if (name == "ENDSELECT")
    return closeBlock(CclSELECT::ClassKind(), "SELECT");
  if (name == "ENDSUBR")
    return closeBlock(CclSUBR::ClassKind(), "SUBR");
  if (name == "ENDPGM") {
    if (!m_open.empty())
      Fail(line, Format("ENDPGM inside the %s of line %d", m_open.back()->GetName().c_str(),
                        m_open.back()->GetLine()));
    m_cmds->AddNext(cmd);
    // Makes Run's callback answer false, which stops the splitting of the source after this
    // statement.
    m_ended = true;
    return;
  }
  if (name == "DCL" || name == "DCLF") {
    // Declarations written as statements go to the program's own list wherever they stand, and so
    // do not come between an IF and its ELSE.
    m_decls->AddNext(cmd);
    return;
  }
  bool inSelect = !m_open.empty() && KindAs<CclSELECT>(m_open.back());
  if (name == "WHEN" || name == "OTHERWISE") {
    if (!inSelect)
      Fail(line, Format("%s outside SELECT", name.c_str()));
  } else if (inSelect) {
    Fail(line, Format("%s inside SELECT; only WHEN and OTHERWISE may stand there", name.c_str()));
  }
  if (name == "SUBR" && !m_open.empty())
    Fail(line, "SUBR inside another block");
  list->AddNext(cmd);
  if (CclBlockCmd* b = OpenedBlock(cmd)) {
    // The block's list is made before the block is pushed; the code that asks m_open for its
    // commands counts on it being there.
    b->SetParam(":CMDS", Made(new CSequence(), line));
    m_open.push_back(b);
  }
}

// Resolves names in two rounds: variables against the declarations, then GOTOs against the labels.
// In both, the table is filled completely before the first lookup, so the order in the source does
// not matter.
void ClReaderImpl::Link() {
  std::map<std::string, CclDCL*> decls;
  for (NodeRef* r = m_decls->GetFirst(); r; r = r->next)
    if (auto* d = KindAs<CclDCL>(r->node)) {
      String name = d->GetVAR()->GetValue();
      auto [it, added] = decls.emplace(name.str(), d);
      if (added)
        continue;
      // The same declaration again is harmless; the first one stands.
      auto attributes = [](CclDCL* dcl) {
        auto* t = dcl->GetVarType();
        auto* v = KindAs<CclConst>(dcl->GetVALUE());
        // Builds a text of kind, size, digits, decimals and value, so two declarations can be
        // compared in one step. A value that is no constant ends the text in "?", and such a
        // repeated declaration is refused, as its value cannot be compared here.
        return std::string(t ? t->Kind().name : "") + "/" + std::to_string(t ? t->GetSize() : 0) +
               "/" + std::to_string(t ? t->GetDigits() : 0) + "/" +
               std::to_string(t ? t->GetDecimals() : 0) + "/" +
               (dcl->GetVALUE() ? (v ? "=" + v->GetValue().str() : "?") : "");
      };
      std::string a = attributes(it->second), b = attributes(d);
      if (a != b || a.back() == '?')
        Fail(d->GetLine(), Format("%s is declared twice", name.c_str()));
      Warn(d->GetLine(), Format("%s is declared again with the same attributes", name.c_str()));
    }
  for (size_t i = 0; i < m_vars.size(); ++i) {
    CclVar* v = m_vars[i];
    // The name and the link of a variable a few ahead, on the node's later lines.
    if (i + 8 < m_vars.size())
      PrefetchNodeAt(reinterpret_cast<uintptr_t>(m_vars[i + 8]));
    auto it = decls.find(v->GetName().str());
    if (it != decls.end())
      v->SetDecl(new NodeRef(it->second));
  }
  std::map<std::string, CclLabel*> labels;
  // Goes over the numbered commands rather than the tree, so nested commands and subroutines are
  // included: a label name may occur once in the whole program.
  for (CclCommand* c : m_prog.m_commands) {
    if (auto* g = KindAs<CclGOTO>(c))
      m_gotos.push_back(g);
    if (CSequence* ls = c->GetLabels())
      for (NodeRef* r = ls->GetFirst(); r; r = r->next) {
        auto* l = static_cast<CclLabel*>(r->node);
        if (!labels.emplace(l->GetValue().str(), l).second)
          Fail(l->GetLine(), Format("label %s is defined twice", l->GetValue().c_str()));
      }
  }
  // Runs after the label table is complete, so a GOTO may jump forward as well as back.
  for (CclGOTO* g : m_gotos) {
    String name = g->GetLabelName();
    if (name.empty())
      Fail(g->GetLine(), "GOTO names no label");
    auto it = labels.find(name.str());
    g->SetCMDLBL(it != labels.end() ? it->second : Made(new CclLabel(name), g->GetLine()));
  }
}

// Commands of a procedure in source order, nested commands included; a subroutine is a procedure
// of its own, so the program's walk does not enter it, and a submitted command runs elsewhere.
void ClReaderImpl::Flatten(CNode* node, std::vector<CclCommand*>& out, bool top) {
  // A walk of its own stack: ELSE IF chains nest as deep as they are long.
  std::vector<std::pair<CNode*, bool>> stack{{node, top}};
  while (!stack.empty()) {
    auto [at, first] = stack.back();
    stack.pop_back();
    if (at)
      PrefetchAhead(at);
    PrefetchStack(stack, [](const std::pair<CNode*, bool>& entry) { return entry.first; });
    auto* cmd = KindAs<CclCommand>(at);
    // The flag is true for the starting node alone, which lets a walk begin at a subroutine
    // without entering another one it meets.
    if (!cmd || (!first && KindAs<CclSUBR>(cmd)))
      continue;
    out.push_back(cmd);
    // The SBMJOB itself is in the result; the command it submits is not, so that MakeDecisions
    // does not treat it as a call made here.
    if (KindAs<CclSBMJOB>(cmd))
      continue;
    const size_t mark = stack.size();
    for (NodeRef* r = cmd->GetSubNodes(); r; r = r->next) {
      if (auto* seq = KindAs<CSequence>(r->node)) {
        // Labels and declarations are not steps of the procedure. Other sequences are searched,
        // but only the commands in them are followed.
        if (r->node == cmd->GetLabels() || r->node == cmd->GetParam(":DECLS"))
          continue;
        if (m_overrides)
          m_ownerOf.Get(seq) = cmd;
        for (NodeRef* e = seq->GetFirst(); e; e = e->next)
          if (KindAs<CclCommand>(e->node)) {
            if (m_overrides)
              m_listOf.Get(e->node) = seq;
            stack.emplace_back(e->node, false);
          }
      } else if (KindAs<CclCommand>(r->node)) {
        if (m_overrides)
          m_ownerOf.Get(r->node) = cmd;
        stack.emplace_back(r->node, false);
      }
    }
    // The stack hands out its last entry first, so the sub-nodes just added are turned round;
    // without this the commands of a block would come out backwards.
    std::reverse(stack.begin() + static_cast<long>(mark), stack.end());
  }
}

bool ClReaderImpl::EndsOverride(CclOVRDBF* ovr, CclCommand* later) {
  // An override of a file given by a variable cannot be compared by name, so no later command is
  // taken to end it.
  auto* file = KindAs<CclPathName>(ovr->GetFILE());
  if (!file)
    return false;
  bool names = false;
  if (auto* other = KindAs<CclOVRDBF>(later)) {
    auto* f = KindAs<CclPathName>(other->GetFILE());
    names = f && f->GetValue() == file->GetValue();
  } else if (later->GetName() == "DLTOVR") {
    CNode* files = later->GetParam("FILE");
    // DLTOVR may name one file or several; both forms are brought to one list, in which *ALL
    // matches whatever the override's file is.
    std::vector<CNode*> items;
    if (auto* list = KindAs<CSequence>(files))
      for (NodeRef* r = list->GetFirst(); r; r = r->next)
        items.push_back(r->node);
    else if (files)
      items.push_back(files);
    for (CNode* n : items) {
      auto* name = KindAs<CclName>(n);
      names =
          names || (name && (name->GetValue() == "*ALL" || name->GetValue() == file->GetValue()));
    }
  }
  if (!names)
    return false;
  CNode* const* list = m_listOf.Find(later);
  if (!list)
    return false; // written inside another command: it runs only when that one says so
  // Climbs from the override to the lists around it. For an OVRDBF inside THEN(DO) and a DLTOVR
  // after the ENDDO, it goes from the DO's list to the DO, to the IF, and finds the IF in the
  // DLTOVR's list: true. With the places swapped the climb ends at PGM without a match, since the
  // DLTOVR may not run.
  for (CNode* at = ovr; at;) {
    CNode* const* in = m_listOf.Find(at);
    if (in && *in == *list)
      return true;
    CNode* const* owner = m_ownerOf.Find(in ? *in : at);
    at = owner ? *owner : nullptr;
  }
  return false;
}

void ClReaderImpl::MakeDecisions() {
  String program = CSplitedSpec(cfg.GetProgramId()).Name().Upper();
  // Without a configured program the name comes from the source file: "src/pay01.clp" gives
  // "PAY01". It also starts the keys of the override decisions below.
  if (program.empty())
    program = String(std::filesystem::path(m_file.str()).stem().string()).Upper();
  m_prog.m_name = program;
  CApplicationDecisions* decisions = m_pgm->GetDecisions();
  m_overrides = std::any_of(m_prog.m_commands.begin(), m_prog.m_commands.end(),
                            [](CclCommand* c) { return KindAs<CclOVRDBF>(c) != nullptr; });
  // The first entry is the program without its subroutines; each SUBR then adds one of its own.
  // Overrides and calls are matched only within one entry.
  std::vector<std::vector<CclCommand*>> procedures(1);
  Flatten(m_pgm, procedures[0], true);
  for (CclCommand* c : m_prog.m_commands)
    if (KindAs<CclSUBR>(c)) {
      procedures.emplace_back();
      Flatten(c, procedures.back(), true);
    }
  for (auto& proc : procedures) {
    // One look at each command for what it is to the decisions: the scan of an override over the
    // commands after it then reads only the calls and what may end it, and a large program's
    // commands are not fetched again for each question.
    enum Role : char { kOther, kCall, kCallPrc, kSubmit, kOverride };
    constexpr char kIsCall = 1, kMayEnd = 2;
    std::vector<char> role(proc.size(), kOther), flags(proc.size(), 0);
    // One jump anywhere in the procedure turns this off for all its overrides; they then reach
    // every later call, because a jump could pass by the command that ends them.
    bool structured = true;
    for (size_t i = 0; i < proc.size(); ++i) {
      CclCommand* c = proc[i];
      const String name = c->GetName();
      if (KindAs<CclGOTO>(c) || name == "LEAVE" || name == "ITERATE")
        structured = false;
      if (KindAs<CclCALL>(c))
        role[i] = kCall;
      else if (KindAs<CclCALLPRC>(c))
        role[i] = kCallPrc;
      else if (KindAs<CclSBMJOB>(c))
        role[i] = kSubmit;
      else if (KindAs<CclOVRDBF>(c))
        role[i] = kOverride;
      if (role[i] == kOverride || name == "DLTOVR")
        flags[i] |= kMayEnd;
      // Broader than the roles above: TFRCTL is a CclCallImpl too, so an override reaches it
      // although it has no role of its own.
      if (KindAs<CclCallImpl>(c))
        flags[i] |= kIsCall;
    }
    for (size_t i = 0; i < proc.size(); ++i) {
      CclCommand* c = proc[i];
      if (role[i] == kCall) {
        auto* call = static_cast<CclCALL*>(c);
        // CALL PGM(&P) needs a decision on which program &P names; CALL PGM(MYPGM) does not.
        if (call->GetPGM() && !IsLiteral(call->GetPGM()))
          decisions->Add(CDecision(call->GetPGM(), call, dtCallProgram));
      } else if (role[i] == kCallPrc) {
        auto* prc = static_cast<CclCALLPRC*>(c);
        if (prc->GetPRC() && !IsLiteral(prc->GetPRC()))
          decisions->Add(CDecision(prc->GetPRC(), prc, dtCallProcedure));
      } else if (role[i] == kSubmit) {
        auto* sbm = static_cast<CclSBMJOB*>(c);
        // The decision is attached to the SBMJOB, not to the inner CALL, which Flatten has left
        // out of the procedure; so it is made once.
        if (auto* inner = KindAs<CclCALL>(sbm->GetCMD()))
          if (inner->GetPGM() && !IsLiteral(inner->GetPGM()))
            decisions->Add(CDecision(inner->GetPGM(), sbm, dtSubmitJob));
      } else if (role[i] == kOverride) {
        auto* ovr = static_cast<CclOVRDBF*>(c);
        PoolScope scope(m_prog.GetPool());
        auto* calls = Made(new CSequence(), ovr->GetLine());
        // Set before the calls are looked for, so an override that no call follows has an empty
        // list and not a null one.
        ovr->SetCalls(calls);
        // The key of the override's decision at a call: "<PROGRAM>.<override>.<call>".
        const std::string keyHead = program.str() + "." + std::to_string(ovr->GetNumber()) + ".";
        CExpr* to = ovr->GetTOFILE();
        const bool decided = to && !IsLiteral(to);
        // Looks forward in source order and stops at the first command that ends the override.
        // Calls are recorded also when TOFILE is fixed or absent; decided governs only whether a
        // decision is added for them.
        for (size_t k = i + 1; k < proc.size(); ++k) {
          if (structured && (flags[k] & kMayEnd) && EndsOverride(ovr, proc[k]))
            break;
          if (flags[k] & kIsCall) {
            auto* target = static_cast<CclCallImpl*>(proc[k]);
            calls->AddNext(Made(new CclCallRef(target), target->GetLine()));
            if (decided)
              decisions->Add(CDecision(to, target, dtOverrideFile,
                                       String(keyHead + std::to_string(target->GetNumber()))));
          }
        }
      }
    }
  }
}

std::unique_ptr<ClProgram> ClSourceReader::Read(std::string_view text, const String& fileName) {
  auto program = std::make_unique<ClProgram>();
  program->m_file = fileName;
  ClReaderImpl reader(*program, fileName);
  if (IsUtf8(text)) {
    reader.Run(text);
  } else {
    // Must live until Run returns, as Run reads it through a view. If the reading fails, the
    // exception passes through here and the unfinished program is freed with its owner.
    const std::string converted = SingleByteAsUtf8(text);
    reader.Run(converted);
  }
  return program;
}

std::unique_ptr<ClProgram> ClSourceReader::ReadFile(const std::string& path) {
  // Builds its message from errno at the moment it is called, so nothing that may change errno
  // should come between the failed call and this one.
  auto unreadable = [&] {
    return ClReadError(String(path), 0,
                       Format("the file cannot be read: %s", std::strerror(errno)));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw unreadable();
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal has delivered nothing and is simply tried again.
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      // close may change errno, so the cause of the failed read is kept across it and put back for
      // the message.
      const int error = errno;
      ::close(fd);
      errno = error;
      throw unreadable();
    }
    if (n == 0)
      break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return Read(text, String(path));
}

} // namespace krnl

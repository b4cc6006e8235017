// The RPG source reader.
//
// Reading goes in two passes. The first walks the lines: it sorts each line into its form (a
// fixed-form line by its form type in column 6, a comment, a directive, a free-form line),
// gathers free-form statements up to their ";" and extended factor 2 continuations, and builds
// declarations and statements in their blocks as it meets them. Names stay unresolved, since RPG
// lets a calculation define a field after its first use. The second pass lays out the data
// structures, links every name to its declaration, links jumps and calls, adds what RESET and the
// analyses need and makes the decisions. Nothing recurses deeper than the bounded expression and
// block nesting, and every index into a line is checked.
#include "analysis/engine/rpg/RpgSourceReader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unordered_set>

#include "analysis/engine/kernel/Config.h"
#include "analysis/engine/sql/SqlNodes.h"

namespace krnl {

namespace {

// The node's own RPG mark, or -1 for a node of another family (one test instead of a walk up
// the kinds, for the passes over every node).
int RpgMark(const CNode* n) {
  // The null test and the family test run first, so a null pointer or a node of another family
  // gives -1 and its LocalMark is not read. ResolveTree and LinkJumps compare the result with mark
  // numbers directly and rely on -1 matching none of them.
  return n && n->Family() == CrpgNode::iFamily ? n->LocalMark() : -1;
}

// The parser passes its depth down as a parameter and tests it in ExprNot, ExprUnary and
// ExprPrimary. The error texts here and for the limits below spell the number out, so a changed
// constant needs its messages changed too.
constexpr int kMaxExprDepth = 100;  // nesting of parentheses and operators in one expression
// Chains are built by loops, not by recursion, so the depth limit does not see them. Binary counts
// their height instead. CloneExpr later recurses over the finished tree and takes its own bound, 2
// * 100 + 400 = 600, from this constant and the one above.
constexpr int kMaxExprHeight = 400; // operators in a chain (a + b + c ...)
// Tested in OpenBlock and once more in Calc, because an IF pushes itself on the open stack without
// going through OpenBlock.
constexpr int kMaxBlockDepth = 100; // nested IF, DO, SELECT ...
constexpr int kMaxCopyDepth = 16;   // nested /COPY members
constexpr size_t kMaxStatementTokens = 100000;
// 64u << 20 is 67,108,864 bytes. Directive applies it to copied members before it reads them into
// memory.
constexpr uintmax_t kMaxMemberBytes = 64u << 20;

// Works byte by byte. The cast to unsigned char matters, because toupper is undefined for the
// negative values that bytes above 127 have where char is signed.
std::string Upper(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
// Strips blanks and tabs only, at both ends. Text that holds nothing else gives an empty string,
// which callers use as their test for a blank column.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t'))
    ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
    --e;
  return s.substr(b, e - b);
}
// Columns from..to (1-based, inclusive) of a line; blanks where the line is shorter.
std::string Col(const std::string& line, size_t from, size_t to) {
  // The result is cut at the end of the line, not padded. Col("ABC", 2, 9) takes min(9, 3) - 2 + 1
  // = 2 characters and gives "BC", and a start past the end gives an empty string. Code that needs
  // one character of a column must therefore test for empty first.
  if (from < 1 || from > line.size() || to < from)
    return std::string();
  return line.substr(from - 1, std::min(to, line.size()) - from + 1);
}
std::string TCol(const std::string& line, size_t from, size_t to) {
  return Trim(Col(line, from, to));
}
// A dot and a hyphen are not name characters here. Tokenize joins them to a name under rules of
// its own.
bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#' || c == '$' ||
         c == '@';
}
bool IsNameChar(char c) {
  return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c));
}
// Empty text is not a number, so a blank column fails this test and callers check for blank first
// where blank is allowed.
bool IsDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
}
// Text of more than nine digits gives the default instead of a value. The largest accepted number,
// 999,999,999, fits a 32-bit long, so the conversion cannot overflow on platforms with a narrow
// long.
long ToLong(const std::string& s, long dflt = 0) {
  if (!IsDigits(s) || s.size() > 9)
    return dflt;
  return std::strtol(s.c_str(), nullptr, 10);
}

// ---- tokens -------------------------------------------------------------------------------------

struct Tok {
  enum Kind { Name, Num, Str, Op, End } kind = End;
  std::string text; // Name: upper case; Num: as written; Str: the value; Op: the operator
  // While a quoted literal is still open at the end of a line, this field holds the + or - that
  // continues it. Tokenize reads it back on the next line to decide about leading blanks and then
  // clears it.
  char prefix = 0;  // Str: 0, or X D T Z G U C for the typed literals
  // Empty for a name that starts with digits, such as 1ABC, since only the ordinary name branch of
  // Tokenize fills it. Readers fall back to text in that case.
  std::string raw;  // Name: as written
  // The file is an index into the program's file list. It is kept per token so that an error found
  // later still names the member and line the token came from.
  int file = 0, line = 0, col = 0;
};

} // namespace

// Words after which "*" starts a special name (*N, *ALL, *ON) rather than multiplying.
bool IsKeywordWord(const std::string& w);

// ---- the reader ---------------------------------------------------------------------------------

class RpgReaderImpl {
public:
  // The tree is held by reference and filled in place, so it must outlive the reader.
  RpgReaderImpl(RpgTree& tree, const String& fileName) : m_tree(tree), m_fileName(fileName) {}
  void Run(std::string_view text);

private:
  // Errors and warnings.
  [[noreturn]] void Fail(int line, const std::string& message) const {
    // Reports against the member being read now, so the line passed in must belong to that member.
    throw RpgReadError(CurrentFileName(), line, String(message));
  }
  [[noreturn]] void FailAt(const Tok& t, const std::string& message) const {
    // Takes file and line from the token itself. This is the better choice where a statement spans
    // lines, because m_lineNo stands for one line only.
    throw RpgReadError(FileNameOf(t.file), t.line, String(message));
  }
  void Warn(int line, const std::string& message) {
    // A warning does not stop the reading. It is stored in the tree with the file that is current
    // when it is raised.
    m_tree.m_warnings.push_back({CurrentFileName(), line, String(message)});
  }
  String CurrentFileName() const { return FileNameOf(m_file); }
  String FileNameOf(int file) const {
    const auto& files = m_tree.m_program->GetFiles();
    // An index outside the list falls back to the name the reader was given, which keeps an error
    // message possible before the first file is registered.
    return file >= 0 && static_cast<size_t>(file) < files.size() ? files[file] : m_fileName;
  }

  // Lines.
  void ReadMember(std::string_view text, int depth);
  void ReadLine(const std::string& line, int depth);
  bool Directive(const std::string& text, int depth);
  void FreeText(const std::string& text, int col0);
  void EndFreeStatementCheck();

  // Tokens and expressions.
  void Tokenize(const std::string& text, int col0, std::vector<Tok>& out, bool* openQuote);
  CExpr* ParseExpr(const std::vector<Tok>& toks, size_t& pos, size_t end);
  CExpr* ParseWhole(const std::vector<Tok>& toks, size_t begin, size_t end, const Tok& at);
  CExpr* ParseFactor(const std::string& text, int col, bool allowEmpty = true);
  CExpr* ExprOr(const std::vector<Tok>& t, size_t& p, size_t e, int d);
  CExpr* ExprAnd(const std::vector<Tok>& t, size_t& p, size_t e, int d);
  CExpr* ExprNot(const std::vector<Tok>& t, size_t& p, size_t e, int d);
  CExpr* ExprCmp(const std::vector<Tok>& t, size_t& p, size_t e, int d);
  CExpr* ExprAdd(const std::vector<Tok>& t, size_t& p, size_t e, int d);
  CExpr* ExprMul(const std::vector<Tok>& t, size_t& p, size_t e, int d);
  CExpr* ExprPow(const std::vector<Tok>& t, size_t& p, size_t e, int d);
  CExpr* ExprUnary(const std::vector<Tok>& t, size_t& p, size_t e, int d);
  CExpr* ExprPrimary(const std::vector<Tok>& t, size_t& p, size_t e, int d);
  CExpr* Binary(int code, CExpr* l, CExpr* r, const Tok& at);
  CExpr* NameExpr(const Tok& name);
  CExpr* Literal(const Tok& t);
  CSequence* ParseArgs(const std::vector<Tok>& t, size_t& p, size_t e, int d);
  // Remembers where a node is written. AssignModelIds gives ids only to nodes recorded in m_pos,
  // so a variable made without this call has no id and GetModelId answers 0 for it.
  void Place(CNode* node, const Tok& at) { m_pos.push_back({node, {at.file, at.line, at.col}}); }

  // Fixed-form lines.
  void HSpec(const std::string&) {}
  void FSpec(const std::string& line);
  void DSpec(const std::string& line);
  void ISpec(const std::string& line);
  void CSpec(const std::string& line);
  void PSpec(const std::string& line);
  void FlushDSpec();
  void FlushCSpec();

  // Declarations.
  struct DeclDraft {
    // The name keeps the case of the source. AddDecl takes the upper-case form for the name
    // tables.
    std::string name;
    std::string kind; // S C DS PR PI, "" a subfield or parameter
    // The column texts stay uninterpreted here. A blank from with a filled to is a length, both
    // filled are positions, and TypeFromFixed tells the cases apart.
    std::string from, to, type, decimals, keywords;
    char external = ' ';
    int line = 0, col = 0;
  };
  void Declare(const DeclDraft& d);
  CType* TypeFromFixed(const DeclDraft& d, bool subfield, long& bytes);
  std::vector<CrpgKeyword*> ParseKeywords(const std::string& text, int col, int line);
  CrpgDeclare* AddDecl(CrpgDeclare* decl, int line, int col, bool addToScope = true);
  CSequence* DeclScope();
  void CloseDeclGroup();

  // Free form.
  void FreeStatement(std::vector<Tok>& toks);
  bool FreeDeclaration(std::vector<Tok>& toks);
  CType* FreeType(const std::vector<Tok>& t, size_t& p, std::vector<CrpgKeyword*>& kws,
                  const Tok& at);
  std::vector<CrpgKeyword*> FreeKeywords(const std::vector<Tok>& t, size_t p, size_t e);
  void FreeCalc(std::vector<Tok>& toks);

  // Calculations.
  struct CalcDraft {
    // Texts of the fixed columns. FreeCalc fills the same fields from free-form operands, so Calc
    // handles both forms with one set of rules.
    std::string level, cond, factor1, opcode, factor2, result, length, decimals, hi, lo, eq;
    std::string extended; // extended factor 2 (with its continuation lines)
    int line = 0;
    int col = 26; // where the operation code stands
    // When set, the operands come from m_preToks or from the extended text, and the hi, lo, eq and
    // result columns stay blank.
    bool isExtended = false;
  };
  void Calc(const CalcDraft& c);
  CrpgStatement* MakeStatement(const std::string& op, const std::string& ext, int line, int col);
  void AddStatement(CrpgStatement* s, bool countable = true);
  CSequence* CurrentList();
  void OpenBlock(CrpgBlock* block, CrpgBranch* first);
  void AddBranchToBlock(CrpgStatement* branch, const char* expected, int line);
  void CloseBlock(CrpgStmtEnd* end, const std::string& op, int line);
  CExpr* FixedCompare(const std::string& op, CExpr* f1, CExpr* f2);
  CExpr* IndicatorVar(const std::string& ind, int line, int col);
  CSequence* TakeCondInds();
  void AddCondInd(const std::string& level, const std::string& ind, int line);
  void DefineResultField(const CalcDraft& c, int line);
  void BeginProcedure(const std::string& name, bool exported, int line);
  void EndProcedure(int line);
  void BeginSubroutine(CrpgSubroutine* s, int line);
  void EndSubroutine(CrpgStmtEnd* end, int line);
  void ExecSql(const std::string& text, int line, int col);

  // The second pass.
  void Finish();
  void LayOut(CrpgDeclare* decl, int guard);
  long TypeBits(CType* type) const;
  void ResolveDeclKeywords(CrpgDeclare* decl, CSequence* scope);
  CrpgDeclare* Lookup(const std::string& upper, CrpgProcedure* proc);
  CrpgDeclare* ResolveName(CrpgVar* var, CrpgProcedure* proc);
  void ResolveTree(CNode* root, CrpgProcedure* proc);
  CrpgDeclare* ImplicitDecl(const std::string& name, CType* type, RpgDeclKind kind);
  long ConstNumber(CNode* n);
  CExpr* LiteralCopy(CrpgDeclare* constant);
  void LinkJumps(CrpgProcedure* proc);
  void MakeDecisions();
  void AddResetValues();
  void AssignModelIds();

  RpgTree& m_tree;
  String m_fileName;
  // Index of the member being read. Directive changes it around a /COPY and puts it back, and both
  // tokens and coordinates take their file from here.
  int m_file = 0;
  // Usually the line just read. While a held-back draft or a free-form statement is processed it
  // is set to the line where that began, then restored, so errors and node lines point at the
  // statement and not at the line that ended it.
  int m_lineNo = 0;
  // Forms.
  bool m_allFree = false; // **FREE
  // Not reset by ReadMember: a copied member starts in the state of the line that copies it, and
  // Directive restores the state afterwards.
  bool m_inFree = false;  // between /FREE and /END-FREE
  bool m_ctData = false;  // after ** compile-time data
  bool m_rpg3Seen = false;
  // Tokens of free-form text that no semicolon has ended yet. A non-empty list at a fixed-form
  // line or at the end of the member is an error.
  std::vector<Tok> m_freeToks;
  int m_freeLine = 0;
  bool m_freeOpenQuote = false;
  // FreeText sets it as well, from a free-form EXEC SQL up to its semicolon.
  bool m_inSql = false; // a fixed-form C/EXEC SQL ... C/END-EXEC
  std::string m_sqlText;
  int m_sqlLine = 0;
  // Fixed-form drafts waiting for their continuation lines.
  bool m_hasD = false;
  // Filled by DSpec and handed to Declare by FlushDSpec, which happens when another kind of line,
  // a new definition or the end of the member shows that no keyword continuation can follow.
  DeclDraft m_d;
  bool m_hasC = false;
  CalcDraft m_c;
  // Collects the pieces of a name over as many lines as end in "...". The next definition line
  // puts its own name part behind it and clears it.
  std::string m_longName; // a D-line name continued with "..."
  int m_longNameLine = 0;
  // Declaration groups.
  CrpgDeclare* m_group = nullptr; // the open DS, PR or PI
  bool m_groupFree = false;       // opened by DCL-DS, DCL-PR, DCL-PI (closed by END-x)
  std::string m_groupEnd;
  // Loosens name checking for the whole program. When set, an unknown plain name becomes an
  // implicit external field in ResolveName instead of an error, since its definition lies in a
  // file description the reader does not have.
  bool m_hasExternals = false; // an externally described file, EXTNAME or LIKEREC exists
  std::vector<std::string> m_externalFiles;
  // Procedures and blocks.
  CrpgProcedure* m_proc = nullptr; // the current procedure (the mainline outside DCL-PROC)
  CrpgProcedure* m_mainline = nullptr;
  bool m_inProcSpec = false;
  struct Open {
    CrpgStatement* stmt; // the block or subroutine
    // Null where no statement may stand: in a SELECT before its first WHEN or OTHER, and in a CAS
    // group. AddStatement turns the null into an error.
    CSequence* list;     // where its statements go now
    // Compared as text with the block that a branch expects and with the table in CloseBlock. The
    // values in use are IF, DO, FOR, SELECT, CAS, MONITOR and SR.
    std::string kind;    // IF DO SELECT CAS MON SR
    int line;
  };
  std::vector<Open> m_open;
  // A conjunction: the members of the list all have to hold. TakeCondInds hands it to one
  // operation and empties it.
  CSequence* m_pendingCond = nullptr; // conditioning indicators of AN/OR lines
  std::string m_pendingCondMode;
  // Reset to null by an operation that is not a condition, so a later ANDxx or ORxx is reported
  // instead of extending a condition further up.
  CrpgStatement* m_lastCondStmt = nullptr; // IFxx/DOWxx ... that ANDxx/ORxx extend
  // Set by DIV and cleared when an MVR has taken it, so a second MVR after the same DIV is an
  // error.
  CrpgStmtDiv* m_lastDiv = nullptr;
  // Stays set across other operations until the next CALL or list replaces it or a procedure
  // begins or ends.
  CrpgStatement* m_lastCallOrList = nullptr; // CALL, CALLB, PLIST, KLIST that PARM/KFLD join
  int m_tempCount = 0;
  // Everything for the second pass.
  // Where each variable reference and declaration is written, in the order met.
  std::vector<std::pair<const CNode*, FileCoordinate>> m_pos;
  // The mainline is the first entry, so the loops of the second pass deal with the global scope
  // before the procedures.
  std::vector<CrpgProcedure*> m_procs;
  std::unordered_map<std::string, CrpgDeclare*> m_globals; // upper name -> declaration
  // A name found here hides the global of the same name, but only for lookups made with that
  // procedure.
  std::unordered_map<const CrpgProcedure*, std::unordered_map<std::string, CrpgDeclare*>> m_locals;
  std::unordered_map<std::string, CrpgProcedure*> m_procByName;
  std::unordered_map<std::string, std::vector<CrpgDeclare*>> m_fileFields; // file -> I-line fields
  std::string m_iFile; // the file of the I lines that follow
  // Holds more than the scopes list directly: subfields, parameters, the subfields copied by
  // LIKEDS and the implicit declarations are in it too.
  std::vector<CrpgDeclare*> m_allDecls;
  std::vector<CrpgStatement*> m_inputOps; // file input whose record brings fields
  // Only the mainline's *INZSR is noted. Without one, AddResetValues has nothing to do.
  CrpgSubroutine* m_inzsr = nullptr;
  // Path and copying line of the members now open. The starting member is not in it.
  std::vector<std::pair<std::string, int>> m_copyStack;
  // Points at a local vector of FreeCalc and is valid only during that call of Calc, so FreeCalc
  // sets it back to null straight afterwards.
  const std::vector<Tok>* m_preToks = nullptr; // a free-form statement's operand tokens
  std::vector<CrpgStmtDiv*> m_divsWithoutFactor1;
  std::vector<CrpgStatement*> m_entryPlists;
};

// ---- lines --------------------------------------------------------------------------------------

void RpgReaderImpl::Run(std::string_view text) {
  // The scope on the tree's pool is open for the whole run. Nodes are made with plain new in this
  // code and have no matching delete here.
  Pool* pool = m_tree.m_pool.get();
  PoolScope scope(*pool);
  std::string base = m_fileName.str();
  size_t slash = base.find_last_of('/');
  // The program name is the file name without its folders and without what follows the first dot:
  // src/ORD100.pgm.rpgle gives ORD100. A program id from the configuration takes precedence over
  // it.
  std::string stem = slash == std::string::npos ? base : base.substr(slash + 1);
  size_t dot = stem.find('.');
  if (dot != std::string::npos)
    stem = stem.substr(0, dot);
  String programName = cfg.GetProgramId();
  if (programName.empty())
    programName = String(Upper(stem));
  m_tree.m_program = new CrpgProgram(programName);
  // The starting member is registered before anything is read, because m_file starts at 0 and
  // coordinates refer to files by index.
  m_tree.m_program->AddFile(m_fileName);
  m_tree.m_comms = std::make_unique<CApplicationCommunications>();
  // Code outside any procedure belongs to this one. Many places test m_proc == m_mainline to
  // choose between the global scope and a local one.
  m_mainline = new CrpgProcedure(programName, true);
  m_mainline->SetLine(1);
  m_tree.m_program->GetProcedures()->AddNext(m_mainline);
  m_procs.push_back(m_mainline);
  m_proc = m_mainline;
  ReadMember(text, 0);
  // Must come after ReadMember, which flushes the last held-back D and C lines. Only then are all
  // declarations and statements in the tree.
  Finish();
}

// Also runs for copied members, called from Directive in the middle of the copying member. Line
// number and form switches are therefore saved here and restored at the end, and each member
// starts in fixed form whatever form its copier has.
void RpgReaderImpl::ReadMember(std::string_view text, int depth) {
  const int savedLine = m_lineNo;
  const bool savedAllFree = m_allFree, savedCtData = m_ctData;
  m_lineNo = 0;
  m_ctData = false;
  m_allFree = false;
  size_t start = 0;
  bool first = true;
  // The condition allows start to equal the size, so empty text and text ending in a newline each
  // give one last empty line, which ReadLine skips.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string line(
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    // Lines ending in CR LF lose the CR here. Left in place it would count as a character in the
    // last column.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    ++m_lineNo;
    // Each tab becomes a single blank; tab stops are not expanded, so a tab counts as one column
    // in the fixed-form layout.
    for (char& c : line)
      if (c == '\t')
        c = ' ';
      else if (c == '\0')
        Fail(m_lineNo, "a NUL character is not RPG text");
    // Recognised only on the first line and only when it starts in column 1. A later **FREE
    // reaches ReadLine and is treated there like any other line starting with two asterisks.
    if (first && Upper(Trim(line)).rfind("**FREE", 0) == 0 && Trim(line).size() <= 6 + 80 &&
        (line.size() >= 6 && Upper(line.substr(0, 6)) == "**FREE")) {
      m_allFree = true;
    } else {
      ReadLine(line, depth);
    }
    first = false;
    if (nl == std::string_view::npos)
      break;
    start = nl + 1;
  }
  // What the member leaves open ends with it.
  if (!m_freeToks.empty() || m_freeOpenQuote)
    Fail(m_freeLine, "free-form statement not ended with ';'");
  if (m_inSql)
    Fail(m_sqlLine, "EXEC SQL without END-EXEC");
  // A copied member ends its own drafts here, so a definition or calculation is not continued by
  // lines of the member that copied it.
  FlushDSpec();
  FlushCSpec();
  m_lineNo = savedLine;
  m_allFree = savedAllFree;
  m_ctData = savedCtData;
}

// Sorts one line by form. The order of the tests matters: compile-time data, fully free text,
// directives, embedded SQL and comments are dealt with before column 6 is trusted as a form type.
void RpgReaderImpl::ReadLine(const std::string& line, int depth) {
  if (m_ctData)
    return; // compile-time data to the end of the member
  if (m_allFree) {
    std::string t = Trim(line);
    if (t.empty())
      return;
    // Two asterisks start compile-time data only between statements. Inside an unfinished
    // statement a line may begin with the power operator, so pending tokens or an open quote send
    // it to FreeText.
    if (t.rfind("**", 0) == 0 && m_freeToks.empty() && !m_freeOpenQuote) {
      m_ctData = true;
      return;
    }
    // A leading slash is a directive only between statements, since inside one it can be a
    // division carried to the next line. A second slash makes it a comment, which Tokenize drops.
    if (t[0] == '/' && t.size() > 1 && t[1] != '/' && m_freeToks.empty() && !m_freeOpenQuote) {
      Directive(t, depth);
      return;
    }
    // The untrimmed line is passed with column 1, so token columns match the columns of the
    // source.
    FreeText(line, 1);
    return;
  }
  // In fixed form the two asterisks must stand in columns 1 and 2. The drafts are flushed first,
  // as nothing after this line is read as code.
  if (line.size() >= 2 && line[0] == '*' && line[1] == '*') {
    FlushDSpec();
    FlushCSpec();
    if (!m_freeToks.empty())
      Fail(m_freeLine, "free-form statement not ended with ';'");
    m_ctData = true;
    return;
  }
  // Column 6 is index 5 and column 7 is index 6. A line too short to have them counts as blank
  // there.
  const char formType = line.size() >= 6 ? static_cast<char>(std::toupper(line[5])) : ' ';
  const char c7 = line.size() >= 7 ? line[6] : ' ';
  // A directive: "/" in column 7 (also "C/EXEC SQL").
  if (c7 == '/' && !(line.size() >= 8 && line[7] == '/')) {
    std::string d = Upper(Trim(line.substr(6)));
    // Within embedded SQL the only directive accepted is /END-EXEC, and it hands the collected
    // text over as one statement.
    if (m_inSql) {
      if (d.rfind("/END-EXEC", 0) == 0) {
        m_inSql = false;
        ExecSql(m_sqlText, m_sqlLine, 8);
        m_sqlText.clear();
      } else {
        Fail(m_lineNo, "directive inside EXEC SQL: " + d);
      }
      return;
    }
    // A calculation still held back is flushed first, so it lands in the tree before the SQL
    // statement.
    if (d.rfind("/EXEC SQL", 0) == 0) {
      FlushCSpec();
      m_inSql = true;
      m_sqlLine = m_lineNo;
      // "/EXEC SQL" fills columns 7 to 15 and column 16 is the blank after it, so the statement
      // text starts at column 17, index 16.
      m_sqlText = line.size() > 16 ? line.substr(16) : std::string();
      return;
    }
    Directive(Trim(line.substr(6)), depth);
    return;
  }
  if (m_inSql) {
    // Continuation text starts in column 8. The blank put in front keeps the last word of one line
    // and the first of the next apart.
    if (formType == 'C' && c7 == '+') {
      m_sqlText += " " + (line.size() > 7 ? line.substr(7) : std::string());
      return;
    }
    if (c7 == '*' || Trim(line).empty())
      return;
    Fail(m_lineNo, "EXEC SQL continuation expected ('C+' in columns 6-7)");
  }
  if (c7 == '*' ||
      (Trim(line.size() > 5 ? line.substr(5) : std::string()).rfind("//", 0) == 0 && !m_inFree)) {
    // Returns without flushing, so a comment may stand between a D or C line and its continuation
    // lines.
    return; // a comment
  }
  if (m_inFree) {
    FlushDSpec();
    FlushCSpec();
    // /FREE code stands in columns 8-80 (column 6 and 7 blank or a comment).
    std::string code = line.size() > 7 ? line.substr(7) : std::string();
    // Index 7 with 73 characters is columns 8 to 80. What stands further right is not code in this
    // form.
    if (line.size() > 80)
      code = line.substr(7, 73);
    FreeText(code, 8);
    return;
  }
  // An empty line flushes nothing, so it may separate a definition from its keyword continuation.
  if (Trim(line).empty())
    return;
  if (formType == ' ' && c7 == ' ') {
    FlushDSpec();
    FlushCSpec();
    // A free-form line in a fixed-form member: code from column 8.
    std::string code = line.size() > 7 ? line.substr(7) : std::string();
    FreeText(code, 8);
    return;
  }
  // From here on the line is a fixed-form one. A free-form statement still waiting for its
  // semicolon cannot go on across it.
  if (!m_freeToks.empty() || m_freeOpenQuote)
    Fail(m_freeLine, "free-form statement not ended with ';'");
  std::string l = line.size() > 80 ? line.substr(0, 80) : line;
  // Each form type flushes the drafts of the other kinds before its own handler runs, which keeps
  // declarations and statements in source order. D lines do not flush the D draft here and C lines
  // do not flush the C draft, because the line may continue it: DSpec and CSpec decide.
  switch (formType) {
  case 'H':
    FlushDSpec();
    FlushCSpec();
    HSpec(l);
    return;
  case 'F':
    FlushDSpec();
    FlushCSpec();
    FSpec(l);
    return;
  case 'D':
    FlushCSpec();
    DSpec(l);
    return;
  case 'I':
    FlushDSpec();
    FlushCSpec();
    ISpec(l);
    return;
  case 'C':
    FlushDSpec();
    CSpec(l);
    return;
  case 'O':
    FlushDSpec();
    FlushCSpec();
    // The line is skipped, but the flushes before it still matter: they end a pending definition
    // or calculation at this point.
    return; // output lines name fields only to print them
  case 'P':
    FlushDSpec();
    FlushCSpec();
    PSpec(l);
    return;
  case 'E':
  case 'L':
    Fail(m_lineNo, std::string("RPG III source: ") + formType +
                       " lines are not RPG IV (convert the member to RPG IV)");
  default:
    if (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == ' ')
      Fail(m_lineNo, std::string("unknown form type '") + formType + "' in column 6");
    Fail(m_lineNo, "unknown line: '" + Trim(l).substr(0, 40) + "'");
  }
}

// Expects trimmed text that starts with the slash. The directive word is compared in upper case,
// while the member name of a /COPY is taken from the text as written, since file names may depend
// on case.
bool RpgReaderImpl::Directive(const std::string& text, int depth) {
  std::string t = Upper(text);
  std::istringstream in(t);
  std::string word;
  in >> word;
  if (word == "/FREE") {
    // Drafts are flushed so that the fixed-form lines before /FREE are in the tree ahead of the
    // free-form code.
    FlushDSpec();
    FlushCSpec();
    m_inFree = true;
    return true;
  }
  if (word == "/END-FREE") {
    if (!m_freeToks.empty() || m_freeOpenQuote)
      Fail(m_freeLine, "free-form statement not ended with ';'");
    m_inFree = false;
    return true;
  }
  if (word == "/COPY" || word == "/INCLUDE") {
    FlushDSpec();
    FlushCSpec();
    std::string rest = Trim(text.substr(word.size()));
    // Forms: member, file,member, lib/file,member, 'path', "path".
    std::string member = rest;
    size_t sp = member.find(' ');
    if (!member.empty() && (member[0] == '\'' || member[0] == '"')) {
      size_t close = member.find(member[0], 1);
      // The closing quote is searched from index 1. For 'abc' it is found at index 4 and substr(1,
      // 3) gives abc. Without a closing quote the rest of the text is the name.
      member = member.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else if (sp != std::string::npos) {
      member = member.substr(0, sp);
    }
    if (member.empty())
      Fail(m_lineNo, word + " without a member name");
    std::vector<std::string> candidates;
    std::string name = member;
    size_t comma = name.rfind(',');
    // MYLIB/QRPGLESRC,ORDERS gives the member ORDERS and the file QRPGLESRC. The library part is
    // dropped, because it has no counterpart in the folders searched here.
    std::string memberOnly = comma == std::string::npos ? name : name.substr(comma + 1);
    std::string fileOnly;
    if (comma != std::string::npos) {
      fileOnly = name.substr(0, comma);
      size_t sl = fileOnly.rfind('/');
      if (sl != std::string::npos)
        fileOnly = fileOnly.substr(sl + 1);
    }
    std::vector<std::string> dirs;
    std::string src = CurrentFileName().str();
    size_t sl = src.find_last_of('/');
    // The folder of the copying member comes first, so a nested /COPY is resolved relative to the
    // member that contains it, not to the starting program.
    dirs.push_back(sl == std::string::npos ? std::string(".") : src.substr(0, sl));
    // A list of further folders separated by colons, searched in the order given. Empty entries
    // are skipped.
    if (const char* env = std::getenv("KESTRION_RPG_INCLUDE")) {
      std::string list = env;
      size_t b = 0;
      while (b <= list.size()) {
        size_t e = list.find(':', b);
        std::string d = list.substr(b, e == std::string::npos ? std::string::npos : e - b);
        if (!d.empty())
          dirs.push_back(d);
        if (e == std::string::npos)
          break;
        b = e + 1;
      }
    }
    // Gives thirty names for a member: as written, in upper case and in lower case, each with the
    // ten endings below. The name as written, without an ending, comes first and wins if it
    // exists.
    auto variants = [&](const std::string& base) {
      std::vector<std::string> v;
      for (const std::string& n : {base, Upper(base), [&] {
                                     std::string s = base;
                                     for (char& c : s)
                                       c = static_cast<char>(std::tolower(c));
                                     return s;
                                   }()})
        for (const char* ext : {"", ".rpgle", ".RPGLE", ".rpgleinc", ".sqlrpgle", ".SQLRPGLE",
                                ".rpginc", ".inc", ".cpy", ".mbr"})
          v.push_back(n + ext);
      return v;
    };
    std::string found;
    for (const std::string& d : dirs) {
      std::vector<std::string> tries;
      // A name with a slash but without a comma is tried as a path before the variants. An
      // absolute path is tried as it stands, a relative one below the folder being searched.
      if (member.find('/') != std::string::npos && comma == std::string::npos)
        tries.push_back(member[0] == '/' ? member : d + "/" + member);
      for (const std::string& v : variants(memberOnly)) {
        tries.push_back(d + "/" + v);
        if (!fileOnly.empty()) {
          tries.push_back(d + "/" + fileOnly + "/" + v);
          tries.push_back(d + "/" + Upper(fileOnly) + "/" + v);
        }
      }
      for (const std::string& p : tries) {
        std::error_code ec;
        // Only files: a device or a folder named in a /COPY is not a member.
        if (std::filesystem::is_regular_file(p, ec)) {
          // The first match ends the search, so the order of folders outranks the order of name
          // variants.
          found = p;
          break;
        }
      }
      if (!found.empty())
        break;
    }
    if (found.empty()) {
      // A missing member is a warning and reading goes on. A name that only that member declares
      // may then fail later, when names are linked.
      Warn(m_lineNo, word + " member " + member + " not found");
      return true;
    }
    // Compares path texts with the members now open. A cycle that reaches the same file under
    // another spelling is not seen here but still ends at the depth limit below.
    for (const auto& [path, line] : m_copyStack)
      if (path == found)
        Fail(m_lineNo, word + " of " + member + " includes itself");
    if (depth + 1 > kMaxCopyDepth)
      Fail(m_lineNo, word + " members nested more than 16 deep");
    std::error_code ec;
    // The size is tested before the file is read. When the size cannot be determined, file_size
    // returns the largest possible value, so that case ends in the same error.
    if (std::filesystem::file_size(found, ec) > kMaxMemberBytes)
      Fail(m_lineNo, word + " member " + member + " is larger than 64 MB");
    std::ifstream f(found, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // File index and /FREE state are put back after the call, so a /FREE or /END-FREE inside the
    // member has no effect on the copier. ReadMember takes care of the line number and the other
    // switches.
    const int savedFile = m_file;
    const bool savedInFree = m_inFree;
    // Pushed before the member is read and popped after it, so a member may be copied twice in a
    // row but not from within itself.
    m_copyStack.push_back({found, m_lineNo});
    m_file = m_tree.m_program->AddFile(String(found));
    ReadMember(body, depth + 1);
    m_file = savedFile;
    m_inFree = savedInFree;
    m_copyStack.pop_back();
    return true;
  }
  // Listing and conditional-compilation directives do not change the program's meaning here.
  static const std::unordered_set<std::string> kQuiet = {
      "/TITLE", "/EJECT", "/SPACE", "/DEFINE", "/UNDEFINE", "/IF",       "/ELSEIF",
      "/ELSE",  "/ENDIF", "/EOF",   "/SET",    "/RESTORE",  "/CHARCOUNT"};
  if (kQuiet.count(word)) {
    // Conditions are not evaluated. The branches of an /IF are read one after the other, so two
    // branches that declare the same name can end in a duplicate name error.
    if (word == "/IF" || word == "/ELSEIF" || word == "/ELSE" || word == "/EOF")
      Warn(m_lineNo, word + " is not evaluated: every branch is read");
    return true;
  }
  Fail(m_lineNo, "unknown directive " + word);
}

// ---- tokens -------------------------------------------------------------------------------------

void RpgReaderImpl::Tokenize(const std::string& text, int col0, std::vector<Tok>& out,
                             bool* openQuote) {
  // Appends the tokens of one line to out, which may already hold tokens of earlier lines of the
  // same statement. Token lines come from m_lineNo. A null openQuote means the text cannot go on,
  // so an unclosed literal is then an error at once.
  size_t i = 0;
  const size_t n = text.size();
  // Columns are col0 plus the index in the text, so col0 must be the source column of the first
  // character passed in.
  auto mk = [&](Tok::Kind k, std::string s, size_t at) {
    Tok t;
    t.kind = k;
    t.text = std::move(s);
    t.file = m_file;
    t.line = m_lineNo;
    t.col = col0 + static_cast<int>(at);
    out.push_back(std::move(t));
    if (out.size() > kMaxStatementTokens)
      Fail(m_lineNo, "statement too long");
  };
  // A quoted literal continued from the line before.
  if (openQuote && *openQuote && !out.empty() && out.back().kind == Tok::Str) {
    // A literal continued with + drops the leading blanks of the next line, one continued with -
    // keeps them. With "   def" on the next line, 'abc+ becomes abcdef and 'abc- becomes abc,
    // three blanks and def.
    size_t j = 0;
    if (out.back().prefix == '+')
      while (j < n && text[j] == ' ')
        ++j;
    std::string& v = out.back().text;
    out.back().prefix = 0;
    *openQuote = false;
    for (; j < n; ++j) {
      // A doubled quote stands for one quote character; a single one closes the literal.
      if (text[j] == '\'') {
        if (j + 1 < n && text[j + 1] == '\'') {
          v += '\'';
          ++j;
          continue;
        }
        break;
      }
      v += text[j];
    }
    if (j >= n) {
      // Still open: a trailing + or - continues it again.
      std::string t = Trim(v);
      if (!v.empty() && (v.back() == '+' || v.back() == '-')) {
        out.back().prefix = v.back();
        v.pop_back();
        *openQuote = true;
        return;
      }
      Fail(m_lineNo, "quoted text not closed");
    }
    // Scanning goes on right behind the closing quote, so the rest of the continued line is read
    // as ordinary tokens.
    i = j + 1;
  }
  while (i < n) {
    char c = text[i];
    if (c == ' ') {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '/')
      break; // a comment to the end of the line
    const size_t at = i;
    // Typed literals: X'..', D'..', T'..', Z'..', G'..', U'..', C'..'.
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The letter counts as a type mark only when a quote follows it directly. A variable named D
    // or X followed by anything else goes on to the name branch.
    bool typed =
        (up == 'X' || up == 'D' || up == 'T' || up == 'Z' || up == 'G' || up == 'U' || up == 'C') &&
        i + 1 < n && text[i + 1] == '\'' &&
        (out.empty() || out.back().kind != Tok::Name ||
         out.back().col + static_cast<int>(out.back().text.size()) != col0 + static_cast<int>(i));
    if (c == '\'' || typed) {
      size_t j = typed ? i + 2 : i + 1;
      std::string v;
      bool closed = false;
      for (; j < n; ++j) {
        if (text[j] == '\'') {
          if (j + 1 < n && text[j + 1] == '\'') {
            v += '\'';
            ++j;
            continue;
          }
          closed = true;
          break;
        }
        v += text[j];
      }
      mk(Tok::Str, v, at);
      out.back().prefix = typed ? up : 0;
      if (!closed) {
        std::string& tv = out.back().text;
        // Trailing blanks are ignored in the search for the continuation sign, and neither they
        // nor the sign become part of the value: 'abc+ followed by blanks leaves abc, with + kept
        // in prefix for the next line.
        std::string tt = tv;
        while (!tt.empty() && tt.back() == ' ')
          tt.pop_back();
        if (openQuote && !tt.empty() && (tt.back() == '+' || tt.back() == '-')) {
          char k = tt.back();
          tt.pop_back();
          tv = tt;
          out.back().prefix = k;
          *openQuote = true;
          return;
        }
        Fail(m_lineNo, "quoted text not closed");
      }
      i = j + 1;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
      // A comma inside a number is taken as a decimal point, so 1,5 becomes 1.5. This does not
      // clash with argument lists, where RPG separates with a colon.
      size_t j = i;
      while (j < n && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.' ||
                       text[j] == ','))
        ++j;
      // An exponent needs a digit after the E, or a sign and a digit. Without them the E is left
      // alone, and the number ends before it.
      if (j < n && (text[j] == 'E' || text[j] == 'e') && j + 1 < n &&
          (std::isdigit(static_cast<unsigned char>(text[j + 1])) ||
           ((text[j + 1] == '+' || text[j + 1] == '-') && j + 2 < n &&
            std::isdigit(static_cast<unsigned char>(text[j + 2]))))) {
        // Skips the E and the character after it, which is either the sign or the first digit.
        j += 2;
        while (j < n && std::isdigit(static_cast<unsigned char>(text[j])))
          ++j;
      }
      std::string num = text.substr(i, j - i);
      std::replace(num.begin(), num.end(), ',', '.');
      // A number glued to letters (1ABC) is a name in fixed-form factors (indicators 01 are
      // taken by the caller).
      if (j < n && IsNameStart(text[j]) && !(text[j] == 'E' || text[j] == 'e')) {
        size_t k = j;
        while (k < n && IsNameChar(text[k]))
          ++k;
        mk(Tok::Name, Upper(text.substr(i, k - i)), at);
        i = k;
        continue;
      }
      mk(Tok::Num, num, at);
      i = j;
      continue;
    }
    // Decides what an asterisk means. After a name, number, literal or closing parenthesis it
    // multiplies, as in QTY *RATE. After an operation code or a word like AND it starts a special
    // name, as in IF *INLR.
    const bool afterOperand =
        !out.empty() && ((out.back().kind == Tok::Name && !IsKeywordWord(out.back().text)) ||
                         out.back().kind == Tok::Num || out.back().kind == Tok::Str ||
                         (out.back().kind == Tok::Op && out.back().text == ")"));
    if (IsNameStart(c) || c == '%' ||
        (c == '*' && !afterOperand && i + 1 < n &&
         (IsNameStart(text[i + 1]) || text[i + 1] == '*'))) {
      // A dot followed by a letter stays in the name, so DS.FIELD is one token and Lookup splits
      // it later. A hyphen stays in only after the words listed below: ON-ERROR is one name, while
      // A-B gives A, - and B.
      size_t j = i + 1;
      if (c == '*' && j < n && text[j] == '*')
        ++j; // **CTDATA, ** names do not occur in expressions; kept whole
      while (j < n &&
             (IsNameChar(text[j]) || (text[j] == '.' && j + 1 < n && IsNameStart(text[j + 1])) ||
              (text[j] == '-' && c != '%' && j + 1 < n && IsNameStart(text[j + 1]) &&
               // opcodes with a hyphen: Z-ADD, Z-SUB, EVAL-CORR, ON-ERROR, DCL-S ...
               [&] {
                 std::string w = Upper(text.substr(i, j - i));
                 return w == "Z" || w == "EVAL" || w == "ON" || w == "DCL" || w == "END" ||
                        w == "CTL" || w == "DATA" || w == "XML" || w == "ON-EXIT" || w == "SND" ||
                        w == "FOR" || w == "DCL-SUBF";
               }())))
        ++j;
      mk(Tok::Name, Upper(text.substr(i, j - i)), at);
      // Declarations take the spelling of the source from here, while text is in upper case for
      // comparisons.
      out.back().raw = text.substr(i, j - i);
      i = j;
      continue;
    }
    // Tried in order, first match wins, so longer operators must stand before their own
    // beginnings: **= before **, and ** before *. A new operator has to be placed by the same
    // rule.
    static const char* kOps[] = {"**=", "+=", "-=", "*=", "/=", "<>", "<=", ">=", "**", "+", "-",
                                 "*",   "/",  "=",  "<",  ">",  "(",  ")",  ":",  ";",  ",", "."};
    bool matched = false;
    for (const char* op : kOps) {
      size_t len = std::char_traits<char>::length(op);
      if (text.compare(i, len, op) == 0) {
        mk(Tok::Op, op, at);
        i += len;
        matched = true;
        break;
      }
    }
    if (!matched) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        // Characters of other code pages are kept as names of one character (they can only be
        // part of names or of quoted text in real source).
        size_t j = i;
        // Gathers the whole run of such bytes, so the message shows complete characters and not
        // the first byte of a multi-byte one.
        while (j < n && static_cast<unsigned char>(text[j]) >= 0x80)
          ++j;
        Fail(m_lineNo,
             "character outside quoted text not understood: '" + text.substr(i, j - i) + "'");
      }
      Fail(m_lineNo, std::string("character not understood: '") + c + "'");
    }
  }
}

// ---- expressions --------------------------------------------------------------------------------

CExpr* RpgReaderImpl::Binary(int code, CExpr* l, CExpr* r, const Tok& at) {
  // A unary operator has a null left side; LiteralCopy recognises signed constants by that.
  auto* op = new CrpgOper(code, l, r);
  // An operator node keeps the height of its operator tree in its line field until the tree is
  // placed; chains longer than the bound are refused so that no walk over them runs deep.
  int h = 1;
  // For a + b + c the inner operator has height 1 and the outer one gets max(1, 1 + 1) = 2.
  // Operands that are not operators add nothing.
  for (CExpr* side : {l, r})
    if (side && side->IsKindOf(CrpgOper::ClassKind()))
      h = std::max(h, side->GetLine() + 1);
  if (h > kMaxExprHeight)
    FailAt(at, "expression too long: more than 400 operators in a chain");
  op->SetLine(h);
  return op;
}

// Parses the tokens from begin up to, not including, end and insists that one expression uses them
// up. That check is what reports leftovers such as the second comparison in a < b < c. The token
// at serves for errors and for the line of the operators.
CExpr* RpgReaderImpl::ParseWhole(const std::vector<Tok>& toks, size_t begin, size_t end,
                                 const Tok& at) {
  if (begin >= end)
    FailAt(at, "expression expected");
  size_t p = begin;
  CExpr* e = ExprOr(toks, p, end, 0);
  if (p != end)
    FailAt(toks[p], "unexpected '" + toks[p].text + "' in expression");
  // Operator nodes take their own line now.
  std::vector<CNode*> stack{e};
  // Replaces the heights left by Binary with the source line. The walk uses its own stack, so a
  // chain of 400 operators costs no recursion, and it goes down only through operator nodes.
  while (!stack.empty()) {
    CNode* n = stack.back();
    stack.pop_back();
    if (!n)
      continue;
    if (n->IsKindOf(CrpgOper::ClassKind())) {
      n->SetLine(at.line);
      for (NodeRef* r = n->GetSubNodes(); r; r = r->next)
        stack.push_back(r->node);
    }
  }
  return e;
}

// The loosest level of the grammar. Each level calls the next tighter one: OR, AND, NOT,
// comparison, + and -, * and /, power, sign, primary. They share p, which moves past what was
// parsed, and e, the exclusive end. The loop groups from the left: a OR b OR c is (a OR b) OR c.
CExpr* RpgReaderImpl::ExprOr(const std::vector<Tok>& t, size_t& p, size_t e, int d) {
  CExpr* l = ExprAnd(t, p, e, d);
  while (p < e && t[p].kind == Tok::Name && t[p].text == "OR") {
    const Tok& at = t[p++];
    l = Binary(roOr, l, ExprAnd(t, p, e, d), at);
  }
  return l;
}
CExpr* RpgReaderImpl::ExprAnd(const std::vector<Tok>& t, size_t& p, size_t e, int d) {
  CExpr* l = ExprNot(t, p, e, d);
  while (p < e && t[p].kind == Tok::Name && t[p].text == "AND") {
    const Tok& at = t[p++];
    l = Binary(roAnd, l, ExprNot(t, p, e, d), at);
  }
  return l;
}
CExpr* RpgReaderImpl::ExprNot(const std::vector<Tok>& t, size_t& p, size_t e, int d) {
  // p may already stand at the end of the range, so the token for the message is limited to the
  // last one, e - 1.
  if (d > kMaxExprDepth)
    FailAt(t[std::min(p, e - 1)], "expression nested more than 100 deep");
  if (p < e && t[p].kind == Tok::Name && t[p].text == "NOT") {
    const Tok& at = t[p++];
    return Binary(roNot, nullptr, ExprNot(t, p, e, d + 1), at);
  }
  return ExprCmp(t, p, e, d);
}
// An if and not a loop, so one level takes one comparison at most. A second comparison operator
// stays unread and is reported by the caller.
CExpr* RpgReaderImpl::ExprCmp(const std::vector<Tok>& t, size_t& p, size_t e, int d) {
  CExpr* l = ExprAdd(t, p, e, d);
  if (p < e && t[p].kind == Tok::Op) {
    static const std::pair<const char*, int> kCmp[] = {{"=", roEq},  {"<>", roNe}, {"<", roLt},
                                                       {"<=", roLe}, {">", roGt},  {">=", roGe}};
    for (const auto& [op, code] : kCmp)
      if (t[p].text == op) {
        const Tok& at = t[p++];
        return Binary(code, l, ExprAdd(t, p, e, d), at);
      }
  }
  return l;
}
// Groups from the left, which matters for subtraction: a - b - c must become (a - b) - c.
CExpr* RpgReaderImpl::ExprAdd(const std::vector<Tok>& t, size_t& p, size_t e, int d) {
  CExpr* l = ExprMul(t, p, e, d);
  while (p < e && t[p].kind == Tok::Op && (t[p].text == "+" || t[p].text == "-")) {
    const Tok& at = t[p++];
    l = Binary(at.text == "+" ? roAdd : roSub, l, ExprMul(t, p, e, d), at);
  }
  return l;
}
CExpr* RpgReaderImpl::ExprMul(const std::vector<Tok>& t, size_t& p, size_t e, int d) {
  CExpr* l = ExprPow(t, p, e, d);
  while (p < e && t[p].kind == Tok::Op && (t[p].text == "*" || t[p].text == "/")) {
    const Tok& at = t[p++];
    l = Binary(at.text == "*" ? roMul : roDiv, l, ExprPow(t, p, e, d), at);
  }
  return l;
}
CExpr* RpgReaderImpl::ExprPow(const std::vector<Tok>& t, size_t& p, size_t e, int d) {
  CExpr* l = ExprUnary(t, p, e, d);
  if (p < e && t[p].kind == Tok::Op && t[p].text == "**") {
    const Tok& at = t[p++];
    // The right side calls ExprPow again, so powers group from the right: a ** b ** c is a ** (b
    // ** c). As this recurses, the depth goes up by one.
    return Binary(roPow, l, ExprPow(t, p, e, d + 1), at);
  }
  return l;
}
CExpr* RpgReaderImpl::ExprUnary(const std::vector<Tok>& t, size_t& p, size_t e, int d) {
  if (d > kMaxExprDepth)
    FailAt(t[std::min(p, e - 1)], "expression nested more than 100 deep");
  // A sign belongs to the operand right after it and repeated signs nest, with the depth limit
  // stopping long runs of them.
  if (p < e && t[p].kind == Tok::Op && (t[p].text == "+" || t[p].text == "-")) {
    const Tok& at = t[p++];
    return Binary(at.text == "+" ? roAdd : roSub, nullptr, ExprUnary(t, p, e, d + 1), at);
  }
  return ExprPrimary(t, p, e, d);
}

// On return p stands after the closing parenthesis. An empty pair gives an empty list.
CSequence* RpgReaderImpl::ParseArgs(const std::vector<Tok>& t, size_t& p, size_t e, int d) {
  // p is just after "(".
  auto* args = new CSequence();
  if (p < e && t[p].kind == Tok::Op && t[p].text == ")") {
    ++p;
    return args;
  }
  for (;;) {
    if (p < e && t[p].kind == Tok::Op && (t[p].text == ":" || t[p].text == ")")) {
      // An omitted argument is kept as a null entry so that those after it keep their positions:
      // (a : : b) gives three arguments, the second null. Code that walks arguments has to expect
      // null.
      args->AddNext(nullptr); // an omitted argument
    } else {
      args->AddNext(ExprOr(t, p, e, d + 1));
    }
    if (p >= e)
      FailAt(t[e - 1], "')' expected");
    if (t[p].kind == Tok::Op && t[p].text == ")") {
      ++p;
      return args;
    }
    if (t[p].kind == Tok::Op && t[p].text == ":") {
      ++p;
      continue;
    }
    FailAt(t[p], "':' or ')' expected, not '" + t[p].text + "'");
  }
}

CExpr* RpgReaderImpl::Literal(const Tok& t) {
  CrpgConst* c = nullptr;
  if (t.kind == Tok::Num) {
    const std::string& v = t.text;
    if (v.find_first_of("Ee") != std::string::npos) {
      // A number with an exponent becomes an eight-byte float. The others are packed decimals
      // whose size is counted from the digits as written.
      c = new CrpgConst(String(v), rctFloat);
      c->SetExprType(new CrpgFloatFormat(8));
    } else {
      size_t dot = v.find('.');
      if (v.find('.', dot == std::string::npos ? 0 : dot + 1) != std::string::npos &&
          dot != std::string::npos)
        FailAt(t, "number not understood: " + v);
      std::string digits = v;
      digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
      // Leading zeros do not count towards the precision. For 007.50 there are five digits, two of
      // them decimals, and the first non-zero digit is at index 2, so the integer part shrinks
      // from 3 to 1 and the type is packed (3, 2).
      size_t first = digits.find_first_not_of('0');
      long total = static_cast<long>(digits.size());
      long decimals = dot == std::string::npos ? 0 : static_cast<long>(v.size() - dot - 1);
      long intDigits = total - decimals;
      if (first != std::string::npos && static_cast<long>(first) < intDigits)
        intDigits -= static_cast<long>(first);
      else
        intDigits = 0;
      // The literal 0 has no counted digits at all, so the precision is raised to 1.
      long precision = std::max(1L, intDigits + decimals);
      c = new CrpgConst(String(v), decimals ? rctDecimal : rctInteger);
      c->SetExprType(new CrpgPackedFormat(precision, decimals));
    }
  } else {
    RpgConstType type = rctCharacter;
    std::string v = t.text;
    switch (t.prefix) {
    case 'X': {
      type = rctHex;
      // Two hexadecimal digits make one byte, so an odd count is refused. X'F1F2' becomes a value
      // of two bytes.
      if (v.size() % 2 != 0 || !std::all_of(v.begin(), v.end(), [](char ch) {
            return std::isxdigit(static_cast<unsigned char>(ch));
          }))
        FailAt(t, "hexadecimal literal not understood: X'" + v + "'");
      std::string bytes;
      for (size_t i = 0; i + 1 < v.size(); i += 2)
        bytes += static_cast<char>(std::strtol(v.substr(i, 2).c_str(), nullptr, 16));
      v = bytes;
      break;
    }
    case 'D':
      type = rctDate;
      break;
    case 'T':
      type = rctTime;
      break;
    case 'Z':
      type = rctTimestamp;
      break;
    case 'G':
      type = rctGraphic;
      break;
    case 'U':
    case 'C':
      type = rctUCS2;
      break;
    default:
      break;
    }
    c = new CrpgConst(String(v), type);
  }
  c->SetLine(t.line);
  return c;
}

CExpr* RpgReaderImpl::NameExpr(const Tok& t) {
  const std::string& n = t.text;
  CrpgConst* c = nullptr;
  // *ON and *OFF become the indicator constants 1 and 0, so later code sees ordinary literals.
  if (n == "*ON" || n == "*OFF") {
    c = new CrpgConst(n == "*ON" ? "1" : "0", rctIndicator);
  } else if (n == "*ZERO" || n == "*ZEROS") {
    c = new CrpgConst("0", rctInteger);
    c->SetExprType(new CrpgPackedFormat(1, 0));
  } else if (n == "*BLANK" || n == "*BLANKS" || n == "*HIVAL" || n == "*LOVAL" || n == "*NULL" ||
             n == "*OMIT" || n == "*ALL" || n == "*ALLX" || n == "*ALLG" || n == "*ALLU") {
    c = new CrpgConst(String(n), rctFigurative);
    // Words such as *BLANKS take their length from what they are used with, so the constant is
    // given no type of its own.
    c->SetExprType(nullptr);
  } else if (n.size() > 1 && n[0] == '*' && !(n.rfind("*IN", 0) == 0)) {
    // A special word (*START, *END, *ISO, *NOKEY, *ENTRY, *PSSR ...): kept as written.
    c = new CrpgConst(String(n), rctFigurative);
  }
  if (c) {
    c->SetLine(t.line);
    return c;
  }
  // What is left is a variable reference, including *INLR or *IN01. It has no declaration yet, and
  // Place records where it stands so that it can get a model id.
  auto* v = new CrpgVar(String(n));
  v->SetLine(t.line);
  Place(v, t);
  return v;
}

CExpr* RpgReaderImpl::ExprPrimary(const std::vector<Tok>& t, size_t& p, size_t e, int d) {
  if (d > kMaxExprDepth)
    FailAt(t[std::min(p, e - 1)], "expression nested more than 100 deep");
  if (p >= e)
    FailAt(t[e ? e - 1 : 0], "operand expected");
  const Tok& tok = t[p];
  if (tok.kind == Tok::Num || tok.kind == Tok::Str) {
    ++p;
    // *ALL'x' is written as a name followed by a literal.
    return Literal(tok);
  }
  // Parentheses make no node of their own. The grouping survives in the shape of the tree.
  if (tok.kind == Tok::Op && tok.text == "(") {
    ++p;
    CExpr* inner = ExprOr(t, p, e, d + 1);
    if (p >= e || t[p].text != ")")
      FailAt(p < e ? t[p] : t[e - 1], "')' expected");
    ++p;
    return inner;
  }
  if (tok.kind == Tok::Name) {
    ++p;
    // The fill text after *ALL is a separate token. It is joined to the word again, in quotes, to
    // form one figurative constant.
    if (tok.text.rfind("*ALL", 0) == 0 && p < e && t[p].kind == Tok::Str) {
      const Tok& lit = t[p++];
      auto* c = new CrpgConst(String("*ALL'" + lit.text + "'"), rctFigurative);
      c->SetLine(tok.line);
      return c;
    }
    if (p < e && t[p].kind == Tok::Op && t[p].text == "(") {
      ++p;
      CSequence* args = ParseArgs(t, p, e, d);
      if (tok.text[0] == '%') {
        auto* f = new CrpgFunc(String(tok.text), args);
        f->SetLine(tok.line);
        return f;
      }
      if (tok.text == "*IN") {
        auto* s = new CrpgSlice("*IN", args);
        s->SetLine(tok.line);
        Place(s, tok);
        return s;
      }
      // An array element, or a procedure call (told apart when names are linked).
      auto* s = new CrpgSlice(String(tok.text), args);
      s->SetLine(tok.line);
      Place(s, tok);
      return s;
    }
    if (tok.text[0] == '%') {
      // A built-in function without parentheses gets an empty argument list, the same shape as one
      // written with an empty pair.
      auto* f = new CrpgFunc(String(tok.text), new CSequence());
      f->SetLine(tok.line);
      return f;
    }
    // Without this test a connective in operand position would be taken for a variable of that
    // name and reported much later as undeclared.
    if (tok.text == "AND" || tok.text == "OR" || tok.text == "NOT")
      FailAt(tok, "operand expected before " + tok.text);
    return NameExpr(tok);
  }
  FailAt(tok, "operand expected, not '" + tok.text + "'");
}

// Parses one factor column. Blank text gives null, which callers read as factor not given. The
// line comes from m_lineNo, so a caller working on a held-back line must have set it first, as
// FlushCSpec does.
CExpr* RpgReaderImpl::ParseFactor(const std::string& text, int col, bool allowEmpty) {
  std::string t = Trim(text);
  if (t.empty()) {
    if (!allowEmpty)
      Fail(m_lineNo, "factor expected");
    return nullptr;
  }
  // An indicator written as two characters (01, LR, H1, KA) in an indicator position is the
  // caller's; here 2-digit numbers stay numbers.
  std::vector<Tok> toks;
  Tokenize(text, col, toks, nullptr);
  if (toks.empty())
    return nullptr;
  // A copy, as it has to serve for messages and lines for the whole expression.
  Tok at = toks[0];
  return ParseWhole(toks, 0, toks.size(), at);
}

// ---- declarations -------------------------------------------------------------------------------

CSequence* RpgReaderImpl::DeclScope() {
  // The mainline's declarations live in the program itself, those of a procedure in that
  // procedure.
  return m_proc == m_mainline ? m_tree.m_program->GetDeclarations() : m_proc->GetDeclarations();
}

// Registers a declaration for the second pass, adds it to its scope and enters its name. Subfields
// and parameters pass false for addToScope, because they hang under their group, but their names
// are still entered unless they need qualification.
CrpgDeclare* RpgReaderImpl::AddDecl(CrpgDeclare* decl, int line, int col, bool addToScope) {
  decl->SetLine(line);
  m_pos.push_back({decl, {m_file, line, col}});
  m_allDecls.push_back(decl);
  if (addToScope)
    DeclScope()->AddNext(decl);
  // *N is the placeholder for an unnamed definition. Several of them may exist, so it is kept out
  // of the name table.
  if (!decl->GetName().empty() && decl->GetName() != "*N") {
    std::string key = decl->GetUpperName().str();
    auto& names = m_proc == m_mainline ? m_globals : m_locals[m_proc];
    // Subfields of a qualified data structure are reached only through their structure.
    bool qualifiedSub = false;
    if (CrpgDeclare* parent = decl->GetParentDecl())
      qualifiedSub = parent->GetKeyword("QUALIFIED") || parent->GetKeyword("LIKEDS") ||
                     parent->GetDeclKind() == rdPrototype || parent->GetDeclKind() == rdInterface;
    if (decl->GetDeclKind() == rdParameter && decl->GetParentDecl() &&
        decl->GetParentDecl()->GetDeclKind() == rdInterface)
      qualifiedSub = false; // an interface's parameters are the procedure's names
    if (!qualifiedSub) {
      auto it = names.find(key);
      if (it != names.end() && it->second != decl) {
        CrpgDeclare* old = it->second;
        // A field defined again by a calculation or a PARM with the same attributes is fine.
        if (decl->GetDeclKind() != rdField && old->GetDeclKind() != rdField &&
            old->GetDeclKind() != rdExternal && decl->GetDeclKind() != rdExternal)
          Fail(line, "name " + key + " declared twice");
        if (old->GetDeclKind() == rdField || old->GetDeclKind() == rdExternal)
          it->second = decl;
      } else {
        names[key] = decl;
      }
    }
  }
  return decl;
}

std::vector<CrpgKeyword*> RpgReaderImpl::ParseKeywords(const std::string& text, int col, int line) {
  std::vector<Tok> toks;
  const int saved = m_lineNo;
  // Keywords are parsed when the draft is flushed, which is after a later line has been read. The
  // line is set back for the time of the call so that tokens and errors carry the line of the
  // definition.
  m_lineNo = line;
  Tokenize(text, col, toks, nullptr);
  m_lineNo = saved;
  return FreeKeywords(toks, 0, toks.size());
}

// Keywords whose arguments are expressions; the others keep their arguments as written.
static bool KeywordTakesExpressions(const std::string& k) {
  // Membership decides what later code finds. LayOut expects a variable node in LIKE, LIKEDS and
  // OVERLAY and a number or constant name in DIM, OCCURS and POS, and it gets them because these
  // words are listed here.
  static const std::unordered_set<std::string> kExpr = {
      "INZ",    "DIM",     "OVERLAY",  "LIKE",    "LIKEDS",  "EXTPGM", "EXTPROC",
      "LEN",    "POS",     "CONST",    "VALUE",   "OCCURS",  "CCSID",  "VARYING",
      "BASED",  "EXTFLD",  "LIKEFILE", "ASCEND",  "DESCEND", "PERRCD", "FROMFILE",
      "TOFILE", "EXTFILE", "EXTMBR",   "SAMEPOS", "CTDATA"};
  return kExpr.count(k) != 0;
}

// Parses the tokens from p to e as a run of keywords, each with an optional argument list.
// Anything that is not a name where a keyword must start is an error.
std::vector<CrpgKeyword*> RpgReaderImpl::FreeKeywords(const std::vector<Tok>& t, size_t p,
                                                      size_t e) {
  std::vector<CrpgKeyword*> out;
  while (p < e) {
    const Tok& name = t[p];
    if (name.kind != Tok::Name)
      FailAt(name, "keyword expected, not '" + name.text + "'");
    ++p;
    auto* kw = new CrpgKeyword(String(name.text));
    kw->SetLine(name.line);
    out.push_back(kw);
    if (p < e && t[p].kind == Tok::Op && t[p].text == "(") {
      size_t open = p;
      int depth = 0;
      size_t close = p;
      // Finds the parenthesis that matches the first one, counting nested pairs, so DIM(%ELEM(X))
      // ends at the last one.
      for (; close < e; ++close) {
        if (t[close].kind == Tok::Op && t[close].text == "(")
          ++depth;
        else if (t[close].kind == Tok::Op && t[close].text == ")" && --depth == 0)
          break;
      }
      if (close >= e)
        FailAt(t[open], "')' expected after keyword " + name.text);
      std::string raw;
      for (size_t i = open + 1; i < close; ++i)
        raw +=
            (i > open + 1 ? " " : "") + (t[i].kind == Tok::Str ? "'" + t[i].text + "'" : t[i].text);
      kw->SetText(String(raw));
      if (KeywordTakesExpressions(name.text)) {
        size_t q = open + 1;
        // The end passed is close + 1, because ParseArgs has to see the closing parenthesis inside
        // its range.
        CSequence* args = ParseArgs(t, q, close + 1, 0);
        for (NodeRef* r = args->GetFirst(); r; r = r->next)
          kw->AddArg(r->node);
      } else {
        // Each argument as written, separated by ":".
        std::string arg;
        // The loop runs onto the closing parenthesis itself, which stores the last argument. The
        // pieces are joined without blanks and kept as figurative constants, so nothing tries to
        // resolve them as names.
        for (size_t i = open + 1; i <= close; ++i) {
          if (i == close || (t[i].kind == Tok::Op && t[i].text == ":")) {
            kw->AddArg(new CrpgConst(String(arg), rctFigurative));
            arg.clear();
            continue;
          }
          arg += t[i].kind == Tok::Str ? t[i].text : t[i].text;
        }
      }
      p = close + 1;
    }
  }
  return out;
}

// Builds the type for a fixed-form definition. Returns null when neither a type nor a length is
// given, in which case bytes is left as it was. The flag subfield only changes the default of a
// numeric field without a type.
CType* RpgReaderImpl::TypeFromFixed(const DeclDraft& d, bool subfield, long& bytes) {
  std::string type = Upper(d.type);
  const bool hasDec = !d.decimals.empty();
  long dec = ToLong(d.decimals, 0);
  long len = 0;
  bool positions = false;
  if (!d.from.empty()) {
    long from = ToLong(d.from, -1), to = ToLong(d.to, -1);
    if (from < 1 || to < from)
      Fail(d.line, "from and to positions not understood: " + d.from + " " + d.to);
    // Positions are inclusive at both ends: from 11 to 15 is 15 - 11 + 1 = 5 bytes.
    len = to - from + 1;
    positions = true;
  } else if (!d.to.empty()) {
    if (d.to[0] == '+' || d.to[0] == '-')
      len = -1; // a length relative to a LIKE field
    else if (!IsDigits(d.to))
      Fail(d.line, "length not understood: " + d.to);
    else
      len = ToLong(d.to, 0);
  }
  if (type.empty()) {
    if (len == 0 && !positions)
      return nullptr; // LIKE, LIKEDS or a structure
    // Without a type letter the decimals column decides. Blank means character; filled means
    // numeric, zoned for a subfield or for given positions, packed otherwise.
    if (!hasDec)
      type = "A";
    else
      type = (subfield || positions) ? "S" : "P";
  }
  bytes = len;
  switch (type[0]) {
  case 'A':
    return new CrpgCharacterFormat(len, false);
  case 'N':
    return CrpgCharacterFormat::MakeDataKind(rdkIndicator);
  case 'D':
    return CrpgCharacterFormat::MakeDataKind(rdkDate);
  case 'T':
    return CrpgCharacterFormat::MakeDataKind(rdkTime);
  case 'Z':
    return CrpgCharacterFormat::MakeDataKind(rdkTimestamp);
  case 'G':
    // Positions count bytes and the type counts characters of two bytes, so the length is halved.
    // The same holds for UCS-2 below.
    return new CrpgGraphicFormat(positions ? len / 2 : len);
  case 'C':
    return new CrpgUCS2Format(positions ? len / 2 : len);
  case 'P':
    // Packed data holds two digits a byte less half a byte for the sign: 5 bytes give 5 * 2 - 1 =
    // 9 digits. A length given without positions is already in digits.
    return new CrpgPackedFormat(positions ? len * 2 - 1 : len, dec);
  case 'S':
    return new CrpgZonedFormat(len, dec);
  case 'B':
    return new CrpgBinaryFormat(positions ? (len <= 2 ? 4 : 9) : len, dec);
  case 'I':
  case 'U': {
    long digits = len;
    // With positions the byte size picks the digits: 1 byte is 3 digits, 2 bytes 5, 4 bytes 10,
    // and other sizes count as 20.
    if (positions)
      digits = len == 1 ? 3 : len == 2 ? 5 : len == 4 ? 10 : 20;
    if (type[0] == 'I')
      return new CrpgIntegerFormat(digits);
    return new CrpgUnsignedFormat(digits);
  }
  case 'F':
    return new CrpgFloatFormat(len);
  case '*':
    return new CrpgPointerType();
  case 'O':
    return new CrpgObjectType();
  default:
    Fail(d.line, "unknown data type '" + type + "'");
  }
}

void RpgReaderImpl::CloseDeclGroup() {
  m_group = nullptr;
  m_groupFree = false;
  m_groupEnd.clear();
}

// Turns a finished D draft into a declaration. It runs only from FlushDSpec, when the keywords of
// continuation lines have been gathered.
void RpgReaderImpl::Declare(const DeclDraft& d) {
  std::string kind = Upper(d.kind);
  std::vector<CrpgKeyword*> kws = ParseKeywords(d.keywords, 44, d.line);
  auto has = [&](const char* k) {
    for (CrpgKeyword* kw : kws)
      if (kw->GetName() == k)
        return true;
    return false;
  };
  // This is how a fixed-form structure or prototype ends. A definition with a kind of its own
  // closes the open group, while a blank kind leaves it open for one more member.
  if (kind == "DS" || kind == "PR" || kind == "PI" || kind == "S" || kind == "C")
    CloseDeclGroup();
  if (kind == "DS") {
    long bytes = 0;
    if (!d.to.empty())
      bytes = ToLong(d.to, 0);
    auto* ds = new CrpgDeclare(String(d.name), rdDataStructure, new CrpgDataStructType(bytes));
    for (CrpgKeyword* kw : kws)
      ds->AddKeyword(kw);
    if (d.external == 'E' || has("EXTNAME") || has("LIKEREC"))
      m_hasExternals = true;
    // The structure is registered before it becomes the open group, so the subfields that follow
    // find it in place.
    AddDecl(ds, d.line, d.col);
    m_group = ds;
    return;
  }
  if (kind == "PR" || kind == "PI") {
    auto* pr = new CrpgDeclareProcedureSpecifiers(String(d.name),
                                                  kind == "PR" ? rdPrototype : rdInterface);
    DeclDraft ret = d;
    long bytes = 0;
    // A prototype line describes the return value in its type columns. Without a type the
    // procedure returns nothing and gets the neutral procedure type.
    if (CType* rt = TypeFromFixed(ret, false, bytes))
      pr->SetVarType(rt); // the return value's type
    else
      pr->SetVarType(new CrpgProcSpecType());
    for (CrpgKeyword* kw : kws)
      pr->AddKeyword(kw);
    AddDecl(pr, d.line, d.col);
    // PSpec has switched m_proc by the time the D lines of a procedure arrive, so an interface
    // attaches to the procedure it stands in.
    if (kind == "PI" && m_proc != m_mainline)
      m_proc->SetInterface(pr);
    m_group = pr;
    return;
  }
  if (kind == "C") {
    auto* c = new CrpgDeclare(String(d.name), rdConstant, nullptr);
    CExpr* value = nullptr;
    for (CrpgKeyword* kw : kws)
      if (kw->GetName() == "CONST")
        value = RpgAs<CExpr>(kw->getArgByPosition(1));
    // The CONST keyword is optional. ParseKeywords has already run over the same text, and the
    // value is now read again as an expression.
    if (!value) {
      // The value stands alone in the keyword columns.
      std::vector<Tok> toks;
      const int saved = m_lineNo;
      m_lineNo = d.line;
      Tokenize(d.keywords, 44, toks, nullptr);
      m_lineNo = saved;
      if (toks.empty())
        Fail(d.line, "named constant " + d.name + " without a value");
      value = ParseWhole(toks, 0, toks.size(), toks[0]);
    }
    c->SetConstValue(value);
    // Only a plain literal passes its type on. For an expression the constant stays without a
    // type.
    if (auto* lit = RpgAs<CrpgConst>(value))
      c->SetVarType(lit->GetType().Get());
    AddDecl(c, d.line, d.col);
    return;
  }
  if (kind == "S" || (kind.empty() && !m_group)) {
    if (kind.empty())
      Fail(d.line, "subfield or parameter " + d.name + " outside a data structure or prototype");
    long bytes = 0;
    CType* type = TypeFromFixed(d, false, bytes);
    auto* s = new CrpgDeclare(String(d.name), rdStandalone, type);
    for (CrpgKeyword* kw : kws)
      s->AddKeyword(kw);
    AddDecl(s, d.line, d.col);
    return;
  }
  if (!kind.empty())
    Fail(d.line, "unknown declaration type '" + kind + "'");
  // A subfield or a parameter of the open group.
  long bytes = 0;
  const bool isParm = m_group->IsKindOf(CrpgDeclareProcedureSpecifiers::ClassKind());
  CType* type = TypeFromFixed(d, !isParm, bytes);
  CrpgDeclare* sub = isParm ? new CrpgParamDeclare(String(d.name), type)
                            : new CrpgDeclare(String(d.name), rdSubfield, type);
  for (CrpgKeyword* kw : kws)
    sub->AddKeyword(kw);
  if (!isParm && !d.from.empty()) {
    // From and to positions fix the offset.
    auto* pos = new CrpgKeyword("POS");
    auto* c = new CrpgConst(String(d.from), rctInteger);
    c->SetExprType(new CrpgPackedFormat(static_cast<long>(d.from.size()), 0));
    pos->AddArg(c);
    sub->AddKeyword(pos);
  }
  // The member is hung under its group before it is registered, because AddDecl looks at the
  // parent declaration to decide whether the name is usable without qualification.
  m_group->AddSubDeclaration(sub);
  AddDecl(sub, d.line, d.col, false);
}

void RpgReaderImpl::FlushDSpec() {
  if (!m_hasD)
    return;
  // The draft is cleared before Declare runs, so the same definition cannot be flushed a second
  // time.
  m_hasD = false;
  DeclDraft d = m_d;
  m_d = DeclDraft();
  Declare(d);
}

// Collects a definition from one or more lines. Nothing is declared here, because a later line may
// still add keywords.
void RpgReaderImpl::DSpec(const std::string& line) {
  std::string name = TCol(line, 7, 21);
  std::string rest = TCol(line, 22, 43);
  std::string keywords = Col(line, 44, 80);
  const std::string whole = TCol(line, 7, 80);
  if (whole.size() > 3 && whole.compare(whole.size() - 3, 3, "...") == 0 &&
      whole.find(' ') == std::string::npos) {
    // A long name, continued on the next line.
    FlushDSpec();
    // The definition is reported at the line where the long name begins, not where its type
    // stands.
    if (m_longName.empty())
      m_longNameLine = m_lineNo;
    m_longName += whole.substr(0, whole.size() - 3);
    return;
  }
  if (!m_longName.empty()) {
    name = m_longName + name;
    m_longName.clear();
  }
  // With name and definition columns both blank the line only carries keywords. They are appended
  // with a blank between, so words from two lines do not run together.
  if (name.empty() && rest.empty()) {
    // A continuation of the keywords of the line before.
    if (!m_hasD)
      Fail(m_lineNo, "keyword continuation without a definition");
    m_d.keywords += " " + keywords;
    return;
  }
  if (name.size() >= 3 && name.compare(name.size() - 3, 3, "...") == 0)
    name = name.substr(0, name.size() - 3);
  FlushDSpec();
  m_hasD = true;
  m_d = DeclDraft();
  m_d.name = name.empty() ? "*N" : name;
  m_d.external = static_cast<char>(std::toupper(Col(line, 22, 22).empty() ? ' ' : line[21]));
  m_d.kind = TCol(line, 24, 25);
  m_d.from = TCol(line, 26, 32);
  m_d.to = TCol(line, 33, 39);
  m_d.type = TCol(line, 40, 40);
  m_d.decimals = TCol(line, 41, 42);
  m_d.keywords = keywords;
  // A line noted for a long name takes precedence over the current one, and it is cleared below so
  // that the next definition starts afresh.
  m_d.line = m_longNameLine ? m_longNameLine : m_lineNo;
  m_d.col = 7;
  m_longNameLine = 0;
  if (!m_d.from.empty() && !IsDigits(m_d.from))
    Fail(m_lineNo, "from position not understood: " + m_d.from);
  if (!m_d.decimals.empty() && !IsDigits(m_d.decimals))
    Fail(m_lineNo, "decimal positions not understood: " + m_d.decimals);
}

void RpgReaderImpl::FSpec(const std::string& line) {
  std::string name = TCol(line, 7, 16);
  if (name.empty()) {
    return; // keyword continuation of a file
  }
  CloseDeclGroup();
  char format = static_cast<char>(std::toupper(Col(line, 22, 22).empty() ? ' ' : line[21]));
  auto* f = new CrpgDeclare(String(name), rdFile, nullptr);
  for (CrpgKeyword* kw : ParseKeywords(Col(line, 44, 80), 44, m_lineNo))
    f->AddKeyword(kw);
  AddDecl(f, m_lineNo, 7);
  // An E in column 22 marks a file described outside the program. Its fields are unknown here, so
  // m_hasExternals lets their names pass.
  if (format == 'E') {
    m_hasExternals = true;
    m_externalFiles.push_back(Upper(name));
  }
}

// Reads two kinds of input lines. One without a field name in columns 49 to 62 names the file, and
// the field lines after it belong to that file until another is named.
void RpgReaderImpl::ISpec(const std::string& line) {
  std::string file = TCol(line, 7, 16);
  std::string field = TCol(line, 49, 62);
  std::string from = TCol(line, 37, 41), to = TCol(line, 42, 46);
  if (field.empty()) {
    if (!file.empty())
      m_iFile = Upper(file); // a record identification line
    return;
  }
  CloseDeclGroup();
  CType* type = nullptr;
  if (!from.empty() && !to.empty()) {
    DeclDraft d;
    d.from = from;
    d.to = to;
    d.decimals = TCol(line, 47, 48);
    std::string fmt = Upper(TCol(line, 36, 36));
    // Blank format means character, or zoned when decimals are given. L and R mark a separate sign
    // on the left or right, and such fields are treated as zoned.
    d.type = fmt.empty() ? (d.decimals.empty() ? "A" : "S") : fmt == "L" || fmt == "R" ? "S" : fmt;
    d.line = m_lineNo;
    long bytes = 0;
    type = TypeFromFixed(d, true, bytes);
  } else {
    type = new CrpgExternalType(); // a field of an externally described record, renamed
    m_hasExternals = true;
  }
  auto* decl = new CrpgDeclare(
      String(field), type->IsKindOf(CrpgExternalType::ClassKind()) ? rdExternal : rdField, type);
  // A field named twice (in two record formats) is one field.
  auto it = m_globals.find(Upper(field));
  // A repeated field keeps its first declaration, and the new one is dropped. The file is still
  // linked to it, so that reading the file counts as setting the field.
  if (it != m_globals.end() && it->second->GetDeclKind() == rdField) {
    m_fileFields[m_iFile].push_back(it->second);
    return;
  }
  AddDecl(decl, m_lineNo, 49);
  m_fileFields[m_iFile].push_back(decl);
}

void RpgReaderImpl::PSpec(const std::string& line) {
  std::string name = TCol(line, 7, 21);
  std::string be = Upper(TCol(line, 24, 24));
  std::string keywords = Col(line, 44, 80);
  // B opens a procedure and E closes it. The lines in between are read with m_proc set to the new
  // procedure, which directs declarations and statements to it.
  if (be == "B") {
    if (m_proc != m_mainline)
      Fail(m_lineNo, "P line B inside procedure " + m_proc->GetName().str());
    bool exported = Upper(keywords).find("EXPORT") != std::string::npos;
    BeginProcedure(name, exported, m_lineNo);
  } else if (be == "E") {
    if (m_proc == m_mainline)
      Fail(m_lineNo, "P line E without P line B");
    EndProcedure(m_lineNo);
  } else if (!name.empty() || !be.empty()) {
    Fail(m_lineNo, "P line needs B or E in column 24");
  }
}

void RpgReaderImpl::BeginProcedure(const std::string& name, bool exported, int line) {
  if (!m_open.empty())
    Fail(line, "procedure " + name + " begins inside an open " + m_open.back().kind + " block");
  CloseDeclGroup();
  auto* p = new CrpgProcedure(String(name), false);
  p->SetLine(line);
  p->SetExported(exported);
  m_tree.m_program->GetProcedures()->AddNext(p);
  m_procs.push_back(p);
  // The tables are keyed by the upper-case name, because names in RPG do not depend on case.
  if (m_procByName.count(Upper(name)))
    Fail(line, "procedure " + name + " defined twice");
  m_procByName[Upper(name)] = p;
  m_proc = p;
  // A DIV or a parameter list of the code before must not be picked up by an MVR or PARM in the
  // new procedure.
  m_lastDiv = nullptr;
  m_lastCallOrList = nullptr;
}

void RpgReaderImpl::EndProcedure(int line) {
  // The last calculation may still be held back. It has to be processed while m_proc is still this
  // procedure, or it would land in the mainline.
  FlushCSpec();
  if (!m_open.empty())
    Fail(m_open.back().line, m_open.back().kind + " block not ended before the end of procedure " +
                                 m_proc->GetName().str());
  (void)line;
  CloseDeclGroup();
  m_proc = m_mainline;
  m_lastDiv = nullptr;
  m_lastCallOrList = nullptr;
}

// ---- free form ----------------------------------------------------------------------------------

void RpgReaderImpl::FreeText(const std::string& text, int col0) {
  // Notes where a new statement starts, for the message about a missing semicolon.
  if (m_freeToks.empty() && !m_freeOpenQuote)
    m_freeLine = m_lineNo;
  if (m_inSql) {
    // Inside EXEC SQL of free form: everything up to ";" is the statement text.
    size_t semi = std::string::npos;
    bool quote = false;
    for (size_t i = 0; i < text.size(); ++i) {
      // A semicolon inside quotes is part of the SQL text and does not end the statement.
      if (text[i] == '\'')
        quote = !quote;
      else if (!quote && text[i] == ';') {
        semi = i;
        break;
      } else if (!quote && text[i] == '-' && i + 1 < text.size() && text[i + 1] == '-') {
        break; // an SQL comment
      }
    }
    m_sqlText += " " + text.substr(0, semi);
    if (semi != std::string::npos) {
      m_inSql = false;
      ExecSql(m_sqlText, m_sqlLine, col0);
      m_sqlText.clear();
      std::string rest = text.substr(semi + 1);
      // The rest of the line may hold another statement. It is padded with as many blanks as were
      // taken off, semi + 1, so its columns stay true.
      if (!Trim(rest).empty())
        FreeText(std::string(semi + 1, ' ') + rest, col0);
    }
    return;
  }
  // The tokens of this line join those of the lines before. With a literal still open no statement
  // can be complete, so the hand-over below waits for the next line.
  Tokenize(text, col0, m_freeToks, &m_freeOpenQuote);
  if (m_freeOpenQuote)
    return;
  // Hand on every complete statement.
  for (;;) {
    // EXEC SQL takes the raw text.
    if (m_freeToks.size() >= 2 && m_freeToks[0].kind == Tok::Name && m_freeToks[0].text == "EXEC" &&
        m_freeToks[1].kind == Tok::Name && m_freeToks[1].text == "SQL") {
      // Find EXEC SQL in the raw line and take the rest of the text as SQL.
      std::string upper = Upper(text);
      // The search starts at the column of the SQL token, so an earlier SQL in the same line is
      // not taken for it. The text from at + 3 on is then read as raw SQL by calling this method
      // again with m_inSql set.
      size_t at = upper.find("SQL", std::max(0, m_freeToks[1].col - col0));
      m_sqlLine = m_freeToks[0].line;
      m_freeToks.clear();
      m_inSql = true;
      m_sqlText.clear();
      std::string rest = at == std::string::npos ? std::string() : text.substr(at + 3);
      FreeText(std::string(at == std::string::npos ? 0 : at + 3, ' ') + rest, col0);
      return;
    }
    auto semi = std::find_if(m_freeToks.begin(), m_freeToks.end(),
                             [](const Tok& t) { return t.kind == Tok::Op && t.text == ";"; });
    if (semi == m_freeToks.end())
      return;
    // The statement is copied out and removed from the list before it is processed, so what is
    // left in m_freeToks is the text after its semicolon.
    std::vector<Tok> stmt(m_freeToks.begin(), semi);
    m_freeToks.erase(m_freeToks.begin(), semi + 1);
    if (!stmt.empty())
      FreeStatement(stmt);
    // The next statement on the line starts the count again, so a missing semicolon is reported at
    // its own first line.
    if (!m_freeToks.empty())
      m_freeLine = m_freeToks[0].line;
  }
}

void RpgReaderImpl::FreeStatement(std::vector<Tok>& toks) {
  const int saved = m_lineNo;
  // Errors raised through m_lineNo then name the line where the statement starts, even when its
  // semicolon stands lines later.
  m_lineNo = toks[0].line;
  if (!FreeDeclaration(toks))
    FreeCalc(toks);
  m_lineNo = saved;
}

// Free-form data types: CHAR(n), VARCHAR(n), GRAPH, VARGRAPH, UCS2, VARUCS2, PACKED(d:p),
// ZONED(d:p), BINDEC(d:p), INT(n), UNS(n), FLOAT(n), DATE, TIME, TIMESTAMP, IND, POINTER, OBJECT;
// LIKE, LIKEDS, LIKEREC stay keywords.
CType* RpgReaderImpl::FreeType(const std::vector<Tok>& t, size_t& p, std::vector<CrpgKeyword*>& kws,
                               const Tok& at) {
  (void)kws;
  // Anything that is not a type name, LIKE for example, gives null and leaves p where it was, so
  // the caller reads it as a keyword.
  if (p >= t.size() || t[p].kind != Tok::Name)
    return nullptr;
  static const std::unordered_set<std::string> kTypes = {
      "CHAR", "VARCHAR", "GRAPH", "VARGRAPH", "UCS2", "VARUCS2",   "PACKED", "ZONED",   "BINDEC",
      "INT",  "UNS",     "FLOAT", "DATE",     "TIME", "TIMESTAMP", "IND",    "POINTER", "OBJECT"};
  const std::string name = t[p].text;
  if (!kTypes.count(name))
    return nullptr;
  ++p;
  std::vector<long> args;
  if (p < t.size() && t[p].kind == Tok::Op && t[p].text == "(") {
    ++p;
    while (p < t.size() && !(t[p].kind == Tok::Op && t[p].text == ")")) {
      if (t[p].kind == Tok::Num)
        args.push_back(ToLong(t[p].text, 0));
      else if (t[p].kind == Tok::Name && name != "DATE" && name != "TIME" && name != "POINTER" &&
               name != "OBJECT") {
        // A named constant as a length: its value is taken when names are linked; here 1.
        args.push_back(1);
        Warn(t[p].line, "length given by a name (" + t[p].text + ") is taken as 1");
      }
      ++p;
    }
    if (p >= t.size())
      FailAt(at, "')' expected after " + name);
    ++p;
  }
  // Missing arguments count as 0. That is right for decimals, while the test below refuses the
  // types that cannot do without a length.
  long a0 = args.empty() ? 0 : args[0], a1 = args.size() > 1 ? args[1] : 0;
  if ((name == "CHAR" || name == "VARCHAR" || name == "GRAPH" || name == "VARGRAPH" ||
       name == "UCS2" || name == "VARUCS2" || name == "PACKED" || name == "ZONED" ||
       name == "BINDEC" || name == "INT" || name == "UNS" || name == "FLOAT") &&
      args.empty())
    FailAt(at, name + " needs a length");
  if (name == "CHAR")
    return new CrpgCharacterFormat(a0);
  if (name == "VARCHAR")
    return new CrpgCharacterFormat(a0, true);
  if (name == "GRAPH")
    return new CrpgGraphicFormat(a0);
  if (name == "VARGRAPH")
    return new CrpgGraphicFormat(a0, true);
  if (name == "UCS2")
    return new CrpgUCS2Format(a0);
  if (name == "VARUCS2")
    return new CrpgUCS2Format(a0, true);
  if (name == "PACKED")
    return new CrpgPackedFormat(a0, a1);
  if (name == "ZONED")
    return new CrpgZonedFormat(a0, a1);
  if (name == "BINDEC")
    return new CrpgBinaryFormat(a0, a1);
  if (name == "INT")
    return new CrpgIntegerFormat(a0);
  if (name == "UNS")
    return new CrpgUnsignedFormat(a0);
  if (name == "FLOAT")
    return new CrpgFloatFormat(a0);
  if (name == "DATE")
    return CrpgCharacterFormat::MakeDataKind(rdkDate);
  if (name == "TIME")
    return CrpgCharacterFormat::MakeDataKind(rdkTime);
  if (name == "TIMESTAMP")
    return CrpgCharacterFormat::MakeDataKind(rdkTimestamp);
  if (name == "IND")
    return CrpgCharacterFormat::MakeDataKind(rdkIndicator);
  if (name == "POINTER")
    return new CrpgPointerType();
  return new CrpgObjectType();
}

// Returns true when the statement was a declaration or a procedure boundary and has been dealt
// with, and false to pass it on to FreeCalc.
bool RpgReaderImpl::FreeDeclaration(std::vector<Tok>& t) {
  const Tok& first = t[0];
  if (first.kind != Tok::Name)
    return false;
  const std::string& w = first.text;
  // Returns the name as spelled in the source where that is known and fails when there is none, so
  // callers need no check of their own.
  auto nameAt = [&](size_t i) -> std::string {
    if (i >= t.size() || t[i].kind != Tok::Name)
      FailAt(i < t.size() ? t[i] : first, w + " needs a name");
    return t[i].raw.empty() ? t[i].text : t[i].raw;
  };
  // Gives the index of the word, or 0 when it is absent. Zero is free for that because the search
  // starts behind the first token. It serves groups closed on the line that opens them, such as
  // DCL-PI *N END-PI.
  auto endsWith = [&](const char* word) {
    for (size_t i = 1; i < t.size(); ++i)
      if (t[i].kind == Tok::Name && t[i].text == word)
        return i;
    return static_cast<size_t>(0);
  };
  // An open DCL-DS, DCL-PR or DCL-PI takes subfields and parameters up to its END-x.
  if (m_group && m_groupFree) {
    if (w == m_groupEnd) {
      CloseDeclGroup();
      return true;
    }
    // A new DCL- statement inside an open group means its END is missing. Reporting it here gives
    // a better place than the end of the program would.
    if (w.rfind("DCL-", 0) == 0 && w != "DCL-SUBF" && w != "DCL-PARM")
      FailAt(first,
             w + " inside an open " + m_group->GetName().str() + " (" + m_groupEnd + " missing)");
    if (w.rfind("END-", 0) == 0 && w != m_groupEnd)
      FailAt(first,
             w + " does not end " + m_group->GetName().str() + " (" + m_groupEnd + " expected)");
    // DCL-SUBF and DCL-PARM are optional. Without them the first token is the name itself, even if
    // it is spelled like an operation code.
    size_t p = (w == "DCL-SUBF" || w == "DCL-PARM") ? 1 : 0;
    std::string name = nameAt(p++);
    std::vector<CrpgKeyword*> kws;
    CType* type = FreeType(t, p, kws, t[0]);
    kws = FreeKeywords(t, p, t.size());
    const bool isParm = m_group->IsKindOf(CrpgDeclareProcedureSpecifiers::ClassKind());
    CrpgDeclare* sub = isParm ? new CrpgParamDeclare(String(name), type)
                              : new CrpgDeclare(String(name), rdSubfield, type);
    for (CrpgKeyword* kw : kws)
      sub->AddKeyword(kw);
    m_group->AddSubDeclaration(sub);
    AddDecl(sub, first.line, t[p > 0 && (w == "DCL-SUBF" || w == "DCL-PARM") ? 1 : 0].col, false);
    return true;
  }
  // Control options are accepted and dropped, as H lines are in fixed form.
  if (w == "CTL-OPT")
    return true;
  if (w == "END-DS" || w == "END-PR" || w == "END-PI")
    FailAt(first, w + " without its DCL-" + w.substr(4));
  if (w == "DCL-F") {
    std::string name = nameAt(1);
    auto* f = new CrpgDeclare(String(name), rdFile, nullptr);
    bool programDescribed = false;
    for (CrpgKeyword* kw : FreeKeywords(t, 2, t.size())) {
      f->AddKeyword(kw);
      // A record length such as DISK(132) describes the file within the program. Without one the
      // file counts as externally described, and unknown names may be its fields.
      if ((kw->GetName() == "DISK" || kw->GetName() == "PRINTER" || kw->GetName() == "SEQ") &&
          !kw->GetText().empty() && std::isdigit(static_cast<unsigned char>(kw->GetText()[0])))
        programDescribed = true;
    }
    AddDecl(f, first.line, t[1].col);
    if (!programDescribed) {
      m_hasExternals = true;
      m_externalFiles.push_back(name);
    }
    return true;
  }
  if (w == "DCL-S") {
    std::string name = nameAt(1);
    size_t p = 2;
    std::vector<CrpgKeyword*> kws;
    CType* type = FreeType(t, p, kws, first);
    kws = FreeKeywords(t, p, t.size());
    auto* s = new CrpgDeclare(String(name), rdStandalone, type);
    for (CrpgKeyword* kw : kws)
      s->AddKeyword(kw);
    // A standalone field without type or model could not be laid out, so it is refused here, where
    // the line is at hand.
    if (!type && !s->GetKeyword("LIKE") && !s->GetKeyword("LIKEDS"))
      FailAt(first, "DCL-S " + name + " needs a type or LIKE");
    AddDecl(s, first.line, t[1].col);
    return true;
  }
  if (w == "DCL-C") {
    std::string name = nameAt(1);
    CExpr* value = nullptr;
    // Two spellings are accepted: DCL-C MAX CONST(10) and DCL-C MAX 10.
    if (t.size() > 2 && t[2].kind == Tok::Name && t[2].text == "CONST") {
      auto kws = FreeKeywords(t, 2, t.size());
      value = kws.empty() ? nullptr : RpgAs<CExpr>(kws[0]->getArgByPosition(1));
    } else if (t.size() > 2) {
      value = ParseWhole(t, 2, t.size(), first);
    }
    if (!value)
      FailAt(first, "DCL-C " + name + " without a value");
    auto* c = new CrpgDeclare(String(name), rdConstant, nullptr);
    c->SetConstValue(value);
    if (auto* lit = RpgAs<CrpgConst>(value))
      c->SetVarType(lit->GetType().Get());
    AddDecl(c, first.line, t[1].col);
    return true;
  }
  if (w == "DCL-DS") {
    std::string name = nameAt(1);
    size_t end = endsWith("END-DS");
    auto kws = FreeKeywords(t, 2, end ? end : t.size());
    auto* ds = new CrpgDeclare(String(name), rdDataStructure, new CrpgDataStructType(0));
    bool like = false;
    for (CrpgKeyword* kw : kws) {
      ds->AddKeyword(kw);
      if (kw->GetName() == "EXTNAME" || kw->GetName() == "LIKEREC")
        m_hasExternals = true;
      if (kw->GetName() == "LIKEDS" || kw->GetName() == "LIKEREC")
        like = true;
    }
    AddDecl(ds, first.line, t[1].col);
    // A structure modelled with LIKEDS or LIKEREC has no END-DS, and one with END-DS on its own
    // line is complete. In both cases opening a group would swallow the statements that follow.
    if (!end && !like) {
      m_group = ds;
      m_groupFree = true;
      m_groupEnd = "END-DS";
    }
    return true;
  }
  if (w == "DCL-PR" || w == "DCL-PI") {
    std::string name = nameAt(1);
    const std::string endWord = w == "DCL-PR" ? "END-PR" : "END-PI";
    size_t end = endsWith(endWord.c_str());
    size_t p = 2;
    std::vector<CrpgKeyword*> kws;
    CType* ret = FreeType(t, p, kws, first);
    kws = FreeKeywords(t, p, end ? end : t.size());
    auto* pr =
        new CrpgDeclareProcedureSpecifiers(String(name), w == "DCL-PR" ? rdPrototype : rdInterface);
    // No type after the name means that the procedure returns nothing.
    pr->SetVarType(ret ? ret : new CrpgProcSpecType());
    for (CrpgKeyword* kw : kws)
      pr->AddKeyword(kw);
    AddDecl(pr, first.line, t[1].col);
    if (w == "DCL-PI" && m_proc != m_mainline)
      m_proc->SetInterface(pr);
    if (!end) {
      m_group = pr;
      m_groupFree = true;
      m_groupEnd = endWord;
    }
    return true;
  }
  if (w == "DCL-PROC") {
    std::string name = nameAt(1);
    bool exported = false;
    for (size_t i = 2; i < t.size(); ++i)
      if (t[i].kind == Tok::Name && t[i].text == "EXPORT")
        exported = true;
    if (m_proc != m_mainline)
      FailAt(first, "DCL-PROC " + name + " inside procedure " + m_proc->GetName().str());
    FlushCSpec();
    // Subsequent statements belong to the new procedure until END-PROC. Procedures do not nest,
    // which the test above makes sure of.
    BeginProcedure(name, exported, first.line);
    return true;
  }
  if (w == "END-PROC") {
    if (m_proc == m_mainline)
      FailAt(first, "END-PROC without DCL-PROC");
    EndProcedure(first.line);
    return true;
  }
  if (w == "DCL-SUBF" || w == "DCL-PARM")
    FailAt(first, w + " outside a data structure or prototype");
  return false;
}

// ---- calculations -------------------------------------------------------------------------------

namespace {
// Operation codes, with what the reader makes of them.
enum class Op {
  // For operations that need no handling beyond their factors. MakeStatement builds a plain
  // statement node for them that is told apart by its name.
  Generic,
  If,
  Else,
  ElseIf,
  End,
  Do,
  Dow,
  Dou,
  For,
  Select,
  When,
  Other,
  Cas,
  Monitor,
  OnError,
  Begsr,
  Endsr,
  Exsr,
  Tag,
  Goto,
  Leave,
  Iter,
  Leavesr,
  Return,
  Call,
  Callp,
  Plist,
  Klist,
  Parm,
  Kfld,
  Eval,
  Move,
  Add,
  Sub,
  Mult,
  Div,
  Mvr,
  Arith,
  Cat,
  Check,
  Scan,
  Subst,
  Xlate,
  Extrct,
  Lookup,
  Sorta,
  Test,
  Chain,
  Read,
  Write,
  Update,
  Delete,
  Exfmt,
  Post,
  Next,
  Unlock,
  IO,
  AndOr,
  Define,
  Clear
};
struct OpInfo {
  Op op;
  bool fileInF2; // factor 2 names a file or record format, not a field
  bool input;    // the record read brings its fields
};
const std::unordered_map<std::string, OpInfo>& OpTable() {
  // Built once, on first use. Being listed here also has an effect on the tokenizer: IsKeywordWord
  // accepts these words, so an asterisk after one starts a special name.
  static const std::unordered_map<std::string, OpInfo> table = {
      {"IF", {Op::If, false, false}},
      {"ELSE", {Op::Else, false, false}},
      {"ELSEIF", {Op::ElseIf, false, false}},
      {"ENDIF", {Op::End, false, false}},
      {"END", {Op::End, false, false}},
      {"ENDDO", {Op::End, false, false}},
      {"ENDFOR", {Op::End, false, false}},
      {"ENDSL", {Op::End, false, false}},
      {"ENDCS", {Op::End, false, false}},
      {"ENDMON", {Op::End, false, false}},
      {"DO", {Op::Do, false, false}},
      {"DOW", {Op::Dow, false, false}},
      {"DOU", {Op::Dou, false, false}},
      {"FOR", {Op::For, false, false}},
      {"SELECT", {Op::Select, false, false}},
      {"WHEN", {Op::When, false, false}},
      {"OTHER", {Op::Other, false, false}},
      {"CAS", {Op::Cas, false, false}},
      {"MONITOR", {Op::Monitor, false, false}},
      {"ON-ERROR", {Op::OnError, false, false}},
      {"BEGSR", {Op::Begsr, false, false}},
      {"ENDSR", {Op::Endsr, false, false}},
      {"EXSR", {Op::Exsr, false, false}},
      {"TAG", {Op::Tag, false, false}},
      {"GOTO", {Op::Goto, false, false}},
      {"LEAVE", {Op::Leave, false, false}},
      {"ITER", {Op::Iter, false, false}},
      {"LEAVESR", {Op::Leavesr, false, false}},
      {"RETURN", {Op::Return, false, false}},
      {"CALL", {Op::Call, false, false}},
      {"CALLB", {Op::Call, false, false}},
      {"CALLP", {Op::Callp, false, false}},
      {"PLIST", {Op::Plist, false, false}},
      {"KLIST", {Op::Klist, false, false}},
      {"PARM", {Op::Parm, false, false}},
      {"KFLD", {Op::Kfld, false, false}},
      {"EVAL", {Op::Eval, false, false}},
      {"EVALR", {Op::Eval, false, false}},
      {"EVAL-CORR", {Op::Eval, false, false}},
      {"MOVE", {Op::Move, false, false}},
      {"MOVEL", {Op::Move, false, false}},
      {"MOVEA", {Op::Move, false, false}},
      {"ADD", {Op::Add, false, false}},
      {"Z-ADD", {Op::Add, false, false}},
      {"SUB", {Op::Sub, false, false}},
      {"Z-SUB", {Op::Sub, false, false}},
      {"MULT", {Op::Mult, false, false}},
      {"DIV", {Op::Div, false, false}},
      {"MVR", {Op::Mvr, false, false}},
      {"SQRT", {Op::Arith, false, false}},
      {"XFOOT", {Op::Arith, false, false}},
      {"CAT", {Op::Cat, false, false}},
      {"CHECK", {Op::Check, false, false}},
      {"CHECKR", {Op::Check, false, false}},
      {"SCAN", {Op::Scan, false, false}},
      {"SUBST", {Op::Subst, false, false}},
      {"XLATE", {Op::Xlate, false, false}},
      {"EXTRCT", {Op::Extrct, false, false}},
      {"LOOKUP", {Op::Lookup, false, false}},
      {"SORTA", {Op::Sorta, false, false}},
      {"TEST", {Op::Test, false, false}},
      {"CHAIN", {Op::Chain, true, true}},
      {"READ", {Op::Read, true, true}},
      {"READE", {Op::Read, true, true}},
      {"READP", {Op::Read, true, true}},
      {"READPE", {Op::Read, true, true}},
      {"READC", {Op::Read, true, true}},
      {"WRITE", {Op::Write, true, false}},
      {"UPDATE", {Op::Update, true, false}},
      {"DELETE", {Op::Delete, true, false}},
      {"EXFMT", {Op::Exfmt, true, true}},
      {"POST", {Op::Post, true, false}},
      {"NEXT", {Op::Next, true, false}},
      {"UNLOCK", {Op::Unlock, true, false}},
      {"SETLL", {Op::IO, true, false}},
      {"SETGT", {Op::IO, true, false}},
      {"OPEN", {Op::IO, true, false}},
      {"CLOSE", {Op::IO, true, false}},
      {"FEOD", {Op::IO, true, false}},
      {"ACQ", {Op::IO, true, false}},
      {"REL", {Op::IO, true, false}},
      {"FORCE", {Op::IO, true, false}},
      {"EXCEPT", {Op::IO, true, false}},
      {"DEFINE", {Op::Define, false, false}},
      {"CLEAR", {Op::Clear, false, false}},
      {"RESET", {Op::Clear, false, false}},
      {"SETON", {Op::Generic, false, false}},
      {"SETOFF", {Op::Generic, false, false}},
      {"COMP", {Op::Generic, false, false}},
      {"DSPLY", {Op::Generic, false, false}},
      {"TIME", {Op::Generic, false, false}},
      {"IN", {Op::Generic, false, false}},
      {"OUT", {Op::Generic, false, false}},
      {"OCCUR", {Op::Generic, false, false}},
      {"SHTDN", {Op::Generic, false, false}},
      {"DUMP", {Op::Generic, false, false}},
      {"DEALLOC", {Op::Generic, false, false}},
      {"ALLOC", {Op::Generic, false, false}},
      {"REALLOC", {Op::Generic, false, false}},
      {"BITON", {Op::Generic, false, false}},
      {"BITOFF", {Op::Generic, false, false}},
      {"TESTB", {Op::Generic, false, false}},
      {"TESTN", {Op::Generic, false, false}},
      {"TESTZ", {Op::Generic, false, false}},
      {"MHHZO", {Op::Generic, false, false}},
      {"MHLZO", {Op::Generic, false, false}},
      {"MLHZO", {Op::Generic, false, false}},
      {"MLLZO", {Op::Generic, false, false}},
      {"COMMIT", {Op::Generic, false, false}},
      {"ROLBK", {Op::Generic, false, false}},
      {"ADDDUR", {Op::Generic, false, false}},
      {"SUBDUR", {Op::Generic, false, false}},
      {"DEBUG", {Op::Generic, false, false}},
      {"XML-INTO", {Op::Generic, false, false}},
      {"XML-SAX", {Op::Generic, false, false}},
      {"DATA-INTO", {Op::Generic, false, false}},
      {"DATA-GEN", {Op::Generic, false, false}},
      {"SND-MSG", {Op::Generic, false, false}},
      {"ON-EXIT", {Op::Generic, false, false}},
      {"ELSE-IF", {Op::ElseIf, false, false}},
  };
  return table;
}
} // namespace

bool IsKeywordWord(const std::string& w) {
  // The words of the first set are not operation codes on their own but, like those, can be
  // followed by a special name, as in TO *HIVAL.
  static const std::unordered_set<std::string> kWords = {
      "AND",      "OR",     "NOT",    "TO",     "DOWNTO",   "BY",       "DCL-S",
      "DCL-C",    "DCL-DS", "DCL-PR", "DCL-PI", "DCL-F",    "DCL-PROC", "DCL-SUBF",
      "DCL-PARM", "END-DS", "END-PR", "END-PI", "END-PROC", "DSPLY"};
  return kWords.count(w) || OpTable().count(w);
}

namespace {
const char* kCompareSuffixes[] = {"EQ", "NE", "GT", "LT", "GE", "LE"};
// IFEQ, DOWGT, WHENLE, CASNE, ANDEQ, ORGT: the base and the comparison.
bool SplitCompare(const std::string& op, std::string& base, std::string& cmp) {
  // The shortest form is IFEQ with four letters, the longest WHENLE with six. On failure base and
  // cmp are left as they were.
  if (op.size() < 4 || op.size() > 6)
    return false;
  const std::string_view head(op.data(), op.size() - 2), tail(op.data() + op.size() - 2, 2);
  for (const char* b : {"IF", "DOW", "DOU", "WHEN", "CAS", "AND", "OR"})
    if (head == b)
      for (const char* s : kCompareSuffixes)
        if (tail == s) {
          base = b;
          cmp = s;
          return true;
        }
  return false;
}
// Expects one of the six suffixes from SplitCompare. LE needs no test of its own, being the only
// one left.
int CompareCode(const std::string& cmp) {
  if (cmp == "EQ")
    return roEq;
  if (cmp == "NE")
    return roNe;
  if (cmp == "GT")
    return roGt;
  if (cmp == "LT")
    return roLt;
  if (cmp == "GE")
    return roGe;
  return roLe;
}
} // namespace

// The operator gets a token with just file and line, which is all Binary needs for a message.
CExpr* RpgReaderImpl::FixedCompare(const std::string& cmp, CExpr* f1, CExpr* f2) {
  Tok at;
  at.line = m_lineNo;
  at.file = m_file;
  return Binary(CompareCode(cmp), f1, f2, at);
}

CExpr* RpgReaderImpl::IndicatorVar(const std::string& ind, int line, int col) {
  std::string i = Upper(Trim(ind));
  if (i.empty())
    return nullptr;
  // These names are accepted as they are. The patterns below add 01 to 99, H1 to H9, U1 to U9, L1
  // to L9 and the function keys KA to KY without KI and KO.
  static const std::unordered_set<std::string> kNamed = {"LR", "MR", "RT", "OA", "OB", "OC", "OD",
                                                         "OE", "OF", "OG", "OV", "L0", "1P"};
  bool ok =
      (i.size() == 2 && std::isdigit(static_cast<unsigned char>(i[0])) &&
       std::isdigit(static_cast<unsigned char>(i[1])) && i != "00") ||
      kNamed.count(i) ||
      (i.size() == 2 && (i[0] == 'H' || i[0] == 'U' || i[0] == 'L') &&
       std::isdigit(static_cast<unsigned char>(i[1])) && i[1] != '0') ||
      (i.size() == 2 && i[0] == 'K' && i[1] >= 'A' && i[1] <= 'Y' && i[1] != 'O' && i[1] != 'I');
  if (!ok)
    Fail(line, "indicator not understood: " + i);
  Tok t;
  t.kind = Tok::Name;
  // Indicator 01 becomes the variable *IN01, the same name a program writes in an expression, so
  // both end up at one declaration.
  t.text = "*IN" + i;
  t.file = m_file;
  t.line = line;
  t.col = col;
  // NameExpr treats names beginning with *IN as variables and records the position, so an
  // indicator in a column can be found by its model id too.
  return NameExpr(t);
}

void RpgReaderImpl::AddCondInd(const std::string& level, const std::string& ind, int line) {
  std::string l = Upper(Trim(level));
  std::string c = Upper(Trim(ind));
  if (c.empty())
    return;
  // N50 means indicator 50 must be off: the N is split off and the variable is wrapped in a NOT
  // operator.
  bool negated = c[0] == 'N';
  std::string name = negated ? c.substr(1) : c;
  CExpr* v = IndicatorVar(name, line, 10);
  if (negated) {
    Tok at;
    at.line = line;
    v = Binary(roNot, nullptr, v, at);
  }
  if (!m_pendingCond)
    m_pendingCond = new CSequence();
  // The list can only express a conjunction, so an OR turns what is there into one operand. With
  // 01 and 02 waiting, OR 03 leaves a single entry, (01 AND 02) OR 03.
  if (l == "OR" && !m_pendingCond->IsEmpty()) {
    // (everything so far) OR (this one): fold the conjunction into one operand.
    CExpr* all = nullptr;
    Tok at;
    at.line = line;
    for (NodeRef* r = m_pendingCond->GetFirst(); r; r = r->next)
      all =
          all ? Binary(roAnd, all, static_cast<CExpr*>(r->node), at) : static_cast<CExpr*>(r->node);
    m_pendingCond = new CSequence();
    m_pendingCond->AddNext(Binary(roOr, all, v, at));
    return;
  }
  m_pendingCond->AddNext(v);
}

// Gives up ownership of the list, so the conditions apply to the one operation that takes them.
// Null means the operation is unconditional.
CSequence* RpgReaderImpl::TakeCondInds() {
  CSequence* s = m_pendingCond;
  m_pendingCond = nullptr;
  return s;
}

// The innermost open block decides where a statement goes, and outside any block it is the body of
// the current procedure.
CSequence* RpgReaderImpl::CurrentList() {
  if (!m_open.empty())
    return m_open.back().list;
  return m_proc->GetBody();
}

// Puts the statement in its place in the tree and, unless told otherwise, in the flat list
// m_statements. The flat list follows the order of the source, and the second pass goes through it
// to find calls, IFs and RESETs without walking the tree.
void RpgReaderImpl::AddStatement(CrpgStatement* s, bool countable) {
  CSequence* list = CurrentList();
  if (!list)
    Fail(s->GetLine(),
         s->GetName().str() + " inside " + m_open.back().kind +
             (m_open.back().kind == "CAS" ? " (ENDCS expected)" : " before its first branch"));
  list->AddNext(s);
  if (countable)
    m_tree.m_statements.push_back(s);
}

// Picks the node class for an operation but does not add the node to the tree. Operations without
// a class of their own become plain statements, and the name keeps them apart, which is how Finish
// finds PLIST and RESET.
CrpgStatement* RpgReaderImpl::MakeStatement(const std::string& op, const std::string& ext, int line,
                                            int col) {
  CrpgStatement* s = nullptr;
  auto it = OpTable().find(op);
  Op kind = it == OpTable().end() ? Op::Generic : it->second.op;
  switch (kind) {
  case Op::Move:
    s = new CrpgStmtMove(String(op));
    break;
  case Op::Add:
    s = new CrpgStmtAdd(String(op));
    break;
  case Op::Sub:
    s = new CrpgStmtSub(String(op));
    break;
  case Op::Mult:
    s = new CrpgStmtMult(String(op));
    break;
  case Op::Div:
    s = new CrpgStmtDiv(String(op));
    break;
  case Op::Mvr:
    s = new CrpgStmtMvr(String(op));
    break;
  case Op::Arith:
    s = new CrpgStmtArithmetic(String(op));
    break;
  case Op::Cat:
    s = new CrpgStmtCat(String(op));
    break;
  case Op::Check:
    s = new CrpgStmtCheck(String(op));
    break;
  case Op::Scan:
    s = new CrpgStmtScan(String(op));
    break;
  case Op::Subst:
    s = new CrpgStmtSubstr(String(op));
    break;
  case Op::Xlate:
    s = new CrpgStmtXlate(String(op));
    break;
  case Op::Extrct:
    s = new CrpgStmtExtrct(String(op));
    break;
  case Op::Lookup:
    s = new CrpgStmtLookup(String(op));
    break;
  case Op::Sorta:
    s = new CrpgStmtSorta(String(op));
    break;
  case Op::Test:
    s = new CrpgStmtTest(String(op));
    break;
  case Op::Chain:
    s = new CrpgStmtChain(String(op));
    break;
  case Op::Read:
    s = new CrpgStmtRead(String(op));
    break;
  case Op::Write:
    s = new CrpgStmtWrite(String(op));
    break;
  case Op::Update:
    s = new CrpgStmtUpdate(String(op));
    break;
  case Op::Delete:
    s = new CrpgStmtDelete(String(op));
    break;
  case Op::Exfmt:
    s = new CrpgStmtExfmt(String(op));
    break;
  case Op::Post:
    s = new CrpgStmtPost(String(op));
    break;
  case Op::Next:
    s = new CrpgStmtNext(String(op));
    break;
  case Op::Unlock:
    s = new CrpgStmtUnlock(String(op));
    break;
  case Op::IO:
    s = new CrpgStmtIO(String(op));
    break;
  case Op::Call:
  case Op::Callp:
    s = new CrpgStmtCall(String(op));
    break;
  case Op::Exsr:
    s = new CrpgStmtExsr(String(op));
    break;
  case Op::Tag:
    s = new CrpgStmtTag(String(op));
    break;
  case Op::Goto:
    s = new CrpgStmtGoto(String(op));
    break;
  case Op::Leavesr:
    s = new CrpgStmtLeavesr(String(op));
    break;
  case Op::Return:
    s = new CrpgStmtReturn(String(op));
    break;
  default:
    s = new CrpgStatement(String(op));
  }
  s->SetExtenders(String(ext));
  s->SetFileCoordinate({m_file, line, col});
  return s;
}

void RpgReaderImpl::OpenBlock(CrpgBlock* block, CrpgBranch* first) {
  if (m_open.size() >= static_cast<size_t>(kMaxBlockDepth))
    Fail(block->GetLine(), "blocks nested more than 100 deep");
  if (first)
    block->AddBranch(first);
  // The block goes into the statement list before its first branch, so an outer node precedes its
  // parts there.
  AddStatement(block);
  if (first)
    m_tree.m_statements.push_back(first);
  // DOW, DOU and DO share the kind DO, because ENDDO ends any of the three.
  std::string kind = block->IsKindOf(CrpgStmtIf::ClassKind())         ? "IF"
                     : block->IsKindOf(CrpgStmtSelect::ClassKind())   ? "SELECT"
                     : block->IsKindOf(CrpgStmtCasGroup::ClassKind()) ? "CAS"
                     : block->IsKindOf(CrpgStmtMonitor::ClassKind())  ? "MONITOR"
                     : block->IsKindOf(CrpgStmtFor::ClassKind())      ? "FOR"
                                                                      : "DO";
  // SELECT and CAS pass no first branch. Their list stays null until a WHEN or OTHER supplies one.
  m_open.push_back({block, first ? first->GetStatements() : nullptr, kind, block->GetLine()});
}

void RpgReaderImpl::AddBranchToBlock(CrpgStatement* branch, const char* expected, int line) {
  if (m_open.empty() || m_open.back().kind != expected)
    Fail(line, branch->GetName().str() + " without " + expected);
  // The cast holds because the kinds callers ask for, IF, SELECT, MONITOR and CAS, are pushed only
  // for blocks. A subroutine has the kind SR and fails the test above.
  auto* block = static_cast<CrpgBlock*>(m_open.back().stmt);
  block->AddBranch(branch);
  m_tree.m_statements.push_back(branch);
  if (auto* b = RpgAs<CrpgBranch>(branch))
    m_open.back().list = b->GetStatements();
  else if (auto* elseIf = RpgAs<CrpgStmtIf>(branch))
    m_open.back().list = elseIf->GetBody()->GetStatements();
  else
    m_open.back().list = nullptr; // CASxx lines take no statements
}

void RpgReaderImpl::CloseBlock(CrpgStmtEnd* end, const std::string& op, int line) {
  if (m_open.empty() || m_open.back().kind == "SR")
    Fail(line, op + " without an open block");
  Open& top = m_open.back();
  // A specific end must match the kind of the block. The plain END is not in the table and so
  // closes any block except MONITOR, which is refused below, and a subroutine, which only ENDSR
  // ends.
  static const std::unordered_map<std::string, std::string> kEnds = {
      {"ENDIF", "IF"},     {"ENDDO", "DO"},  {"ENDFOR", "FOR"},
      {"ENDSL", "SELECT"}, {"ENDCS", "CAS"}, {"ENDMON", "MONITOR"}};
  auto it = kEnds.find(op);
  if (it != kEnds.end() && it->second != top.kind)
    Fail(line,
         op + " does not end the open " + top.kind + " (line " + std::to_string(top.line) + ")");
  if (op == "END" && top.kind == "MONITOR")
    Fail(line, "END does not end MONITOR (ENDMON expected)");
  auto* block = static_cast<CrpgBlock*>(top.stmt);
  block->SetEnd(end);
  m_tree.m_statements.push_back(end);
  m_open.pop_back();
}

// Subroutines do not nest and cannot start within a block, so the open stack must be empty. The
// entry pushed here then lies below the blocks opened inside the subroutine.
void RpgReaderImpl::BeginSubroutine(CrpgSubroutine* s, int line) {
  if (!m_open.empty())
    Fail(line, "BEGSR inside an open " + m_open.back().kind + " block");
  AddStatement(s);
  m_open.push_back({s, s->GetBody(), "SR", line});
  if (s->GetSubrName() == "*INZSR" && m_proc == m_mainline)
    m_inzsr = s;
}

void RpgReaderImpl::EndSubroutine(CrpgStmtEnd* end, int line) {
  if (m_open.empty())
    Fail(line, "ENDSR without BEGSR");
  // Reports the line of the block that was left open, which is where the missing end belongs.
  if (m_open.back().kind != "SR")
    Fail(m_open.back().line, m_open.back().kind + " block not ended before ENDSR");
  static_cast<CrpgSubroutine*>(m_open.back().stmt)->SetEnd(end);
  m_tree.m_statements.push_back(end);
  m_open.pop_back();
}

namespace {
// The operands of a free-form operation, each a run of tokens: a name or literal, a name with its
// parenthesized arguments, or a parenthesized group.
std::vector<std::pair<size_t, size_t>> SplitOperands(const std::vector<Tok>& t, size_t b,
                                                     size_t e) {
  // Returns index pairs, start included and end excluded. For (K1 : K2) FILE REC these are three
  // runs: the parenthesised group, FILE and REC.
  std::vector<std::pair<size_t, size_t>> out;
  size_t i = b;
  while (i < e) {
    size_t start = i;
    auto skipParens = [&](size_t at) {
      int depth = 0;
      size_t j = at;
      for (; j < e; ++j) {
        if (t[j].kind == Tok::Op && t[j].text == "(")
          ++depth;
        else if (t[j].kind == Tok::Op && t[j].text == ")" && --depth == 0)
          return j + 1;
      }
      // A parenthesis that does not close takes the rest of the tokens. The expression parser
      // reports it later.
      return e;
    };
    if (t[i].kind == Tok::Op && t[i].text == "(") {
      i = skipParens(i);
    } else if (t[i].kind == Tok::Op && (t[i].text == "-" || t[i].text == "+") && i + 1 < e &&
               t[i + 1].kind == Tok::Num) {
      i += 2;
    } else {
      ++i;
      if (i < e && t[start].kind == Tok::Name && t[i].kind == Tok::Op && t[i].text == "(")
        i = skipParens(i);
      else if (i < e && t[start].kind == Tok::Name && t[start].text.rfind("*ALL", 0) == 0 &&
               t[i].kind == Tok::Str)
        ++i;
    }
    out.push_back({start, i});
  }
  return out;
}
} // namespace

// Lets a calculation define its result field on the spot, as fixed-form RPG allows. With length 7
// and decimals 2 the field becomes packed (7, 2), and with blank decimals it is character with
// length 7.
void RpgReaderImpl::DefineResultField(const CalcDraft& c, int line) {
  std::string len = Trim(c.length);
  if (len.empty())
    return;
  std::string name = Upper(Trim(c.result));
  if (name.empty())
    Fail(line, "field length without a result field");
  if (!IsDigits(len) && !(len[0] == '+' || len[0] == '-'))
    Fail(line, "field length not understood: " + len);
  if (len[0] == '+' || len[0] == '-')
    return; // a length relative to a *LIKE DEFINE field
  size_t paren = name.find('(');
  if (paren != std::string::npos || name.find('.') != std::string::npos)
    return; // an element or subfield: defined elsewhere
  DeclDraft d;
  d.to = len;
  d.decimals = Trim(c.decimals);
  d.type = d.decimals.empty() ? "A" : "P";
  d.line = line;
  long bytes = 0;
  CType* type = TypeFromFixed(d, false, bytes);
  auto& names = m_proc == m_mainline ? m_globals : m_locals[m_proc];
  // An earlier definition wins and the length on the line changes nothing. The test looks in the
  // current scope only, so a procedure can define a field that hides a global one.
  if (names.count(name))
    return; // the field is declared already (its attributes must agree; not checked)
  auto* decl = new CrpgDeclare(String(name), rdField, type);
  AddDecl(decl, line, 50);
}

// Builds the tree nodes for one calculation of either form. Comparisons such as IFEQ come first,
// then operations that open, split or close blocks, each returning when done; the rest get a node
// from MakeStatement and fill in their parts. The conditioning indicators gathered so far go to
// the statement through finish.
void RpgReaderImpl::Calc(const CalcDraft& c) {
  std::string opFull = Upper(Trim(c.opcode));
  if (opFull.empty()) {
    // A line of conditioning indicators (AN, OR) for the operation that follows.
    if (!Trim(c.cond).empty())
      AddCondInd(c.level, c.cond, c.line);
    else if (!Trim(c.factor1).empty() || !Trim(c.factor2).empty() || !Trim(c.result).empty())
      Fail(c.line, "operation code missing");
    return;
  }
  std::string ext;
  std::string op = opFull;
  size_t paren = opFull.find('(');
  if (paren != std::string::npos) {
    size_t close = opFull.find(')', paren);
    if (close == std::string::npos)
      Fail(c.line, "operation extender not closed: " + opFull);
    // The extender is cut out of the code: CHAIN(N) gives the operation CHAIN and the extender N.
    // The table knows operations without extenders only.
    ext = opFull.substr(paren + 1, close - paren - 1);
    op = Trim(opFull.substr(0, paren));
  }
  std::string lvl = Upper(Trim(c.level));
  if (!Trim(c.cond).empty())
    AddCondInd(lvl == "OR" ? "" : lvl, c.cond, c.line);
  std::string base, cmp;
  const bool compare = SplitCompare(op, base, cmp);
  if (!compare && !OpTable().count(op))
    Fail(c.line, "operation code " + op + " not supported");
  std::vector<Tok> toks;
  // A free-form statement brings its tokens along, which keeps their own lines and columns. A
  // fixed-form extended factor 2 is split here instead, starting at column 36.
  if (c.isExtended && m_preToks) {
    toks = *m_preToks;
  } else if (c.isExtended) {
    const int saved = m_lineNo;
    m_lineNo = c.line;
    bool open = false;
    Tokenize(c.extended, 36, toks, &open);
    if (open)
      Fail(c.line, "quoted text not closed");
    m_lineNo = saved;
  }
  // Operands of the fixed columns.
  auto factor = [&](const std::string& text, int col) { return ParseFactor(text, col); };
  // Extends the condition of the statement before it and makes no statement of its own. The old
  // condition becomes the left side, so IFEQ, ANDEQ, OREQ groups as (a AND b) OR c.
  if (compare && (base == "AND" || base == "OR")) {
    if (!m_lastCondStmt)
      Fail(c.line, op + " without IFxx, DOWxx, DOUxx or WHENxx before it");
    CrpgBranch* br = nullptr;
    // An IF or a loop keeps its condition in its first branch, whereas a WHEN is a branch itself.
    if (auto* block = RpgAs<CrpgBlock>(m_lastCondStmt))
      br = block->GetBody();
    else
      br = RpgAs<CrpgBranch>(m_lastCondStmt);
    if (!br)
      Fail(c.line, op + " does not follow a condition");
    CExpr* more = FixedCompare(cmp, factor(c.factor1, 12), factor(c.factor2, 36));
    Tok at;
    at.line = c.line;
    CExpr* old = br->GetCondition();
    br->SetPart("COND", Binary(base == "AND" ? roAnd : roOr, old, more, at));
    return;
  }
  // Taken once, before any node is built, so that whichever path follows attaches the same list
  // and none is left for the next operation.
  CSequence* condInds = TakeCondInds();
  auto finish = [&](CrpgStatement* s) {
    s->SetCondInds(condInds);
    // Columns 7 and 8 hold a control level such as L1 or LR, but also AN, OR and SR, which are not
    // indicators and must not reach IndicatorVar.
    if (!Trim(c.level).empty() && lvl != "AN" && lvl != "OR" && lvl != "SR")
      s->SetCli(IndicatorVar(lvl == "LR" ? "LR" : lvl, c.line, 7));
    // The three resulting indicators stand in columns 71, 73 and 75. Blank columns give null.
    s->SetHi(IndicatorVar(c.hi, c.line, 71));
    s->SetLo(IndicatorVar(c.lo, c.line, 73));
    s->SetEq(IndicatorVar(c.eq, c.line, 75));
  };
  if (compare || (c.isExtended &&
                  (op == "IF" || op == "DOW" || op == "DOU" || op == "WHEN" || op == "ELSEIF"))) {
    CExpr* cond = compare ? FixedCompare(cmp, factor(c.factor1, 12), factor(c.factor2, 36))
                          : ParseWhole(toks, 0, toks.size(), toks.empty() ? Tok() : toks[0]);
    if (!compare && toks.empty())
      Fail(c.line, op + " needs a condition");
    std::string b = compare ? base : op;
    CrpgStatement* s = nullptr;
    if (b == "IF" || b == "ELSEIF") {
      // An IF is a block whose first branch, named THEN, holds the condition. ELSE and ELSEIF are
      // added to the same block as further branches.
      auto* blk = new CrpgStmtIf(String(op));
      s = blk;
      auto* then = new CrpgBranch(String("THEN"));
      then->SetCondition(cond);
      then->SetFileCoordinate({m_file, c.line, c.col});
      s->SetFileCoordinate({m_file, c.line, c.col});
      s->SetLine(c.line);
      finish(s);
      blk->AddBranch(then);
      if (b == "ELSEIF") {
        AddBranchToBlock(blk, "IF", c.line);
      } else {
        // Does for IF what OpenBlock does for other blocks: list the block and its branch, check
        // the depth and the place, add the block and push it. A change to one of the two has to be
        // made in the other as well.
        m_tree.m_statements.push_back(blk);
        m_tree.m_statements.push_back(then);
        if (m_open.size() >= static_cast<size_t>(kMaxBlockDepth))
          Fail(c.line, "blocks nested more than 100 deep");
        if (!CurrentList())
          Fail(c.line, op + " inside " + m_open.back().kind + " before its first branch");
        CurrentList()->AddNext(blk);
        m_open.push_back({blk, then->GetStatements(), "IF", c.line});
      }
      m_lastCondStmt = blk;
      return;
    }
    if (b == "DOW" || b == "DOU") {
      CrpgBlock* blk = b == "DOW" ? static_cast<CrpgBlock*>(new CrpgStmtDow(String(op)))
                                  : static_cast<CrpgBlock*>(new CrpgStmtDou(String(op)));
      blk->SetFileCoordinate({m_file, c.line, c.col});
      finish(blk);
      // The loop test is a branch of its own class. OpenBlock hangs it under the loop, and it
      // takes the statements of the loop body.
      auto* test = new CrpgLoopBranch(String(b));
      test->SetCondition(cond);
      test->SetFileCoordinate({m_file, c.line, c.col});
      OpenBlock(blk, test);
      m_lastCondStmt = blk;
      return;
    }
    if (b == "WHEN") {
      auto* when = new CrpgBranch(String(op));
      when->SetCondition(cond);
      when->SetFileCoordinate({m_file, c.line, c.col});
      finish(when);
      AddBranchToBlock(when, "SELECT", c.line);
      m_lastCondStmt = when;
      return;
    }
    if (b == "CAS") {
      auto* cas = new CrpgStmtCas(String(op));
      cas->SetFileCoordinate({m_file, c.line, c.col});
      finish(cas);
      cas->SetFactor1(factor(c.factor1, 12));
      cas->SetFactor2(factor(c.factor2, 36));
      cas->SetLabel(new CrpgLabel(String(Upper(Trim(c.result)))));
      // CAS lines have no opening operation. The first one opens a group of its own making, the
      // next ones join it, and ENDCS closes it.
      if (m_open.empty() || m_open.back().kind != "CAS") {
        auto* group = new CrpgStmtCasGroup("CASGROUP");
        group->SetFileCoordinate({m_file, c.line, c.col});
        OpenBlock(group, nullptr);
      }
      AddBranchToBlock(cas, "CAS", c.line);
      return;
    }
  }
  m_lastCondStmt = nullptr;
  // The lookup cannot fail: a code missing from the table was refused above unless it was a
  // comparison, and the comparisons have all returned by now.
  const OpInfo info = OpTable().at(op);
  CrpgStatement* s = nullptr;
  switch (info.op) {
  // Without a comparison there are no factors to compare, only the subroutine named in the result
  // column. The group is opened here too, in case this is its only line.
  case Op::Cas: { // CAS without a comparison: always taken
    auto* cas = new CrpgStmtCas(String(op));
    cas->SetFileCoordinate({m_file, c.line, c.col});
    finish(cas);
    cas->SetLabel(new CrpgLabel(String(Upper(Trim(c.result)))));
    if (m_open.empty() || m_open.back().kind != "CAS") {
      auto* group = new CrpgStmtCasGroup("CASGROUP");
      group->SetFileCoordinate({m_file, c.line, c.col});
      OpenBlock(group, nullptr);
    }
    AddBranchToBlock(cas, "CAS", c.line);
    return;
  }
  case Op::Else: {
    auto* br = new CrpgBranch("ELSE");
    br->SetFileCoordinate({m_file, c.line, c.col});
    finish(br);
    AddBranchToBlock(br, "IF", c.line);
    return;
  }
  case Op::Other: {
    auto* br = new CrpgBranch("OTHER");
    br->SetFileCoordinate({m_file, c.line, c.col});
    finish(br);
    AddBranchToBlock(br, "SELECT", c.line);
    return;
  }
  case Op::OnError: {
    auto* br = new CrpgStmtOnError("ON-ERROR");
    br->SetFileCoordinate({m_file, c.line, c.col});
    finish(br);
    // The status codes or words after ON-ERROR are kept as one expression. Without any, factor 2
    // stays unset.
    if (!toks.empty())
      br->SetFactor2(ParseWhole(toks, 0, toks.size(), toks[0]));
    AddBranchToBlock(br, "MONITOR", c.line);
    return;
  }
  case Op::End: {
    auto* end = new CrpgStmtEnd(String(op));
    end->SetFileCoordinate({m_file, c.line, c.col});
    finish(end);
    // The step of a DO stands on its end line, so it is stored in the end node and not in the
    // loop.
    if (!Trim(c.factor2).empty())
      end->SetFactor2(factor(c.factor2, 36)); // the increment of a DO
    CloseBlock(end, op, c.line);
    return;
  }
  case Op::Select: {
    auto* blk = new CrpgStmtSelect(String(op));
    blk->SetFileCoordinate({m_file, c.line, c.col});
    finish(blk);
    OpenBlock(blk, nullptr);
    // Until a WHEN or OTHER arrives there is no branch to take statements, and AddStatement
    // reports one placed there.
    m_open.back().list = nullptr;
    return;
  }
  case Op::Monitor: {
    auto* blk = new CrpgStmtMonitor(String(op));
    blk->SetFileCoordinate({m_file, c.line, c.col});
    finish(blk);
    // The statements watched by MONITOR form the first branch, and each ON-ERROR adds another.
    auto* body = new CrpgBranch("MONITOR");
    body->SetFileCoordinate({m_file, c.line, c.col});
    OpenBlock(blk, body);
    return;
  }
  case Op::Do:
  case Op::For: {
    CrpgBlock* blk = info.op == Op::Do ? static_cast<CrpgBlock*>(new CrpgStmtDo(String(op)))
                                       : static_cast<CrpgBlock*>(new CrpgStmtFor(String(op)));
    blk->SetFileCoordinate({m_file, c.line, c.col});
    finish(blk);
    auto* test = new CrpgLoopBranch(String(op));
    test->SetFileCoordinate({m_file, c.line, c.col});
    if (info.op == Op::Do) {
      // Factor 1 is the start, factor 2 the limit and the result field the index of a DO. The
      // index may be defined on this line by its length.
      blk->SetFactor1(factor(c.factor1, 12));
      blk->SetFactor2(factor(c.factor2, 36));
      blk->SetResult(factor(c.result, 50));
      DefineResultField(c, c.line);
    } else {
      // FOR index [= start] TO|DOWNTO limit [BY step]
      if (toks.empty() || toks[0].kind != Tok::Name)
        Fail(c.line, "FOR needs an index variable");
      // The size of the token list stands for not present. For I = 1 TO 10 BY 2 the tokens give eq
      // = 1, to = 3 and by = 5, so the index is token 0, the start token 2, the limit token 4 and
      // the step token 6.
      size_t to = toks.size(), by = toks.size(), eq = toks.size();
      for (size_t i = 1; i < toks.size(); ++i) {
        if (toks[i].kind == Tok::Op && toks[i].text == "=" && eq == toks.size())
          eq = i;
        if (toks[i].kind == Tok::Name && (toks[i].text == "TO" || toks[i].text == "DOWNTO"))
          to = i;
        if (toks[i].kind == Tok::Name && toks[i].text == "BY")
          by = i;
      }
      size_t idxEnd = std::min({eq, to, by});
      blk->SetResult(ParseWhole(toks, 0, idxEnd, toks[0]));
      if (eq < toks.size())
        test->SetFrom(ParseWhole(toks, eq + 1, std::min(to, by), toks[eq]));
      if (to < toks.size()) {
        // TO and BY may come in either order: each part ends at the other word if that follows,
        // otherwise at the end of the statement.
        test->SetTo(ParseWhole(toks, to + 1, by > to ? by : toks.size(), toks[to]));
        if (toks[to].text == "DOWNTO")
          test->SetName("DOWNTO");
      }
      if (by < toks.size())
        test->SetBy(ParseWhole(toks, by + 1, to > by ? to : toks.size(), toks[by]));
    }
    OpenBlock(blk, test);
    return;
  }
  case Op::Begsr: {
    auto* sr = new CrpgSubroutine("BEGSR");
    sr->SetFileCoordinate({m_file, c.line, c.col});
    // The name is compared as upper-case text. It is no variable, so it is not parsed as an
    // expression and the name linking of the second pass leaves it alone.
    std::string name = Upper(Trim(c.isExtended ? (toks.empty() ? "" : toks[0].text) : c.factor1));
    if (name.empty())
      Fail(c.line, "BEGSR needs a subroutine name");
    sr->SetSubrName(String(name));
    finish(sr);
    BeginSubroutine(sr, c.line);
    return;
  }
  case Op::Endsr: {
    auto* end = new CrpgStmtEnd("ENDSR");
    end->SetFileCoordinate({m_file, c.line, c.col});
    finish(end);
    std::string label = Upper(Trim(c.factor1));
    // In RPG a label on ENDSR can be the target of a GOTO, so it is stored as a label part, like
    // the one of a TAG.
    if (!label.empty())
      end->SetPart("LABEL", new CrpgLabel(String(label)));
    if (!Trim(c.factor2).empty())
      end->SetFactor2(factor(c.factor2, 36)); // the return point of *PSSR
    EndSubroutine(end, c.line);
    return;
  }
  default:
    break;
  }
  s = MakeStatement(op, ext, c.line, c.col);
  finish(s);
  switch (info.op) {
  case Op::Exsr:
  case Op::Goto: {
    std::string name = Upper(Trim(c.isExtended ? (toks.empty() ? "" : toks[0].text) : c.factor2));
    if (name.empty())
      Fail(c.line, op + " needs a name in factor 2");
    // Only the name is stored. LinkJumps fills in the target later, because the TAG or subroutine
    // may stand further down.
    if (info.op == Op::Goto)
      static_cast<CrpgStmtGoto*>(s)->SetTag(new CrpgLabel(String(name)));
    else
      s->SetPart("LABEL", new CrpgLabel(String(name)));
    AddStatement(s);
    return;
  }
  case Op::Tag: {
    std::string name = Upper(Trim(c.factor1));
    if (name.empty())
      Fail(c.line, "TAG needs a label in factor 1");
    static_cast<CrpgStmtTag*>(s)->SetLabel(new CrpgLabel(String(name)));
    AddStatement(s);
    return;
  }
  case Op::Return:
    if (!toks.empty())
      static_cast<CrpgStmtReturn*>(s)->SetReturn(ParseWhole(toks, 0, toks.size(), toks[0]));
    AddStatement(s);
    return;
  case Op::Eval: {
    // Searches the first assignment operator outside parentheses. Later ones belong to the value:
    // in OK = A = B the target is OK and the value is the comparison A = B.
    size_t eq = toks.size();
    int depth = 0;
    static const std::pair<const char*, int> kAssign[] = {{"=", 0},  {"+=", 1}, {"-=", 2},
                                                          {"*=", 3}, {"/=", 4}, {"**=", 5}};
    int oper = 0;
    for (size_t i = 0; i < toks.size() && eq == toks.size(); ++i) {
      if (toks[i].kind == Tok::Op && toks[i].text == "(")
        ++depth;
      else if (toks[i].kind == Tok::Op && toks[i].text == ")")
        --depth;
      else if (depth == 0 && toks[i].kind == Tok::Op)
        for (const auto& [a, code] : kAssign)
          if (toks[i].text == a) {
            eq = i;
            oper = code;
          }
    }
    if (eq == 0 || eq >= toks.size())
      Fail(c.line, op + " needs a target and '=' and a value");
    CExpr* lhs = ParseWhole(toks, 0, eq, toks[0]);
    CExpr* rhs = ParseWhole(toks, eq + 1, toks.size(), toks[eq]);
    // Besides variables, a built-in function may stand on the left, as %SUBST does when part of a
    // field is assigned.
    if (!RpgAs<CrpgVar>(lhs) && !RpgAs<CrpgFunc>(lhs))
      Fail(c.line, "the target of " + op + " is not a variable");
    // The node from MakeStatement served only to collect the common parts and is replaced here.
    // Resulting indicators are not copied, as an extended operation has no columns for them.
    auto* ev = new CrpgStmtEval(String(op), oper, lhs, rhs);
    ev->SetExtenders(String(ext));
    ev->SetFileCoordinate(s->GetFileCoordinate());
    ev->SetCondInds(s->GetCondInds());
    ev->SetCli(s->GetCli());
    AddStatement(ev);
    return;
  }
  case Op::Callp: {
    auto* call = static_cast<CrpgStmtCall*>(s);
    if (toks.empty() || toks[0].kind != Tok::Name)
      Fail(c.line, "CALLP needs a prototype name");
    // The name is held as a constant without a type, so ResolveTree does not look for a variable
    // of that name. Finish finds the prototype or procedure by this text.
    auto* target = new CrpgConst(String(toks[0].text), rctFigurative);
    target->SetExprType(nullptr);
    call->SetProcedure(target);
    size_t p = 1;
    if (p < toks.size() && toks[p].kind == Tok::Op && toks[p].text == "(") {
      ++p;
      CSequence* args = ParseArgs(toks, p, toks.size(), 0);
      for (NodeRef* r = args->GetFirst(); r; r = r->next)
        call->GetParameters()->AddNext(r->node);
    }
    // A call without parentheses leaves p at 1, and with them p is behind the closing one. Tokens
    // beyond that are not part of a call.
    if (p != toks.size())
      Fail(c.line, "unexpected '" + toks[p].text + "' after the CALLP arguments");
    AddStatement(call);
    return;
  }
  case Op::Call: {
    auto* call = static_cast<CrpgStmtCall*>(s);
    // A literal names the program directly, while a variable holds its name at run time.
    // MakeDecisions treats only the second case as a decision.
    CExpr* target = factor(c.factor2, 36);
    if (!target)
      Fail(c.line, op + " needs a program in factor 2");
    call->SetProcedure(target);
    if (!Trim(c.result).empty()) {
      auto* plist = new CrpgConst(String(Upper(Trim(c.result))), rctFigurative);
      plist->SetExprType(nullptr);
      // The parameter list may be defined after the call, so its name is stored and looked up in
      // Finish.
      call->SetPart("PLIST", plist);
    }
    AddStatement(call);
    // PARM lines that follow join this call.
    m_lastCallOrList = call;
    return;
  }
  case Op::Plist:
  case Op::Klist: {
    std::string name = Upper(Trim(c.factor1));
    if (name.empty())
      Fail(c.line, op + " needs a name in factor 1");
    auto* n = new CrpgConst(String(name), rctFigurative);
    n->SetExprType(nullptr);
    s->SetFactor1(n);
    s->SetPart("PARMS", new CSequence());
    AddStatement(s);
    m_lastCallOrList = s;
    // The list named *ENTRY holds the program's own parameters. Finish marks its fields as set
    // from outside.
    if (info.op == Op::Plist && name == "*ENTRY")
      m_entryPlists.push_back(s);
    return;
  }
  case Op::Parm:
  case Op::Kfld: {
    if (!m_lastCallOrList)
      Fail(c.line, op + " without a CALL, PLIST or KLIST before it");
    // A PARM may define its field by a length, so that is done before the result is parsed.
    DefineResultField(c, c.line);
    s->SetFactor1(factor(c.factor1, 12));
    s->SetFactor2(factor(c.factor2, 36));
    s->SetResult(factor(c.result, 50));
    if (!s->GetResult())
      Fail(c.line, op + " needs a result field");
    // The parameter goes into the list of its call or PLIST and not into the current block, but it
    // is still counted among the statements.
    m_lastCallOrList->GetParms()->AddNext(s);
    m_tree.m_statements.push_back(s);
    return;
  }
  case Op::Define: {
    std::string kind = Upper(Trim(c.factor1));
    std::string like = Upper(Trim(c.factor2));
    std::string name = Upper(Trim(c.result));
    if (kind == "*LIKE" && !name.empty()) {
      // *LIKE DEFINE becomes a field with a LIKE keyword. LayOut then gives it its type in the
      // same way as a LIKE on a definition line, when the model field is known.
      auto* decl = new CrpgDeclare(String(name), rdField, nullptr);
      auto* kw = new CrpgKeyword("LIKE");
      auto* v = new CrpgVar(String(like));
      v->SetLine(c.line);
      kw->AddArg(v);
      decl->AddKeyword(kw);
      AddDecl(decl, c.line, 50);
    } else if (kind == "*DTAARA" && !name.empty()) {
      auto& names = m_proc == m_mainline ? m_globals : m_locals[m_proc];
      // The data area field is declared only if nothing has done so before. Without a length it
      // gets one character.
      if (!names.count(name)) {
        DeclDraft d;
        d.to = Trim(c.length).empty() ? "1" : Trim(c.length);
        d.decimals = Trim(c.decimals);
        d.type = d.decimals.empty() ? "A" : "P";
        d.line = c.line;
        long bytes = 0;
        AddDecl(new CrpgDeclare(String(name), rdField, TypeFromFixed(d, false, bytes)), c.line, 50);
      }
    }
    auto* f2 = new CrpgConst(String(like), rctFigurative);
    f2->SetExprType(nullptr);
    s->SetFactor1(factor(c.factor1, 12));
    s->SetFactor2(f2);
    AddStatement(s);
    return;
  }
  default:
    break;
  }
  // The remaining operations: factor 1, factor 2 (with ":n" parts), result field.
  DefineResultField(c, c.line);
  std::string f2 = c.isExtended ? c.extended : c.factor2;
  std::string f2b;
  // These operations can carry a second value behind a colon. NAME:3 splits into NAME and 3.
  // Colons inside quotes are data and do not split.
  if (info.op == Op::Cat || info.op == Op::Check || info.op == Op::Scan || info.op == Op::Subst ||
      info.op == Op::Xlate) {
    bool quote = false;
    for (size_t i = 0; i < f2.size(); ++i) {
      if (f2[i] == '\'')
        quote = !quote;
      else if (!quote && f2[i] == ':') {
        f2b = f2.substr(i + 1);
        f2 = f2.substr(0, i);
        break;
      }
    }
  }
  std::string f1 = c.factor1, f1b;
  // Factor 1 is split by the same rule for the operations that can carry two values there. The
  // second part is kept below as a variable the statement reads.
  if (info.op == Op::Xlate || info.op == Op::Scan || info.op == Op::Subst) {
    bool quote = false;
    for (size_t i = 0; i < f1.size(); ++i) {
      if (f1[i] == '\'')
        quote = !quote;
      else if (!quote && f1[i] == ':') {
        f1b = f1.substr(i + 1);
        f1 = f1.substr(0, i);
        break;
      }
    }
  }
  const std::string f1u = Upper(Trim(f1));
  if (info.op == Op::Move && !f1u.empty() && f1u[0] == '*') {
    // A word such as *ISO in factor 1 of a MOVE is a date format and no operand, so it is kept as
    // an untyped constant.
    auto* fmt = new CrpgConst(String(f1u), rctFigurative);
    fmt->SetExprType(nullptr);
    s->SetFactor1(fmt); // a date format
  } else if ((info.op == Op::Clear) && !f1u.empty()) {
    auto* k = new CrpgConst(String(f1u), rctFigurative);
    k->SetExprType(nullptr);
    s->SetFactor1(k);
  } else {
    s->SetFactor1(factor(f1, 12));
  }
  if (info.fileInF2) {
    std::string name = Upper(Trim(f2));
    // File and record format names are not fields. Kept as constants they pass the name linking,
    // where a variable of that name could be refused as undeclared.
    if (!name.empty()) {
      auto* file = new CrpgConst(String(name), rctFigurative);
      file->SetExprType(nullptr);
      s->SetFactor2(file);
      if (info.input)
        s->SetPart("FILE", new CrpgLabel(String(name)));
    }
  } else if (info.op == Op::Clear && !Trim(f2).empty()) {
    auto* k = new CrpgConst(String(Upper(Trim(f2))), rctFigurative);
    k->SetExprType(nullptr);
    s->SetFactor2(k);
  } else if (info.op == Op::Generic &&
             (op == "IN" || op == "OUT" || op == "DSPLY" || op == "TIME" || op == "DUMP") &&
             !Trim(f2).empty() && Upper(Trim(f2))[0] == '*') {
    auto* k = new CrpgConst(String(Upper(Trim(f2))), rctFigurative);
    k->SetExprType(nullptr);
    s->SetFactor2(k);
  } else {
    s->SetFactor2(c.isExtended
                      ? (toks.empty() ? nullptr : ParseWhole(toks, 0, toks.size(), toks[0]))
                      : factor(f2, 36));
  }
  s->SetResult(factor(c.result, 50));
  CExpr* part2 = factor(f2b, 36);
  // The part behind the colon is the number of blanks for CAT and the start position for the other
  // string operations.
  if (auto* cat = RpgAs<CrpgStmtCat>(s))
    cat->SetBlanks(part2);
  else if (auto* so = RpgAs<CrpgStmtStringOp>(s))
    so->SetStart(part2);
  if (CExpr* extra = factor(f1b, 12)) {
    auto* used = new CSequence();
    used->AddNext(extra);
    s->SetRUsedVars(used);
  }
  if (auto* div = RpgAs<CrpgStmtDiv>(s)) {
    m_lastDiv = div;
    if (!div->GetFactor1())
      m_divsWithoutFactor1.push_back(div);
  } else if (auto* mvr = RpgAs<CrpgStmtMvr>(s)) {
    if (!m_lastDiv)
      Fail(c.line, "MVR without a DIV before it");
    // MVR takes the remainder of the DIV before it, so the two are linked here. The link is then
    // cleared, as the remainder can be moved once.
    mvr->SetDiv(m_lastDiv);
    m_lastDiv = nullptr;
  } else {
    m_lastDiv = nullptr;
  }
  if (info.input)
    m_inputOps.push_back(s);
  AddStatement(s);
}

void RpgReaderImpl::FlushCSpec() {
  if (!m_hasC)
    return;
  m_hasC = false;
  CalcDraft c = m_c;
  m_c = CalcDraft();
  // The calculation is processed after a later line has been read, so its own line is set for the
  // duration of the call.
  const int saved = m_lineNo;
  m_lineNo = c.line;
  Calc(c);
  m_lineNo = saved;
}

void RpgReaderImpl::CSpec(const std::string& line) {
  // RPG III layout: the operation code stands in columns 28-32 (RPG IV: 26-35).
  std::string op4 = Upper(TCol(line, 26, 35));
  // Older RPG III source has its operation code in columns 28 to 32. Both readings are taken, and
  // only if the RPG IV columns make no sense while the older ones do is the member refused.
  std::string op3 = Upper(TCol(line, 28, 32));
  auto known = [](const std::string& op) {
    std::string o = op.substr(0, op.find('('));
    std::string b, c;
    return OpTable().count(o) || SplitCompare(o, b, c);
  };
  std::string opBase = op4.substr(0, op4.find('('));
  // An extended operation goes on while the operation code and columns 7 to 25 are blank. The text
  // is added with a blank between, so words do not merge.
  if (m_hasC && m_c.isExtended && op4.empty() && TCol(line, 7, 25).empty()) {
    // A continuation of the extended factor 2.
    m_c.extended += " " + Col(line, 36, 80);
    return;
  }
  FlushCSpec();
  if (!op4.empty() && !known(op4) && !op3.empty() && known(op3))
    Fail(m_lineNo, "RPG III source: the operation code " + op3 +
                       " stands in columns 28-32 (convert the member to RPG IV)");
  CalcDraft c;
  c.line = m_lineNo;
  c.level = TCol(line, 7, 8);
  c.cond = TCol(line, 9, 11);
  c.factor1 = Col(line, 12, 25);
  c.opcode = op4;
  static const std::unordered_set<std::string> kExtended = {
      "EVAL",    "EVALR",   "EVAL-CORR", "IF",       "ELSEIF", "DOW",   "DOU",      "WHEN",
      "CALLP",   "RETURN",  "FOR",       "ON-ERROR", "SORTA",  "DSPLY", "XML-INTO", "DATA-INTO",
      "SND-MSG", "XML-SAX", "DATA-GEN",  "DEALLOC",  "TEST",   "CLEAR", "RESET",    "CHAIN",
      "READE",   "READPE",  "SETLL",     "SETGT",    "DELETE"};
  // Those that also have a fixed form take the extended factor 2 only when factor 1, the result
  // and the indicators are blank and factor 2 runs past column 49.
  static const std::unordered_set<std::string> kBoth = {
      "RETURN", "SORTA", "DSPLY",  "DEALLOC", "TEST",  "CLEAR", "RESET",
      "CHAIN",  "READE", "READPE", "SETLL",   "SETGT", "DELETE"};
  // Operations outside kBoth use the extended factor 2 whenever they are in the first set. Of
  // those in both sets only RETURN can turn out extended, when columns 50 to 76 are blank and an
  // expression is present. The others are read by their fixed columns.
  bool extended = kExtended.count(opBase) != 0;
  if (extended && kBoth.count(opBase))
    extended =
        opBase == "RETURN" ? TCol(line, 50, 76).empty() && !TCol(line, 36, 80).empty() : false;
  c.isExtended = extended;
  if (extended) {
    c.extended = Col(line, 36, 80);
  } else {
    c.factor2 = Col(line, 36, 49);
    c.result = Col(line, 50, 63);
    c.length = Col(line, 64, 68);
    c.decimals = Col(line, 69, 70);
    c.hi = Col(line, 71, 72);
    c.lo = Col(line, 73, 74);
    c.eq = Col(line, 75, 76);
  }
  // Held back until the next line shows whether it continues this one. FlushCSpec then processes
  // it.
  m_c = c;
  m_hasC = true;
}

// Maps a free-form calculation to a draft for Calc. Known operations either pass their tokens on
// whole or have their operands sorted into factor 1, factor 2 and result. What remains must be an
// assignment, treated as EVAL, or a procedure call, treated as CALLP.
void RpgReaderImpl::FreeCalc(std::vector<Tok>& t) {
  const Tok& first = t[0];
  if (first.kind != Tok::Name)
    FailAt(first, "statement not understood: starts with '" + first.text + "'");
  std::string w = first.text;
  size_t p = 1;
  std::string ext;
  // Takes READ(E) as an operation with an extender when the parentheses hold up to four letters.
  // An assignment operator behind them means an array element instead, as in TEST(I) = 1.
  if (OpTable().count(w) && t.size() >= 4 && t[1].kind == Tok::Op && t[1].text == "(" &&
      t[2].kind == Tok::Name && t[3].kind == Tok::Op && t[3].text == ")" &&
      std::all_of(t[2].text.begin(), t[2].text.end(), [](char ch) { return std::isalpha(ch); }) &&
      t[2].text.size() <= 4 &&
      !(t.size() > 4 && t[4].kind == Tok::Op &&
        (t[4].text == "=" || (t[4].text.size() == 2 && t[4].text[1] == '=')))) {
    ext = t[2].text;
    p = 4;
  }
  const bool assignsToIt =
      p < t.size() && t[p].kind == Tok::Op &&
      (t[p].text == "=" || t[p].text == "+=" || t[p].text == "-=" || t[p].text == "*=" ||
       t[p].text == "/=" || t[p].text == "**=" || t[p].text == "(" || t[p].text == ".");
  CalcDraft c;
  c.line = first.line;
  c.col = first.col;
  c.opcode = ext.empty() ? w : w + "(" + ext + ")";
  // The operands without the operation code and its extender. For an assignment or a call the full
  // list t is used instead.
  std::vector<Tok> rest(t.begin() + static_cast<long>(std::min(p, t.size())), t.end());
  // Writes a run of tokens back as source text, since Calc takes factors as text and splits them
  // again. Quotes within a literal are doubled and the type letter is put back, so that the second
  // reading gives the same value.
  auto text = [&](size_t b, size_t e) {
    std::string s;
    for (size_t i = b; i < e; ++i)
      s += (i > b ? " " : "") + (rest[i].kind == Tok::Str
                                     ? std::string(rest[i].prefix ? 1 : 0, rest[i].prefix) + "'" +
                                           [&] {
                                             std::string q;
                                             for (char ch : rest[i].text)
                                               q += ch == '\'' ? std::string("''")
                                                               : std::string(1, ch);
                                             return q;
                                           }() +
                                           "'"
                                     : rest[i].text);
    return s;
  };
  static const std::unordered_set<std::string> kExtended = {
      "EVAL",     "EVALR",     "EVAL-CORR", "IF",      "ELSEIF",  "DOW",
      "DOU",      "WHEN",      "CALLP",     "RETURN",  "FOR",     "ON-ERROR",
      "XML-INTO", "DATA-INTO", "SND-MSG",   "XML-SAX", "DATA-GEN"};
  // Operation codes are not reserved words. A statement such as TEST = 1 assigns to a field named
  // TEST, so it skips this branch and is handled as an assignment below.
  if (OpTable().count(w) &&
      !(assignsToIt && !kExtended.count(w) && ext.empty() && t[p].text != "(")) {
    if (kExtended.count(w)) {
      c.isExtended = true;
      // The tokens are handed over as they are, so lines, columns and spelling are not lost by
      // writing them out and reading them again.
      m_preToks = &rest;
      Calc(c);
      m_preToks = nullptr;
      return;
    }
    auto ops = SplitOperands(rest, 0, rest.size());
    auto operand = [&](size_t i) {
      if (i >= ops.size())
        return std::string();
      std::string s = text(ops[i].first, ops[i].second);
      if (!s.empty() && s[0] == '(')
        s = "%KEYLIST" + s; // a key list (k1 : k2)
      return s;
    };
    const Op kind = OpTable().at(w).op;
    switch (kind) {
    case Op::Begsr:
    case Op::Endsr:
    case Op::Tag:
      c.factor1 = operand(0);
      break;
    case Op::Exsr:
    case Op::Goto:
      c.factor2 = operand(0);
      break;
    case Op::Chain:
    case Op::IO:
    case Op::Read:
    case Op::Delete:
      // These take the file first and an optional result structure after it. The others, CHAIN,
      // SETLL or READE for instance, have the search key first. DELETE can be either, and a single
      // operand means the file.
      if (w == "READ" || w == "READP" || w == "READC" || w == "OPEN" || w == "CLOSE" ||
          w == "FEOD" || w == "EXCEPT" || w == "FORCE" || w == "UNLOCK" ||
          (w == "DELETE" && ops.size() == 1)) {
        c.factor2 = operand(0);
        c.result = operand(1);
      } else {
        c.factor1 = operand(0);
        c.factor2 = operand(1);
        c.result = operand(2);
      }
      break;
    case Op::Write:
    case Op::Update:
    case Op::Exfmt:
    case Op::Unlock:
    case Op::Post:
    case Op::Next:
      c.factor2 = operand(0);
      c.result = operand(1);
      break;
    case Op::Clear: {
      // The optional words *NOKEY and *ALL come before the target and in this order, so i moves on
      // only when one is present.
      size_t i = 0;
      if (i < ops.size() && operand(i) == "*NOKEY")
        c.factor1 = operand(i++);
      if (i < ops.size() && operand(i) == "*ALL")
        c.factor2 = operand(i++);
      c.result = operand(i);
      if (c.result.empty())
        FailAt(first, w + " needs a target");
      break;
    }
    case Op::Sorta:
      c.factor2 = operand(0);
      break;
    case Op::Test:
      // With two operands the first is the date format, with one it is the field to test.
      if (ops.size() > 1) {
        c.factor1 = operand(0);
        c.result = operand(1);
      } else {
        c.result = operand(0);
      }
      break;
    default:
      if (w == "DSPLY") {
        c.factor1 = operand(0);
        c.factor2 = operand(1);
        c.result = operand(2);
      } else if (w == "DEALLOC" || w == "IN" || w == "OUT") {
        if (ops.size() > 1)
          c.factor1 = operand(0);
        c.result = operand(ops.size() > 1 ? 1 : 0);
      } else if (!ops.empty()) {
        // Operands here mean one of two errors: a fixed-form operation such as MOVE, which free
        // form does not have, or words after an operation that takes none, such as ELSE. Only
        // generic operations may go on.
        if (kind != Op::Generic && kind != Op::Leave && kind != Op::Iter && kind != Op::Leavesr &&
            kind != Op::Else && kind != Op::Other && kind != Op::End && kind != Op::Select &&
            kind != Op::Monitor)
          FailAt(first, w + " is not written in free form");
        if (kind != Op::Generic)
          FailAt(rest[0], "unexpected '" + rest[0].text + "' after " + w);
        c.factor2 = text(0, rest.size());
      }
    }
    // The draft has room for three operands, so a fourth would be lost without a message.
    if (ops.size() > 3)
      FailAt(rest[ops[3].first], "too many operands for " + w);
    Calc(c);
    return;
  }
  // An assignment (x = y; x += 1;) or a procedure call (proc(a: b);).
  int depth = 0;
  // An operator inside parentheses belongs to an index or argument and does not make the statement
  // an assignment, so only depth 0 counts.
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind == Tok::Op && t[i].text == "(")
      ++depth;
    else if (t[i].kind == Tok::Op && t[i].text == ")")
      --depth;
    else if (depth == 0 && t[i].kind == Tok::Op &&
             (t[i].text == "=" || t[i].text == "+=" || t[i].text == "-=" || t[i].text == "*=" ||
              t[i].text == "/=" || t[i].text == "**=")) {
      c.opcode = "EVAL";
      c.isExtended = true;
      m_preToks = &t;
      Calc(c);
      m_preToks = nullptr;
      return;
    }
  }
  // A lone name, or a name followed by a parenthesis, is a call without CALLP. Finish reports it
  // if no prototype or procedure has that name.
  if (t.size() == 1 || (t.size() >= 2 && t[1].kind == Tok::Op && t[1].text == "(")) {
    if (first.text[0] == '%' || first.text[0] == '*')
      FailAt(first, "statement not understood: " + first.text);
    c.opcode = "CALLP";
    c.isExtended = true;
    m_preToks = &t;
    Calc(c);
    m_preToks = nullptr;
    return;
  }
  FailAt(first, "statement not understood: " + w + " (not an operation, assignment or call)");
}

// ---- embedded SQL -------------------------------------------------------------------------------

void RpgReaderImpl::ExecSql(const std::string& raw, int line, int col) {
  // The text on one line, blanks collapsed outside quotes.
  std::string text;
  // Blanks inside quotes are data and stay as they are. Elsewhere a run of blanks becomes one, so
  // the searches below for words with a blank on each side work on any layout.
  bool quote = false;
  for (char ch : raw) {
    if (ch == '\'')
      quote = !quote;
    if (!quote && (ch == ' ' || ch == '\t')) {
      if (!text.empty() && text.back() != ' ')
        text += ' ';
      continue;
    }
    text += ch;
  }
  text = Trim(text);
  if (quote)
    Fail(line, "quoted text not closed in EXEC SQL");
  if (text.empty())
    Fail(line, "EXEC SQL without a statement");
  // Same length as text, so a position found in one is valid in the other. The INTO range is
  // searched here and compared with host variable positions in text.
  std::string upper = Upper(text);
  std::istringstream words(upper);
  std::string w1, w2, w3;
  words >> w1 >> w2 >> w3;
  // Host variables :NAME (:DS.FIELD), each with an optional indicator :IND.
  struct Host {
    std::string name, ind;
    size_t at;
  };
  // Collected in the order written, together with their positions, which decide further down
  // whether the statement reads or sets them.
  std::vector<Host> hosts;
  quote = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'')
      quote = !quote;
    if (quote || text[i] != ':' || i + 1 >= text.size() || !IsNameStart(text[i + 1]))
      continue;
    size_t j = i + 1;
    while (j < text.size() && (IsNameChar(text[j]) || text[j] == '.'))
      ++j;
    Host h{Upper(text.substr(i + 1, j - i - 1)), std::string(), i};
    size_t k = j;
    while (k < text.size() && text[k] == ' ')
      ++k;
    // A second name with a colon right after the first, with at most blanks between, is its null
    // indicator: :AMT :IND is a pair, while the comma in :AMT, :IND makes two variables.
    if (k + 1 < text.size() && text[k] == ':' && IsNameStart(text[k + 1]) &&
        Upper(text.substr(j, k - j)).find("INDICATOR") == std::string::npos) {
      size_t m = k + 1;
      while (m < text.size() && IsNameChar(text[m]))
        ++m;
      h.ind = Upper(text.substr(k + 1, m - k - 1));
      j = m;
    }
    hosts.push_back(h);
    // The loop adds one again, so scanning goes on at j, right behind the name.
    i = j - 1;
  }
  // Which host variables the statement sets: those after INTO (up to FROM, WHERE, USING or the
  // end), the target of SET :X =, the arguments of CALL (read and set).
  size_t intoAt = std::string::npos, intoEnd = std::string::npos;
  {
    size_t pos = upper.find(" INTO ");
    if (pos != std::string::npos &&
        (w1 == "SELECT" || w1 == "FETCH" || w1 == "VALUES" || w1 == "WITH" || w1 == "DESCRIBE")) {
      intoAt = pos;
      intoEnd = upper.size();
      // The target list ends at the first of these words, or with the statement. In SELECT A INTO
      // :X FROM T WHERE K = :Y this makes X a target, while Y is read.
      for (const char* stop : {" FROM ", " WHERE ", " USING ", " FOR "}) {
        size_t s = upper.find(stop, pos + 6);
        if (s != std::string::npos)
          intoEnd = std::min(intoEnd, s);
      }
    }
  }
  CSQLQuery* q = nullptr;
  const String verb(w1);
  const String whole(text);
  // The order of the tests counts. SET OPTION and SET TRANSACTION must be recognised as directives
  // before the general SET, and DECLARE with CURSOR before the other forms of DECLARE. Unlisted
  // verbs become a plain query.
  if (w1 == "SELECT" || w1 == "VALUES" || w1 == "WITH")
    q = new CSQLSelectStatement(verb, whole);
  else if (w1 == "DECLARE" && upper.find(" CURSOR ") != std::string::npos)
    q = new CSQLDeclareCursorForSelectStatement(String("DECLARE CURSOR"), whole);
  else if (w1 == "FETCH")
    q = new CSQLFetchStatement(verb, whole);
  else if (w1 == "PREPARE")
    q = new CSQLPrepareStatement(verb, whole);
  else if (w1 == "COMMIT")
    q = new CSQLCommit(verb, whole);
  else if (w1 == "ROLLBACK")
    q = new CSQLRollback(verb, whole);
  else if ((w1 == "SET" && (w2 == "OPTION" || w2 == "TRANSACTION")) || w1 == "WHENEVER" ||
           w1 == "INCLUDE" || w1 == "BEGIN" || (w1 == "END" && w2 == "DECLARE") ||
           (w1 == "DECLARE" && upper.find(" CURSOR ") == std::string::npos))
    q = new CSQLDirective(verb, whole);
  else if (w1 == "SET")
    q = new CSQLSetStatement(verb, whole);
  else if (w1 == "CALL")
    q = new CSQLCallStatement(verb, whole);
  else if (w1 == "CONNECT")
    q = new CSQLConnectStatement(verb, whole);
  else if (w1 == "DESCRIBE")
    q = new CSQLDescribeStatement(verb, whole);
  else if (w1 == "ALLOCATE" && w3 == "CURSOR")
    q = new CSQLAllocateCursorStatement(verb, whole);
  else
    q = new CSQLQuery(verb, whole);
  q->SetLine(line);
  auto* in = new CSequence();
  auto* out = new CSequence();
  // The variables appear twice: in the SQL node, where they are recorded with their position, and
  // as separate nodes in the lists of what the statement reads and writes. That way no node has
  // two parents and an id leads to the written reference.
  auto* readVars = new CSequence();
  auto* writeVars = new CSequence();
  auto makeVar = [&](const std::string& name, bool placed) {
    auto* v = new CrpgVar(String(name));
    v->SetLine(line);
    if (placed)
      m_pos.push_back({v, {m_file, line, col}});
    return v;
  };
  size_t setTarget = std::string::npos;
  // In SET :X = :Y only the first host variable is a target, and only when it follows SET
  // directly.
  if (w1 == "SET" && !hosts.empty() && upper.rfind("SET :", 0) == 0)
    setTarget = hosts[0].at;
  for (const Host& h : hosts) {
    auto* hv = new CSQLHostVariable();
    hv->SetLine(line);
    hv->SetPart("Expr", makeVar(h.name, true));
    if (!h.ind.empty())
      hv->SetPart("IndicatorExpr", makeVar(h.ind, true));
    // A position strictly between INTO and its end counts as set. The arguments of CALL count as
    // set and as read, because the direction of a procedure's parameters is not known here.
    const bool sets = (intoAt != std::string::npos && h.at > intoAt && h.at < intoEnd) ||
                      h.at == setTarget || w1 == "CALL";
    const bool reads = !sets || w1 == "CALL";
    (sets && w1 != "CALL" ? out : in)->AddNext(hv);
    if (reads)
      readVars->AddNext(makeVar(h.name, false));
    if (sets) {
      writeVars->AddNext(makeVar(h.name, false));
      if (!h.ind.empty())
        writeVars->AddNext(makeVar(h.ind, false));
    } else if (!h.ind.empty()) {
      // The indicator follows its variable: set together with a target, read together with an
      // input value.
      readVars->AddNext(makeVar(h.ind, false));
    }
  }
  if (auto* fetch = RpgAs<CSQLFetchStatement>(q)) {
    // FETCH keeps its targets under a part name of its own, so code looking for them has to ask
    // for the right one.
    fetch->SetPart("HostVariables", out);
    fetch->SetPart("InputParameters", in);
  } else {
    q->SetPart("InputParameters", in);
    q->SetPart("OutputParameters", out);
  }
  auto* s = new CrpgStmtExecSql("EXEC SQL");
  s->SetFileCoordinate({m_file, line, col});
  // Indicators of the lines before apply to the SQL statement as they do to any operation.
  s->SetCondInds(TakeCondInds());
  s->SetPart("SQL", q);
  s->SetRUsedVars(readVars);
  s->SetWUsedVars(writeVars);
  AddStatement(s);
}

// ---- the second pass ----------------------------------------------------------------------------

long RpgReaderImpl::TypeBits(CType* type) const {
  // Sizes and offsets in the second pass are in bits. An array of 10 elements with 5 bytes each
  // gives 10 * 40 = 400. Null and unknown types give 0, which LayOut replaces by a minimum.
  if (!type)
    return 0;
  if (auto* e = RpgAs<CrpgElementaryType>(type))
    return 8 * e->GetByteSize();
  if (auto* a = RpgAs<CrpgArrayType>(type))
    return std::max(0L, a->GetElems()) * TypeBits(a->GetElemType());
  if (auto* ds = RpgAs<CrpgDataStructType>(type))
    return 8 * ds->GetByteSize();
  return 0;
}

long RpgReaderImpl::ConstNumber(CNode* n) {
  // A name is followed one step, to a named constant visible from m_proc. A negative number is an
  // operator node and not a plain literal, so it gives -1, as does anything else that is no whole
  // number.
  if (auto* var = RpgAs<CrpgVar>(n)) {
    CrpgDeclare* d = Lookup(var->GetName().Upper().str(), m_proc);
    n = d && d->GetDeclKind() == rdConstant ? d->GetConstValue() : nullptr;
  }
  auto* c = RpgAs<CrpgConst>(n);
  if (!c)
    return -1;
  const std::string v = c->GetValue().str();
  if (!IsDigits(v) || v.size() > 9)
    return -1;
  return std::strtol(v.c_str(), nullptr, 10);
}

// Works out the type, size and offsets of a declaration, laying out the ones it depends on first.
// A size above 0 marks it as done, so calls may come in any order and repeat.
void RpgReaderImpl::LayOut(CrpgDeclare* decl, int guard) {
  if (!decl || decl->GetSize() > 0 || guard > 50)
    return;
  // A LIKE chain that leads back to itself keeps meeting declarations whose size is still 0, so
  // the recursion goes on until guard reaches 50 and stops here with an error.
  if (guard > 49)
    Fail(decl->GetLine(), "LIKE or LIKEDS of " + decl->GetName().str() + " refers back to itself");
  const int line = decl->GetLine();
  // LIKE(x), LIKEDS(x), LIKEREC(x).
  if (CrpgKeyword* like = decl->GetKeyword("LIKE")) {
    auto* ref = RpgAs<CrpgVar>(like->getArgByPosition(1));
    CrpgDeclare* base = ref ? Lookup(ref->GetName().Upper().str(), m_proc) : nullptr;
    if (!base) {
      // With externally described data in the program the name may be a field the reader has not
      // seen. Without it the name must be a mistake.
      if (!m_hasExternals)
        Fail(line, "LIKE of an unknown name in " + decl->GetName().str());
      decl->SetVarType(new CrpgExternalType());
    } else {
      // The model is laid out before its type is read, because its own type may come from another
      // LIKE.
      LayOut(base, guard + 1);
      CType* t = base->GetVarType().Get();
      if (auto* a = RpgAs<CrpgArrayType>(t))
        t = a->GetElemType(); // LIKE takes the element's attributes
      decl->SetVarType(t ? t : new CrpgBadType());
    }
  }
  if (CrpgKeyword* likeds = decl->GetKeyword("LIKEDS")) {
    auto* ref = RpgAs<CrpgVar>(likeds->getArgByPosition(1));
    CrpgDeclare* base = ref ? Lookup(ref->GetName().Upper().str(), m_proc) : nullptr;
    if (!base)
      Fail(line, "LIKEDS of an unknown data structure in " + decl->GetName().str());
    LayOut(base, guard + 1);
    // The subfields are copied with the offsets and sizes already worked out for the model, which
    // is why that is laid out first. The copies are not entered in the name tables and are reached
    // through the structure, as in DS.FIELD.
    if (decl->GetSubDeclarations()->IsEmpty() && base != decl)
      for (NodeRef* r = base->GetSubDeclarations()->GetFirst(); r; r = r->next)
        if (auto* sub = RpgAs<CrpgDeclare>(r->node)) {
          auto* copy = new CrpgDeclare(sub->GetName(), rdSubfield, sub->GetVarType().Get());
          copy->SetLine(line);
          copy->SetOffset(sub->GetOffset());
          copy->SetSize(sub->GetSize());
          decl->AddSubDeclaration(copy);
          m_allDecls.push_back(copy);
        }
    long bytes = 0;
    if (auto* dst = RpgAs<CrpgDataStructType>(base->GetVarType().Get()))
      bytes = dst->GetByteSize();
    CType* own = decl->GetVarType().Get();
    if (!RpgAs<CrpgDataStructType>(own))
      decl->SetVarType(new CrpgDataStructType(bytes));
  }
  if (decl->GetKeyword("LIKEREC") && !RpgAs<CrpgDataStructType>(decl->GetVarType().Get()))
    decl->SetVarType(new CrpgDataStructType(0));
  // A field whose type could not be determined gets a marker type, so later code does not meet a
  // null one.
  if (!decl->GetVarType().Get() && decl->GetDeclKind() == rdField)
    decl->SetVarType(new CrpgBadType());
  if (decl->GetKeyword("VARYING"))
    if (auto* ct = RpgAs<CrpgCharacterType>(decl->GetVarType().Get()))
      ct->SetVariableLength(true);
  // The subfields of a structure, the parameters of a prototype.
  CSequence* subs = decl->GetSubDeclarations();
  if (subs && !subs->IsEmpty()) {
    // running is the next free bit for a subfield without a position of its own, end the highest
    // bit in use. They differ when an overlay reaches past the subfields laid out in sequence.
    long running = 0, end = 0;
    std::unordered_map<const CrpgDeclare*, long> nextOverlay;
    for (NodeRef* r = subs->GetFirst(); r; r = r->next) {
      auto* sub = RpgAs<CrpgDeclare>(r->node);
      if (!sub)
        continue;
      LayOut(sub, guard + 1);
      long offset = running;
      if (CrpgKeyword* pos = sub->GetKeyword("POS")) {
        long n = ConstNumber(pos->getArgByPosition(1));
        if (n < 1)
          Fail(sub->GetLine(), "position of " + sub->GetName().str() + " not understood");
        // Positions count bytes from 1 and offsets bits from 0: position 11 is (11 - 1) * 8 = 80.
        offset = (n - 1) * 8;
      } else if (CrpgKeyword* ov = sub->GetKeyword("OVERLAY")) {
        auto* target = RpgAs<CrpgVar>(ov->getArgByPosition(1));
        CrpgDeclare* over = nullptr;
        if (target) {
          const std::string name = target->GetName().Upper().str();
          // OVERLAY may name the structure itself or a subfield written before this one. The
          // search stops at the current entry, so the offset it builds on is already known.
          if (name == decl->GetUpperName().str())
            over = decl;
          for (NodeRef* q = subs->GetFirst(); q && !over && q != r; q = q->next)
            if (auto* s2 = RpgAs<CrpgDeclare>(q->node); s2 && s2->GetUpperName().str() == name)
              over = s2;
        }
        if (!over)
          Fail(sub->GetLine(), "OVERLAY of " + sub->GetName().str() +
                                   " names no earlier subfield of " + decl->GetName().str());
        long base = over == decl ? 0 : over->GetOffset();
        CNode* posArg = ov->getArgByPosition(2);
        auto* posConst = RpgAs<CrpgConst>(posArg);
        // *NEXT continues behind the last overlay of the same target, or at its start if there was
        // none. nextOverlay keeps that place per target, and it is updated for the other forms of
        // OVERLAY as well.
        if (posConst && posConst->GetValue().Upper() == "*NEXT") {
          auto it = nextOverlay.find(over);
          offset = it == nextOverlay.end() ? base : it->second;
        } else if (posArg) {
          long n = ConstNumber(posArg);
          if (n < 1)
            Fail(sub->GetLine(), "OVERLAY position of " + sub->GetName().str() + " not understood");
          // With the target at bit 40, OVERLAY(FLD : 3) starts at 40 + (3 - 1) * 8 = 56.
          offset = base + (n - 1) * 8;
        } else {
          offset = base;
        }
        nextOverlay[over] = offset + sub->GetSize();
      } else if (decl->GetDeclKind() == rdPrototype || decl->GetDeclKind() == rdInterface) {
        offset = running;
      }
      sub->SetOffset(offset);
      // An overlay lies on space already counted and does not move the next free place. The
      // maximum keeps a subfield positioned further back from pulling that place backwards.
      if (!sub->GetKeyword("OVERLAY"))
        running = std::max(running, offset + sub->GetSize());
      end = std::max(end, offset + sub->GetSize());
    }
    if (auto* dst = RpgAs<CrpgDataStructType>(decl->GetVarType().Get())) {
      // Bits are rounded up to whole bytes: 17 bits make (17 + 7) / 8 = 3. A longer length given
      // on the structure or by LEN wins over the sum of the subfields.
      long bytes = std::max(dst->GetByteSize(), (end + 7) / 8);
      if (CrpgKeyword* len = decl->GetKeyword("LEN"))
        bytes = std::max(bytes, ConstNumber(len->getArgByPosition(1)));
      dst->SetByteSize(bytes);
    }
    if (decl->IsKindOf(CrpgDeclareProcedureSpecifiers::ClassKind())) {
      // For a prototype or interface the size is that of its parameters, and the type, being the
      // return value, stays out of it.
      decl->SetSize(end);
      return;
    }
  } else if (auto* dst = RpgAs<CrpgDataStructType>(decl->GetVarType().Get())) {
    if (CrpgKeyword* len = decl->GetKeyword("LEN"))
      dst->SetByteSize(std::max(dst->GetByteSize(), ConstNumber(len->getArgByPosition(1))));
  }
  // DIM(n) and OCCURS(n): an array of the declared type.
  for (const char* k : {"DIM", "OCCURS"})
    if (CrpgKeyword* dim = decl->GetKeyword(k)) {
      long n = ConstNumber(dim->getArgByPosition(1));
      if (n < 1) {
        // A dimension the source computes (%ELEM): unknown, but an array all the same.
        Warn(line, std::string(k) + " of " + decl->GetName().str() +
                       " is not a number or a named constant: taken as 1");
        n = 1;
      }
      // The test keeps a type that is an array already from being wrapped in another one.
      if (!RpgAs<CrpgArrayType>(decl->GetVarType().Get()))
        decl->SetVarType(new CrpgArrayType(decl->GetVarType().Get(), n));
    }
  decl->SetSize(TypeBits(decl->GetVarType().Get()));
  if (decl->GetSize() == 0 && decl->GetDeclKind() != rdFile && decl->GetDeclKind() != rdConstant &&
      !decl->IsKindOf(CrpgDeclareProcedureSpecifiers::ClassKind()))
    decl->SetSize(8); // a structure without subfields, an unknown field: one byte
}

// Finds a declaration by its upper-case name, or null. A dotted name is resolved part by part: the
// first as a plain name, each further one among the subfields of the one before. The procedure's
// own names hide the global ones, and a null or mainline proc sees only the globals.
CrpgDeclare* RpgReaderImpl::Lookup(const std::string& upper, CrpgProcedure* proc) {
  size_t dot = upper.find('.');
  if (dot != std::string::npos) {
    CrpgDeclare* ds = Lookup(upper.substr(0, dot), proc);
    std::string rest = upper.substr(dot + 1);
    int guard = 0;
    // The loop takes one part of the name per round and stops early when a part is not found. The
    // guard limits a name to 63 further parts.
    while (ds && !rest.empty() && ++guard < 64) {
      size_t d2 = rest.find('.');
      std::string part = rest.substr(0, d2);
      CrpgDeclare* found = nullptr;
      for (NodeRef* r = ds->GetSubDeclarations()->GetFirst(); r && !found; r = r->next)
        if (auto* s = RpgAs<CrpgDeclare>(r->node); s && s->GetUpperName().str() == part)
          found = s;
      ds = found;
      rest = d2 == std::string::npos ? std::string() : rest.substr(d2 + 1);
    }
    return ds;
  }
  if (proc && proc != m_mainline) {
    auto lit = m_locals.find(proc);
    if (lit != m_locals.end()) {
      auto it = lit->second.find(upper);
      if (it != lit->second.end())
        return it->second;
    }
  }
  auto it = m_globals.find(upper);
  return it == m_globals.end() ? nullptr : it->second;
}

// Makes a global declaration the source does not contain. It has no position and therefore no
// model id. The name is entered as given, so a caller wanting it found by Lookup must pass it in
// upper case.
CrpgDeclare* RpgReaderImpl::ImplicitDecl(const std::string& name, CType* type, RpgDeclKind kind) {
  auto* d = new CrpgDeclare(String(name), kind, type);
  d->SetSize(TypeBits(type) ? TypeBits(type) : 8);
  m_tree.m_program->GetDeclarations()->AddNext(d);
  m_globals[name] = d;
  m_allDecls.push_back(d);
  return d;
}

// Gives a new literal with the value of a named constant, or null when the value is an expression
// other than a signed literal. For a constant written -5, an operator without left side over 5,
// the copy has the value -5. SetNamedConst keeps the link to the constant.
CExpr* RpgReaderImpl::LiteralCopy(CrpgDeclare* constant) {
  CExpr* value = constant->GetConstValue();
  auto* lit = RpgAs<CrpgConst>(value);
  std::string sign;
  if (auto* op = RpgAs<CrpgOper>(value);
      op && !op->GetLeft() && (op->GetOper() == roSub || op->GetOper() == roAdd)) {
    lit = RpgAs<CrpgConst>(op->GetRight());
    sign = op->GetOper() == roSub ? "-" : "";
  }
  if (!lit)
    return nullptr;
  auto* copy = new CrpgConst();
  copy->SetValue(String(sign) + lit->GetValue());
  copy->SetExprType(lit->GetType().Get());
  copy->SetType(lit->GetConstType());
  copy->SetNamedConst(constant);
  return copy;
}

CrpgDeclare* RpgReaderImpl::ResolveName(CrpgVar* var, CrpgProcedure* proc) {
  std::string name = var->GetName().Upper().str();
  // *IN with an index is the array of indicators, made on first use with 99 elements.
  if (name == "*IN" && var->IsKindOf(CrpgSlice::ClassKind())) {
    CrpgDeclare* d = Lookup("*IN", nullptr);
    if (!d)
      d = ImplicitDecl("*IN",
                       new CrpgArrayType(CrpgCharacterFormat::MakeDataKind(rdkIndicator), 99),
                       rdIndicator);
    return d;
  }
  if (CrpgDeclare* d = Lookup(name, proc))
    return d;
  // Indicators need no declaration in RPG, so *INLR or *IN50 gets one when it is first met. The
  // size test excludes the bare *IN.
  if (name.rfind("*IN", 0) == 0 && name.size() >= 4)
    return ImplicitDecl(name, CrpgCharacterFormat::MakeDataKind(rdkIndicator), rdIndicator);
  // The names of external fields are unknown, so an unqualified name that nothing declares is
  // taken for one. Special names and qualified names are excluded and end in an error with the
  // caller.
  if (m_hasExternals && name.find('.') == std::string::npos && name[0] != '*')
    return ImplicitDecl(name, new CrpgExternalType(), rdExternal);
  return nullptr;
}

// Links the variables below root to their declarations. Root itself is not examined, since
// replacing a node means changing the reference in its parent, which is r->node. Constants are
// replaced by their literals and element references to procedures by calls. The walk uses its own
// stack and so is not limited by depth.
void RpgReaderImpl::ResolveTree(CNode* root, CrpgProcedure* proc) {
  std::vector<CNode*> stack{root};
  while (!stack.empty()) {
    CNode* n = stack.back();
    stack.pop_back();
    if (!n)
      continue;
    for (NodeRef* r = n->GetSubNodes(); r; r = r->next) {
      CNode* child = r->node;
      const int mark = RpgMark(child);
      if (mark == 64)
        continue; // a literal holds no names
      if (auto* var = (mark == 65 || mark == 66) ? static_cast<CrpgVar*>(child) : nullptr;
          var && !var->GetDeclaration()) {
        CrpgDeclare* d = ResolveName(var, proc);
        std::string name = var->GetName().Upper().str();
        if (!d) {
          // A call of a procedure of this program written without a prototype.
          if (var->IsKindOf(CrpgSlice::ClassKind()) && m_procByName.count(name)) {
            auto* slice = static_cast<CrpgSlice*>(var);
            CSequence* args = slice->GetIndexes();
            // The argument list moves to the new call node, and the old node lets go of it so that
            // the list has one parent. Pushing the call makes sure its arguments are linked as
            // well.
            slice->GetPartRef("INDEXES")->node = nullptr;
            auto* f = new CrpgFunc(String(name), args);
            f->SetLine(var->GetLine());
            r->node = f;
            stack.push_back(f);
            continue;
          }
          int file = 0;
          // The node knows its line but not its file, so the file is looked up in the recorded
          // positions. This is slow, but it happens only once, just before the error ends the run.
          for (const auto& [node, at] : m_pos)
            if (node == var)
              file = at.file;
          throw RpgReadError(FileNameOf(file), var->GetLine(),
                             String("name " + name + " is not declared"));
        }
        if (d->GetDeclKind() == rdConstant) {
          if (CExpr* lit = LiteralCopy(d)) {
            lit->SetLine(var->GetLine());
            // The literal takes the place of the reference in the tree. If the value is no simple
            // literal, the variable stays and is linked to the constant instead.
            r->node = lit;
            continue;
          }
        }
        if (var->IsKindOf(CrpgSlice::ClassKind()) &&
            (d->IsKindOf(CrpgDeclareProcedureSpecifiers::ClassKind()) ||
             m_procByName.count(name))) {
          auto* slice = static_cast<CrpgSlice*>(var);
          CSequence* args = slice->GetIndexes();
          slice->GetPartRef("INDEXES")->node = nullptr;
          auto* f = new CrpgFunc(String(name), args);
          f->SetLine(var->GetLine());
          // Here a declaration was found, so the call is tied to it as its prototype.
          f->SetPrototype(d);
          r->node = f;
          stack.push_back(f);
          continue;
        }
        var->SetDeclaration(d);
      }
      // A linked element reference is pushed too, because its index expressions can contain
      // further names.
      if (child && child->GetSubNodes())
        stack.push_back(child);
    }
  }
}

// Connects GOTO, EXSR and CASxx with their targets inside one procedure. Targets and jumps are
// collected first and connected afterwards, since a jump may come before its target in the source.
// A label in another procedure is not found.
void RpgReaderImpl::LinkJumps(CrpgProcedure* proc) {
  std::unordered_map<std::string, CNode*> tags;
  std::unordered_map<std::string, CrpgSubroutine*> subrs;
  std::vector<CNode*> jumps;
  std::vector<CNode*> stack{proc->GetBody()};
  while (!stack.empty()) {
    CNode* n = stack.back();
    stack.pop_back();
    if (!n)
      continue;
    const int mark = RpgMark(n);
    if (mark == 87) {
      auto* tag = static_cast<CrpgStmtTag*>(n);
      if (CrpgLabel* l = tag->GetLabel()) {
        if (tags.count(l->GetName().str()))
          Fail(tag->GetLine(), "TAG " + l->GetName().str() + " defined twice");
        tags[l->GetName().str()] = tag;
      }
    } else if (mark == 112) {
      if (auto* l = RpgAs<CrpgLabel>(n->GetPart("LABEL")))
        tags[l->GetName().str()] = n;
    } else if (mark == 12) {
      auto* sr = static_cast<CrpgSubroutine*>(n);
      if (subrs.count(sr->GetSubrName().str()))
        Fail(sr->GetLine(), "subroutine " + sr->GetSubrName().str() + " defined twice");
      subrs[sr->GetSubrName().str()] = sr;
    } else if (mark == 88 || mark == 83 || mark == 91) {
      jumps.push_back(n);
    }
    // Statements hold statements only in their sequences and branches.
    for (NodeRef* r = n->GetSubNodes(); r; r = r->next) {
      CNode* k = r->node;
      if (!k)
        continue;
      // Descends only into sequences and statement nodes. Labels and jumps do not occur in
      // expressions, so those are left out of the walk.
      const int m = RpgMark(k);
      if ((k->Family() == CNode::iFamily && k->LocalMark() == 1) || (m >= 77 && m <= 132) ||
          m == 4 || m == 12)
        stack.push_back(k);
    }
  }
  for (CNode* j : jumps) {
    if (auto* g = RpgAs<CrpgStmtGoto>(j)) {
      auto* l = RpgAs<CrpgLabel>(g->GetTag());
      auto it = l ? tags.find(l->GetName().str()) : tags.end();
      if (it == tags.end())
        Fail(g->GetLine(), "GOTO " + (l ? l->GetName().str() : std::string()) +
                               ": no TAG of that name in " +
                               (proc == m_mainline ? std::string("the mainline")
                                                   : "procedure " + proc->GetName().str()));
      g->SetTarget(it->second);
    } else if (auto* x = RpgAs<CrpgStmtExsr>(j)) {
      auto* l = RpgAs<CrpgLabel>(x->GetPart("LABEL"));
      std::string name = l ? l->GetName().str() : std::string();
      auto it = subrs.find(name);
      if (it == subrs.end()) {
        // These two names are accepted without a subroutine in the source, and such a jump stays
        // without a target. Users of the node must allow for that.
        if (name == "*PSSR" || name == "*INZSR")
          continue;
        Fail(x->GetLine(), "EXSR " + name + ": no subroutine of that name");
      }
      x->SetSubroutine(it->second);
    } else if (auto* c = RpgAs<CrpgStmtCas>(j)) {
      auto* l = RpgAs<CrpgLabel>(c->GetLabel());
      std::string name = l ? l->GetName().str() : std::string();
      auto it = subrs.find(name);
      // A CASxx makes no such exception: its subroutine must exist in the same procedure.
      if (it == subrs.end())
        Fail(c->GetLine(), c->GetName().str() + " " + name + ": no subroutine of that name");
      c->SetSubroutine(it->second);
    }
  }
}

namespace {
// A copy of an expression for the read and written variables of a statement (the original stays
// where it is written, so no node hangs under two parents).
CExpr* CloneExpr(CNode* e, int depth = 0) {
  // Returns null for null, for a node kind not handled below and past the depth bound. Omitted
  // arguments are null and are copied as such.
  if (!e || depth > 2 * kMaxExprDepth + kMaxExprHeight)
    return nullptr;
  // A slice is also a variable, so this test must come before the one for plain variables, or the
  // indexes would be lost in the copy.
  if (auto* slice = RpgAs<CrpgSlice>(e)) {
    auto* idx = new CSequence();
    if (CSequence* from = slice->GetIndexes())
      for (NodeRef* r = from->GetFirst(); r; r = r->next)
        idx->AddNext(CloneExpr(r->node, depth + 1));
    auto* s = new CrpgSlice(slice->GetName(), idx);
    s->SetLine(e->GetLine());
    // Declarations are shared and not copied. The copy refers to the same field as the original,
    // which the analyses need to match them.
    if (NodeRef* d = slice->GetDeclaration())
      s->SetDeclaration(RpgAs<CrpgDeclare>(d->node));
    return s;
  }
  if (auto* var = RpgAs<CrpgVar>(e)) {
    auto* v = new CrpgVar(var->GetName());
    v->SetLine(e->GetLine());
    if (NodeRef* d = var->GetDeclaration())
      v->SetDeclaration(RpgAs<CrpgDeclare>(d->node));
    return v;
  }
  if (auto* c = RpgAs<CrpgConst>(e)) {
    auto* k = new CrpgConst();
    k->SetValue(c->GetValue());
    k->SetExprType(c->GetType().Get());
    k->SetType(c->GetConstType());
    if (NodeRef* n = c->GetNamedConst())
      k->SetNamedConst(RpgAs<CrpgDeclare>(n->node));
    k->SetLine(e->GetLine());
    return k;
  }
  if (auto* o = RpgAs<CrpgOper>(e)) {
    auto* op = new CrpgOper(o->GetOper(), CloneExpr(o->GetLeft(), depth + 1),
                            CloneExpr(o->GetRight(), depth + 1));
    op->SetLine(e->GetLine());
    return op;
  }
  if (auto* f = RpgAs<CrpgFunc>(e)) {
    auto* args = new CSequence();
    if (CSequence* from = f->GetArgs())
      for (NodeRef* r = from->GetFirst(); r; r = r->next)
        args->AddNext(CloneExpr(r->node, depth + 1));
    auto* g = new CrpgFunc(f->GetName(), args);
    g->SetLine(e->GetLine());
    if (NodeRef* p = f->GetPrototype())
      g->SetPrototype(RpgAs<CrpgDeclare>(p->node));
    return g;
  }
  return nullptr;
}

bool PassedByReference(CrpgDeclareProcedureSpecifiers* proto, int position) {
  // Without a prototype, or for an argument beyond its parameters, the callee is assumed to be
  // able to change the variable. CONST and VALUE parameters are the ones it cannot change for the
  // caller.
  if (!proto)
    return true;
  CSequence* parms = proto->GetParameters();
  auto* parm = parms ? RpgAs<CrpgDeclare>(parms->GetAt(position)) : nullptr;
  return !parm || (!parm->GetKeyword("CONST") && !parm->GetKeyword("VALUE"));
}
} // namespace

// Records the calls whose program is known only at run time, with the expression that decides it.
// A CALL qualifies when factor 2 is not a literal, a CALLP when its prototype is EXTPGM with a
// variable. It relies on Finish having put the EXTPGM expression in place of the prototype name.
void RpgReaderImpl::MakeDecisions() {
  for (CrpgStatement* s : m_tree.m_statements) {
    auto* call = RpgAs<CrpgStmtCall>(s);
    if (!call)
      continue;
    CExpr* target = call->GetProcedure();
    const String name = call->GetName();
    bool decide = false;
    if (name == "CALL")
      decide = target && !RpgAs<CrpgConst>(target);
    else if (name == "CALLP") {
      auto* proto = call->GetPrototype()
                        ? RpgAs<CrpgDeclareProcedureSpecifiers>(call->GetPrototype()->node)
                        : nullptr;
      decide = proto && proto->IsExtPgm() && target && RpgAs<CrpgVar>(target);
    }
    if (!decide)
      continue;
    auto* exprs = new CSequence();
    exprs->AddNext(target);
    m_tree.m_comms->Add(call, exprs);
  }
}

// RESET brings a field back to its value after initialisation. With an *INZSR the value is the
// one the field has at the end of *INZSR: a hidden field "_inz_<name>" receives it there, and
// each RESET carries a reference to its hidden field.
void RpgReaderImpl::AddResetValues() {
  if (!m_inzsr)
    return;
  std::unordered_map<CrpgDeclare*, CrpgDeclare*> hidden;
  std::vector<CrpgDeclare*> order;
  for (CrpgStatement* s : m_tree.m_statements) {
    if (s->GetName() != "RESET")
      continue;
    auto* target = RpgAs<CrpgVar>(s->GetResult());
    CrpgDeclare* d = target ? target->GetDecl() : nullptr;
    if (!d)
      continue;
    // A reference into the map, so assigning h below fills the entry. Further RESETs of the same
    // field then reuse the hidden field.
    CrpgDeclare*& h = hidden[d];
    if (!h) {
      // Names in the source are looked up in upper case, so the lower-case prefix keeps the hidden
      // field from clashing with one of them. The size is copied, as LayOut does not run for it
      // any more.
      h = ImplicitDecl("_inz_" + target->GetName().str(), d->GetVarType().Get(), rdField);
      h->SetSize(d->GetSize());
      order.push_back(d);
    }
    auto* v = new CrpgVar(String("_inz_") + target->GetName());
    v->SetDeclaration(h);
    v->SetLine(s->GetLine());
    s->SetPart("INZVAR", v);
  }
  CSequence* body = m_inzsr->GetBody();
  // Goes by order and not by the map, whose sequence is not defined. The saving assignments thus
  // come out in the same order on each run.
  for (CrpgDeclare* d : order) {
    CrpgDeclare* h = hidden[d];
    auto* lhs = new CrpgVar(h->GetName());
    lhs->SetDeclaration(h);
    auto* rhs = new CrpgVar(d->GetName());
    rhs->SetDeclaration(d);
    auto* save = new CrpgStmtEval("EVAL", 0, lhs, rhs);
    save->SetLine(m_inzsr->GetEnd() ? m_inzsr->GetEnd()->GetLine() : m_inzsr->GetLine());
    save->SetFileCoordinate(FileCoordinate()); // made by the reader, not written
    // Appended at the end of the body, when the subroutine has finished setting the fields. These
    // assignments are not added to m_statements.
    body->AddNext(save);
  }
}

// Gives ids to the variables and declarations recorded while reading. An id is made of the place
// alone, so reading the same source again gives the same ids.
void RpgReaderImpl::AssignModelIds() {
  m_tree.m_byId.reserve(m_pos.size());
  m_tree.m_ids.reserve(m_pos.size());
  for (const auto& [node, at] : m_pos) {
    if (!RpgAs<CrpgVar>(node) && !RpgAs<CrpgDeclare>(node))
      continue;
    long id = static_cast<long>(at.file) * 10000000000L + static_cast<long>(at.line) * 10000L +
              std::min(at.column, 9999);
    // Two names at one place (a variable and the declaration a calculation makes of it): the
    // first in tree order keeps the id, which is the written reference.
    auto it = m_tree.m_byId.find(id);
    if (it != m_tree.m_byId.end()) {
      // A reference replaces a declaration at the same place whichever was recorded first, and the
      // declaration then loses its entry in both tables.
      if (RpgAs<CrpgDeclare>(it->second) && RpgAs<CrpgVar>(node)) {
        m_tree.m_ids.erase(it->second);
        it->second = const_cast<CNode*>(node);
        m_tree.m_ids[node] = id;
      }
      continue;
    }
    m_tree.m_byId[id] = const_cast<CNode*>(node);
    m_tree.m_ids[node] = id;
  }
}

// The order of the steps counts. Layout must precede the steps that copy types and sizes, names
// must be linked before calls and jumps use the declarations, and the decisions need the finished
// calls. First come the checks that nothing is left open.
void RpgReaderImpl::Finish() {
  if (!m_open.empty())
    Fail(m_open.back().line, m_open.back().kind + " block not ended");
  if (m_proc != m_mainline)
    Fail(m_proc->GetLine(), "procedure " + m_proc->GetName().str() + " not ended");
  if (m_group && m_groupFree)
    Fail(m_group->GetLine(), m_groupEnd + " missing for " + m_group->GetName().str());
  if (m_pendingCond)
    Warn(m_lineNo, "conditioning indicators without an operation at the end");
  // Lay out every declaration, each procedure's in its scope.
  for (CrpgProcedure* proc : m_procs) {
    // Sets the scope in which LayOut and ConstNumber look up names, so a LIKE in a procedure finds
    // the local field before a global one.
    m_proc = proc;
    CSequence* decls =
        proc == m_mainline ? m_tree.m_program->GetDeclarations() : proc->GetDeclarations();
    for (NodeRef* r = decls->GetFirst(); r; r = r->next)
      LayOut(RpgAs<CrpgDeclare>(r->node), 0);
  }
  // Link the names: declarations' keyword arguments, then the calculations.
  for (CrpgProcedure* proc : m_procs) {
    m_proc = proc;
    CSequence* decls =
        proc == m_mainline ? m_tree.m_program->GetDeclarations() : proc->GetDeclarations();
    // Linking names can add implicit declarations to the program's list. The list is therefore
    // copied first, so the loop does not run over entries added under way.
    std::vector<CNode*> declNodes;
    for (NodeRef* r = decls->GetFirst(); r; r = r->next)
      declNodes.push_back(r->node);
    for (CNode* d : declNodes) {
      auto* decl = RpgAs<CrpgDeclare>(d);
      if (!decl)
        continue;
      std::vector<CrpgDeclare*> all{decl};
      // An index loop, since the vector grows: the subfields of each entry are appended and
      // visited in turn, down through nested structures.
      for (size_t i = 0; i < all.size(); ++i) {
        if (CSequence* kws = all[i]->GetKeywords())
          for (NodeRef* k = kws->GetFirst(); k; k = k->next) {
            auto* kw = RpgAs<CrpgKeyword>(k->node);
            if (!kw)
              continue;
            const String kn = kw->GetName();
            // Only keywords whose arguments are fields, constants or structures are linked. The
            // words in others, a format for example, are no names of the program and would be
            // refused as undeclared.
            if (kn == "INZ" || kn == "EXTPGM" || kn == "EXTPROC" || kn == "LIKE" ||
                kn == "LIKEDS" || kn == "DIM" || kn == "CONST" || kn == "BASED" || kn == "OVERLAY")
              ResolveTree(kw, proc);
          }
        if (all[i]->GetConstValue())
          ResolveTree(all[i], proc);
        for (NodeRef* s = all[i]->GetSubDeclarations()->GetFirst(); s; s = s->next)
          if (auto* sub = RpgAs<CrpgDeclare>(s->node))
            all.push_back(sub);
      }
    }
    // The body is linked after the declarations of the same scope. LinkJumps comes last and works
    // with labels, which do not depend on the name tables.
    ResolveTree(proc->GetBody(), proc);
    LinkJumps(proc);
  }
  m_proc = m_mainline;
  // Prototypes: what EXTPGM and EXTPROC name.
  for (CrpgDeclare* d : m_allDecls) {
    auto* pr = RpgAs<CrpgDeclareProcedureSpecifiers>(d);
    if (!pr || pr->GetDeclKind() != rdPrototype)
      continue;
    for (const char* k : {"EXTPGM", "EXTPROC"})
      if (CrpgKeyword* kw = pr->GetKeyword(k)) {
        // Tells a program call from a bound procedure call. Both MakeDecisions and the call loop
        // below depend on it.
        pr->SetExtPgm(std::string(k) == "EXTPGM");
        CExpr* arg = RpgAs<CExpr>(kw->getArgByPosition(1));
        if (!arg) {
          auto* lit = new CrpgConst(pr->GetUpperName(), rctCharacter);
          pr->SetExternalName(lit); // EXTPGM without a name: the prototype's name
        } else {
          // A copy, so that the keyword keeps its own argument and the node has a single parent.
          pr->SetExternalName(CloneExpr(arg));
        }
      }
  }
  // Calls: their prototype or procedure, what they read and what the callee may change.
  std::unordered_map<std::string, CrpgStatement*> plists;
  // Gathered before the calls are looked at, because a CALL may name a list defined after it.
  for (CrpgStatement* s : m_tree.m_statements)
    if (s->GetName() == "PLIST")
      if (auto* n = RpgAs<CrpgConst>(s->GetFactor1()))
        plists[n->GetValue().str()] = s;
  for (CrpgStatement* s : m_tree.m_statements) {
    auto* call = RpgAs<CrpgStmtCall>(s);
    if (!call)
      continue;
    // For each call two lists are built: the variables it reads and the ones it may change. They
    // hold copies, since the originals stay in the argument lists.
    auto* used = new CSequence();
    auto* changed = new CSequence();
    if (call->GetName() == "CALLP") {
      auto* target = RpgAs<CrpgConst>(call->GetProcedure());
      std::string name = target ? target->GetValue().Upper().str() : std::string();
      CrpgProcedure* proc = nullptr;
      CrpgDeclare* d = Lookup(name, m_mainline);
      // The scope of the call: the procedure whose statements hold it.
      auto* proto = RpgAs<CrpgDeclareProcedureSpecifiers>(d);
      for (CrpgProcedure* p : m_procs) {
        if (p == m_mainline)
          continue;
        auto lit = m_locals.find(p);
        if (!proto && lit != m_locals.end() && lit->second.count(name))
          proto = RpgAs<CrpgDeclareProcedureSpecifiers>(lit->second[name]);
      }
      auto pit = m_procByName.find(name);
      if (pit != m_procByName.end())
        proc = pit->second;
      // A prototype can stand for a procedure in this very program. Its EXTPROC name counts if
      // there is one, otherwise the prototype's own name.
      if (proto && !proc) {
        // A prototype of a procedure of this program (by its EXTPROC name or its own).
        std::string ext = name;
        if (auto* en = RpgAs<CrpgConst>(proto->GetExternalName()); en && !proto->IsExtPgm())
          ext = en->GetValue().Upper().str();
        auto p2 = m_procByName.find(ext);
        if (p2 != m_procByName.end())
          proc = p2->second;
      }
      if (!proto && !proc)
        Fail(call->GetLine(), "CALLP of " + name + ": no prototype or procedure of that name");
      call->SetPrototype(proto);
      call->SetCalledProc(proc);
      if (proto && proto->IsExtPgm()) {
        // The program called: the EXTPGM literal, or the variable that holds its name.
        CExpr* ext = proto->GetExternalName();
        CExpr* copy = CloneExpr(ext);
        // Replaces the prototype name by the program expression. MakeDecisions then sees a
        // variable where the program name is only known at run time.
        if (copy)
          call->GetPartRef("PROC")->node = copy;
      }
      int pos = 0;
      // Counts positions along with the nodes, because the parameter at the same place in the
      // prototype decides whether the argument can be changed. Arguments that are not variables
      // are passed over but still counted.
      for (NodeRef* r = call->GetParameters()->GetFirst(); r; r = r->next, ++pos)
        if (RpgAs<CrpgVar>(r->node)) {
          used->AddNext(CloneExpr(r->node));
          if (PassedByReference(proto, pos))
            changed->AddNext(CloneExpr(r->node));
        }
    } else {
      CSequence* parms = call->GetParms();
      if (auto* pl = RpgAs<CrpgConst>(call->GetPart("PLIST"))) {
        auto it = plists.find(pl->GetValue().str());
        if (it == plists.end())
          Fail(call->GetLine(), "PLIST " + pl->GetValue().str() + " not found");
        parms = it->second->GetParms();
      }
      for (NodeRef* r = parms ? parms->GetFirst() : nullptr; r; r = r->next)
        if (auto* parm = RpgAs<CrpgStatement>(r->node)) {
          // Factor 2 of a PARM is moved into the result field before the call, so the call reads
          // it.
          if (CExpr* f2 = parm->GetFactor2())
            used->AddNext(CloneExpr(f2));
          if (CExpr* res = parm->GetResult()) {
            used->AddNext(CloneExpr(res));
            // The result field is both read and changed, since CALL passes it by reference.
            changed->AddNext(CloneExpr(res));
          }
        }
    }
    call->SetRUsedVars(used);
    call->SetWUsedVars(changed);
  }
  // *ENTRY PARM fields are set by the caller.
  for (CrpgStatement* plist : m_entryPlists) {
    auto* changed = new CSequence();
    for (NodeRef* r = plist->GetParms()->GetFirst(); r; r = r->next)
      if (auto* parm = RpgAs<CrpgStatement>(r->node))
        if (CExpr* res = parm->GetResult())
          changed->AddNext(CloneExpr(res));
    // The list statement is treated as the place where the program's parameters get their values.
    plist->SetWUsedVars(changed);
  }
  // File input defines the fields of the record read.
  std::vector<CrpgDeclare*> externals;
  for (CrpgDeclare* d : m_allDecls)
    if (d->GetDeclKind() == rdExternal)
      externals.push_back(d);
  for (NodeRef* r = m_tree.m_program->GetDeclarations()->GetFirst(); r; r = r->next)
    if (auto* d = RpgAs<CrpgDeclare>(r->node);
        d && d->GetDeclKind() == rdExternal &&
        std::find(externals.begin(), externals.end(), d) == externals.end())
      externals.push_back(d);
  for (CrpgStatement* s : m_inputOps) {
    auto* file = RpgAs<CrpgLabel>(s->GetPart("FILE"));
    auto* changed = new CSequence();
    auto add = [&](CrpgDeclare* d) {
      auto* v = new CrpgVar(d->GetName());
      v->SetDeclaration(d);
      v->SetLine(s->GetLine());
      changed->AddNext(v);
    };
    auto it = file ? m_fileFields.find(file->GetName().str()) : m_fileFields.end();
    if (it != m_fileFields.end())
      for (CrpgDeclare* d : it->second)
        add(d);
    for (CrpgDeclare* d : externals)
      add(d);
    if (!changed->IsEmpty())
      s->SetWUsedVars(changed);
  }
  // A DIV without factor 1 keeps its dividend in a temporary for the MVR after it.
  for (CrpgStmtDiv* div : m_divsWithoutFactor1) {
    auto* res = RpgAs<CrpgVar>(div->GetResult());
    CrpgDeclare* rd = res ? res->GetDecl() : nullptr;
    // The counter makes each temporary's name different. It takes the type of the result field,
    // which is the dividend, or packed (30, 9) if that has no declaration.
    CrpgDeclare* tmp =
        ImplicitDecl("_div_temp_" + std::to_string(++m_tempCount),
                     rd ? rd->GetVarType().Get() : new CrpgPackedFormat(30, 9), rdField);
    auto* v = new CrpgVar(tmp->GetName());
    v->SetDeclaration(tmp);
    v->SetLine(div->GetLine());
    div->SetTemp(v);
  }
  // An IF's condition is also what it reads (the analyses find it there).
  for (CrpgStatement* s : m_tree.m_statements)
    if (auto* blk = RpgAs<CrpgStmtIf>(s))
      if (CExpr* cond = blk->GetCondition())
        blk->SetRUsedVars(CloneExpr(cond));
  // Has to run after layout and name linking, as it reads the declaration, type and size of the
  // RESET target.
  AddResetValues();
  MakeDecisions();
  AssignModelIds();
}

// ---- the tree and the entry points --------------------------------------------------------------

RpgReadError::RpgReadError(const String& file, int line, const String& message)
    : std::runtime_error(file.str() + ":" + std::to_string(line) + ": " + message.str()),
      m_file(file), m_line(line), m_message(message) {}

namespace {
CNode* LookupInTree(const void* model, long id) {
  // The cast holds only for an RpgTree. Read registers this function together with such a tree,
  // and the two must stay a pair.
  return static_cast<const RpgTree*>(model)->GetNodeByModelId(id);
}
} // namespace

RpgTree::RpgTree() : m_pool(std::make_unique<Pool>(Pool::Arena::kOwn)) {}

RpgTree::~RpgTree() {
  // The global pointers are cleared only if they still belong to this tree. When another program
  // has been read since, they refer to that one and must be left alone.
  if (tessagram::GetCurrentModel() == this)
    tessagram::SetCurrentModel(nullptr, nullptr);
  if (ApplicationCommunications == m_comms.get())
    ApplicationCommunications = nullptr;
  // The decisions refer to nodes of the tree, so they are released before the pool.
  m_comms.reset();
  m_pool.reset();
}

long RpgTree::GetModelId(const CNode* node) const {
  auto it = m_ids.find(node);
  // 0 means no id. It cannot be a real one, because lines count from 1 and the smallest id is
  // therefore above 10000.
  return it == m_ids.end() ? 0 : it->second;
}

CNode* RpgTree::GetNodeByModelId(long id) const {
  auto it = m_byId.find(id);
  return it == m_byId.end() ? nullptr : it->second;
}

std::unique_ptr<RpgTree> RpgSourceReader::Read(std::string_view text, const String& fileName) {
  // If Run throws, the tree is destroyed on the way out and the registration below does not take
  // place, so no half-read tree becomes the current one.
  auto tree = std::make_unique<RpgTree>();
  tree->m_file = fileName;
  RpgReaderImpl reader(*tree, fileName);
  reader.Run(text);
  // Makes this tree the current model. The globals hold plain pointers, so the caller has to keep
  // the returned tree for as long as they are used. Its destructor takes them back.
  tessagram::SetCurrentModel(tree.get(), &LookupInTree);
  ApplicationCommunications = tree->m_comms.get(); // the decisions of the program under analysis
  return tree;
}

std::unique_ptr<RpgTree> RpgSourceReader::ReadFile(const std::string& path) {
  // Opened in binary mode, so line ends arrive unchanged and ReadMember removes the CR itself.
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw RpgReadError(String(path), 0, String("cannot read the file"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Read(text, String(path));
}

} // namespace krnl

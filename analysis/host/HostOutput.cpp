/*
 * Turns the results of an analysis into printable lines for decisions, errors and warnings.
 * Expressions are rendered recursively from their syntax trees, with a separate, simpler rendering
 * for RPG nodes. Both decision listings collect pointers, sort them by statement line and then
 * build one line for each decision, so the analysis data keeps its own order. Each finished line
 * passes through the escaping step as a whole, which covers file names, values and messages alike.
 */
#include "analysis/host/HostOutput.h"

#include <algorithm>

#include "analysis/engine/cl/ClNodes.h"
#include "analysis/engine/rpg/RpgNodes.h"

namespace analysis::host {

using namespace krnl;

namespace {

// The operator code is the index, so the order of the table must follow the numbering of the
// codes: 0 is "+", 8 is "*LT". A code outside the table gives "?".
const char* BinaryOperatorText(int op) {
  static const char* const kTexts[] = {"+",   "-",   "/",    "*",     "*OR",   "*AND",
                                       "*EQ", "*GT", "*LT",  "*GE",   "*LE",   "*NE",
                                       "*NG", "*NL", "*CAT", "*BCAT", "*TCAT", "/"};
  return op >= 0 && op < static_cast<int>(std::size(kTexts)) ? kTexts[op] : "?";
}

// Declared ahead because lists and expressions contain each other: ListText calls Text, which
// calls ListText for parameters and nested lists.
std::string Text(const CNode* node);

std::string ListText(const CSequence* list) {
  std::string out;
  for (NodeRef* r = list ? list->GetFirst() : nullptr; r; r = r->next) {
    // The blank depends on the text so far and not on the position, so leading elements that
    // render as nothing leave no blank. A null list gives empty text.
    if (!out.empty())
      out += ' ';
    out += Text(r->node);
  }
  return out;
}

std::string Text(const CNode* node) {
  auto* n = const_cast<CNode*>(node);
  if (!n)
    return "";
  if (auto* b = KindAs<CclBinExpr>(n)) {
    // A chain of operators grows to the left; it is written in a loop, however long it is.
    std::vector<CclBinExpr*> chain{b};
    // Collects the operators from the outermost to the innermost; the last one has a left operand
    // that is no binary expression.
    while (auto* next = KindAs<CclBinExpr>(chain.back()->GetLeft()))
      chain.push_back(next);
    std::string out;
    // Every nested left operand starts at the same place, so all opening parentheses come first.
    // For a + b + c the chain holds two operators, giving "((a", then " + b)" and " + c)".
    // Qualified names get no parentheses.
    for (CclBinExpr* e : chain)
      if (e->GetBinOper() != boQualify)
        out += '(';
    out += Text(chain.back()->GetLeft());
    // Backwards, because the innermost operator belongs next to the leftmost operand. Right
    // operands go through Text again, so nesting on that side does use recursion.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if ((*it)->GetBinOper() == boQualify) {
        out += "/" + Text((*it)->GetRight());
      } else {
        out += std::string(" ") + BinaryOperatorText((*it)->GetBinOper()) + " ";
        out += Text((*it)->GetRight()) + ")";
      }
    }
    return out;
  }
  if (auto* v = KindAs<CclVar>(n))
    return v->GetName().str();
  if (auto* c = KindAs<CclConst>(n))
    return c->GetValue().str();
  if (auto* name = KindAs<CclName>(n))
    return name->GetValue().str();
  if (auto* f = KindAs<CclFunc>(n))
    return f->GetName().str() + "(" + ListText(f->GetParams()) + ")";
  if (auto* u = KindAs<CclUnExpr>(n)) {
    // An operator that is neither the negation nor the minus is shown as "+".
    const char* op = u->GetUnOper() == uoNot ? "*NOT " : u->GetUnOper() == uoMinus ? "-" : "+";
    return op + Text(u->GetOperand());
  }
  if (auto* s = KindAs<CSequence>(n))
    return "(" + ListText(s) + ")";
  // Kinds without a rendering of their own fall back to the node's own description.
  return n->Info().str();
}

} // namespace

std::string ExpressionText(const CNode* expr) {
  return Text(expr);
}

std::string Printable(const std::string& text) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Line feeds are among these, so a value or message that contains one cannot break its output
    // line in two.
    if (c < 0x20 || c == 0x7F) {
      escape(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence stands; any other byte is escaped on its own.
    const size_t n = (c >> 5) == 6 && c >= 0xC2    ? 1
                     : (c >> 4) == 14              ? 2
                     : (c >> 3) == 30 && c <= 0xF4 ? 3
                                                   : 0;
    // The last continuation byte must still be inside the text. This test stands before the loop,
    // so the loop cannot read past the end.
    bool ok = n > 0 && i + n < text.size();
    for (size_t k = 1; ok && k <= n; ++k)
      ok = (static_cast<unsigned char>(text[i + k]) >> 6) == 2;
    if (!ok) {
      // Only the lead byte is consumed, and the next bytes are judged afresh: E2 82 41 becomes
      // "\xE2\x82A", keeping the letter.
      escape(c);
      ++i;
      continue;
    }
    out.append(text, i, n + 1);
    i += n + 1;
  }
  return out;
}

std::string ValueText(const std::string& value) {
  // The quotes keep a decision with one empty value, "{''}", distinct from one without values,
  // "{}".
  return value.empty() ? "''" : value;
}

std::vector<std::string> DecisionLines(const std::string& file, CApplicationDecisions& decisions) {
  std::vector<CDecision*> ordered;
  for (CDecision& d : decisions)
    ordered.push_back(&d);
  auto line = [](CDecision* d) {
    return d->GetStatement().node ? d->GetStatement().node->GetLine() : 0;
  };
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&](CDecision* a, CDecision* b) { return line(a) < line(b); });
  std::vector<std::string> lines;
  for (CDecision* d : ordered) {
    std::string values;
    for (CNode* v : d->GetValues()) {
      // Works as a separator test because ValueText never returns empty text, so even an empty
      // first value is followed by a comma.
      if (!values.empty())
        values += ", ";
      auto* c = KindAs<CclConst>(v);
      values += ValueText(c ? c->GetValue().str() : Text(v));
    }
    // Dead takes precedence: a decision that is both dead and completely resolved is listed as
    // dead.
    const char* state = d->GetDead() ? "dead" : d->GetCompletelyResolved() ? "complete" : "partial";
    lines.push_back(Printable(file + ":" + std::to_string(line(d)) + ": " +
                              ExpressionText(d->GetExpr().node) + " = {" + values + "} " + state));
  }
  return lines;
}

namespace {

std::string RpgText(const CNode* node) {
  if (!node)
    return "?";
  // The kind test must come before the static_cast, which checks nothing itself. Names are put in
  // upper case, as RPG does not distinguish case in them.
  if (node->IsKindOf(CrpgNode::iFamily + 65))
    return static_cast<const CrpgVar*>(node)->GetName().Upper().str();
  if (node->IsKindOf(CrpgNode::iFamily + 64))
    return static_cast<const CrpgConst*>(node)->GetValue().str();
  return node->Info().str();
}

} // namespace

std::vector<std::string> RpgDecisionLines(const std::string& file,
                                          const CApplicationCommunications& communications) {
  std::vector<const CCommunicationInfoDecision*> ordered(
      const_cast<CApplicationCommunications&>(communications).GetDecisions().begin(),
      const_cast<CApplicationCommunications&>(communications).GetDecisions().end());
  auto line = [](const CCommunicationInfoDecision* d) {
    return d->GetDecisionNode() ? d->GetDecisionNode()->GetLine() : 0;
  };
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&](auto* a, auto* b) { return line(a) < line(b); });
  std::vector<std::string> lines;
  for (const CCommunicationInfoDecision* d : ordered) {
    std::string exprs;
    for (NodeRef* r = d->GetDecisionExpressions() ? d->GetDecisionExpressions()->GetFirst()
                                                  : nullptr;
         r; r = r->next)
      exprs += (exprs.empty() ? "" : ", ") + RpgText(r->node);
    std::string values;
    // Only the last element, the latest resolution, is listed; the test for empty is needed
    // because back() on an empty container is undefined.
    if (!d->GetResolutions().empty())
      for (const auto& inner : d->GetResolutions().back()) {
        std::string set;
        for (const String& v : inner)
          set += (set.empty() ? "" : ", ") + ValueText(v.str());
        // Each inner set gets its own braces, so two expressions with the values A and B, and an
        // empty value, read "{A, B}, {''}".
        values += (values.empty() ? "{" : ", {") + set + "}";
      }
    // Without a resolution the line still shows an empty set, so its form stays the same.
    if (values.empty())
      values = "{}";
    const char* state = d->GetIsDead()                ? "dead"
                        : d->GetCompletelyResolved() ? "complete"
                                                     : "partial";
    lines.push_back(Printable(file + ":" + std::to_string(line(d)) + ": " + exprs + " = " +
                              values + " " + state));
  }
  return lines;
}

std::vector<std::string> ErrorLines(const std::string& file,
                                    const std::vector<ErrorReport>& reports) {
  std::vector<std::string> lines;
  for (const ErrorReport& r : reports) {
    std::string text = file + ":" + std::to_string(r.line) + ": error " + std::to_string(r.number);
    // A colon introduces the first argument and blanks separate the rest, as in "f:3: error 100: A
    // B"; without arguments the line ends at the number.
    for (size_t i = 0; i < r.arguments.size(); ++i)
      text += (i == 0 ? ": " : " ") + r.arguments[i].str();
    lines.push_back(Printable(text));
  }
  return lines;
}

std::vector<std::string> WarningLines(const std::string& file,
                                      const std::vector<std::pair<int, std::string>>& warnings) {
  std::vector<std::string> lines;
  // Keeps the order in which the warnings were given; unlike the decisions, they are not sorted by
  // line.
  for (const auto& [line, message] : warnings)
    lines.push_back(Printable(file + ":" + std::to_string(line) + ": warning: " + message));
  return lines;
}

} // namespace analysis::host

#include "analysis/host/HostOutput.h"

#include <algorithm>

#include "analysis/engine/cl/ClNodes.h"

namespace analysis::host {

using namespace krnl;

namespace {

const char* BinaryOperatorText(int op) {
  static const char* const kTexts[] = {"+",   "-",   "/",    "*",     "*OR",  "*AND",
                                       "*EQ", "*GT", "*LT",  "*GE",   "*LE",  "*NE",
                                       "*NG", "*NL", "*CAT", "*BCAT", "*TCAT"};
  return op >= 0 && op < static_cast<int>(std::size(kTexts)) ? kTexts[op] : "?";
}

std::string Text(const CNode* node);

std::string ListText(const CSequence* list) {
  std::string out;
  for (NodeRef* r = list ? list->GetFirst() : nullptr; r; r = r->next) {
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
  if (auto* v = KindAs<CclVar>(n))
    return v->GetName().str();
  if (auto* c = KindAs<CclConst>(n))
    return c->GetValue().str();
  if (auto* name = KindAs<CclName>(n))
    return name->GetValue().str();
  if (auto* f = KindAs<CclFunc>(n))
    return f->GetName().str() + "(" + ListText(f->GetParams()) + ")";
  if (auto* b = KindAs<CclBinExpr>(n))
    return "(" + Text(b->GetLeft()) + " " + BinaryOperatorText(b->GetBinOper()) + " " +
           Text(b->GetRight()) + ")";
  if (auto* u = KindAs<CclUnExpr>(n)) {
    const char* op = u->GetUnOper() == uoNot ? "*NOT " : u->GetUnOper() == uoMinus ? "-" : "+";
    return op + Text(u->GetOperand());
  }
  if (auto* s = KindAs<CSequence>(n))
    return "(" + ListText(s) + ")";
  return n->Info().str();
}

} // namespace

std::string ExpressionText(const CNode* expr) {
  return Text(expr);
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
      if (!values.empty())
        values += ", ";
      auto* c = KindAs<CclConst>(v);
      values += c ? c->GetValue().str() : Text(v);
    }
    const char* state = d->GetDead() ? "dead" : d->GetCompletelyResolved() ? "complete" : "partial";
    lines.push_back(file + ":" + std::to_string(line(d)) + ": " +
                    ExpressionText(d->GetExpr().node) + " = {" + values + "} " + state);
  }
  return lines;
}

std::vector<std::string> ErrorLines(const std::string& file,
                                    const std::vector<ErrorReport>& reports) {
  std::vector<std::string> lines;
  for (const ErrorReport& r : reports) {
    std::string text = file + ":" + std::to_string(r.line) + ": error " + std::to_string(r.number);
    for (size_t i = 0; i < r.arguments.size(); ++i)
      text += (i == 0 ? ": " : " ") + r.arguments[i].str();
    lines.push_back(std::move(text));
  }
  return lines;
}

} // namespace analysis::host

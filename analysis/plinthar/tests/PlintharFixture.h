// The RPG data-flow objects run over RPG program text: the reader's tree, the program model and
// a driver that builds the tree queries, the graphs, the aliases and the use/def (no runtime, so
// the propagation itself does not run).
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "analysis/engine/dfa/DataFlow.h"
#include "analysis/engine/kernel/Assert.h"
#include "analysis/engine/rpg/RpgSourceReader.h"
#include "analysis/engine/rpgmodel/RpgProgram.h"
#include "analysis/plinthar/DFA/CPInfo.h"
#include "analysis/plinthar/DFA/ProgCFG.h"
#include "analysis/plinthar/DFA/TreeInfo.h"
#include "analysis/plinthar/DFA/VarUsage.h"

namespace rpgdfa {

using namespace krnl;

// Assertion reports recorded and kept off standard error.
class QuietScope {
public:
  QuietScope() {
    SetAssertionEcho(false);
    ClearAssertionReports();
  }
  ~QuietScope() {
    ClearAssertionReports();
    SetAssertionEcho(true);
  }
};

class Driver : public CommonDFA {
public:
  explicit Driver(RpgProgram* model) : CommonDFA("RPG"), m_model(model) {}
  ~Driver() override = default;
  CmnTreeQueries* CreateTreeInfo(CNode* program) override {
    return new plinthar::TreeInfo(program);
  }
  CmnProgCFGBuilder* CreateCFG(CNode* program) override {
    auto* b = new plinthar::ProgCFGBuilder(this, program, m_model);
    b->Construct();
    return b;
  }
  CmnAliasAnalyzer* CreateAliasAnalyzer() override { return new plinthar::AliasAnalyzer(this); }
  CmnProgVarUsageInfo* CreateVarUsageInfo() override {
    return new plinthar::ProgVarUsageInfo(this);
  }
  CmnRuntime* CreateRuntime(NodeIntMap*, NodeIntMap*, DeclSeqMap*) override { return nullptr; }
  ProgCPInfo* CreateProgCP() override { return new plinthar::RpgProgCPInfo(this, 1); }

private:
  RpgProgram* m_model;
};

// One analysed program; the driver goes first, the tree last.
class RpgAnalysis {
public:
  explicit RpgAnalysis(const std::string& text, const char* file = "TEST.rpgle") {
    m_tree = RpgSourceReader::Read(text, String(file));
    m_model = std::make_unique<RpgProgram>(m_tree->GetProgram());
    m_dfa = std::make_unique<Driver>(m_model.get());
    m_dfa->ExecCP(m_tree->GetProgram());
  }
  ~RpgAnalysis() { m_dfa.reset(); }
  RpgTree& Tree() { return *m_tree; }
  RpgProgram& Model() { return *m_model; }
  Driver& DFA() { return *m_dfa; }
  plinthar::TreeInfo& Info() { return *static_cast<plinthar::TreeInfo*>(m_dfa->GetTreeQueries()); }
  plinthar::RpgProgCPInfo& CP() { return *static_cast<plinthar::RpgProgCPInfo*>(m_dfa->GetCP()); }
  plinthar::ProgCFGBuilder& CFG() { return *static_cast<plinthar::ProgCFGBuilder*>(m_dfa->GetCFG()); }
  CrpgProcedure* Procedure(const std::string& name) {
    for (const auto& p : m_model->getProcedures())
      if (p->getNode()->GetName().str() == name)
        return p->getNode();
    return nullptr;
  }
  // The statement of a line with that name (the first one).
  CrpgStatement* At(int line, const std::string& name) {
    for (CrpgStatement* s : m_tree->GetStatements())
      if (s->GetLine() == line && s->GetName() == String(name))
        return s;
    return nullptr;
  }

private:
  std::unique_ptr<RpgTree> m_tree;
  std::unique_ptr<RpgProgram> m_model;
  std::unique_ptr<Driver> m_dfa;
};

// "<line> <name>" of a statement, "end" for a closing node, the procedure's name.
inline std::string Label(CNode* n) {
  if (!n)
    return "null";
  if (auto* p = RpgAs<CrpgProcedure>(n))
    return "proc " + p->GetName().str();
  auto* s = RpgAs<CrpgStatement>(n);
  if (!s)
    return n->Kind().name;
  if (RpgAs<CrpgStmtEnd>(n) && s->GetName().empty())
    return "end";
  return std::to_string(s->GetLine()) + " " + s->GetName().str() +
         (RpgAs<CrpgLoopBranch>(n) ? " test" : "") +
         (RpgAs<CrpgBranch>(n) && s->GetName() == "MONITOR" ? " body" : "");
}

// A variable reference's text: its name, with "(..)" for an array element.
inline std::string VarText(CNode* n) {
  auto* v = RpgAs<CrpgVar>(n);
  if (!v)
    return n ? n->Kind().name : "null";
  return v->GetName().str() + (RpgAs<CrpgSlice>(n) ? "()" : "");
}

// The successors of a statement in a procedure's graph, each "<label>:<edge label>".
inline std::string Succs(CFGraphType* g, CNode* n) {
  std::string out;
  for (const CFGEdge& e : g->Succs(n))
    out += (out.empty() ? "" : ", ") + Label(e.to) + (e.label == -1 ? "" : ":" + std::to_string(e.label));
  return out;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string Join(const OrderedNodeSet& set) {
  std::string out;
  for (CNode* n : set) {
    if (!out.empty())
      out += " ";
    out += VarText(n);
  }
  return out;
}

} // namespace rpgdfa

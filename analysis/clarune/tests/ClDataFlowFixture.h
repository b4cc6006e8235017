// A CL program read from text and analysed by the data-flow driver with the CL tree queries,
// graph builders, alias analysis, use/def and runtime.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "analysis/clarune/DFA/ProgCFG.h"
#include "analysis/clarune/DFA/VarUsage.h"
#include "analysis/clarune/RunTime/CLRuntime.h"
#include "analysis/engine/cl/ClSourceReader.h"
#include "analysis/engine/dfa/DataFlow.h"

namespace cltest {

// The CL factory of the analysis objects.
class ClDFA : public krnl::CommonDFA {
public:
  ClDFA() : CommonDFA(krnl::String()) {}
  krnl::CmnTreeQueries* CreateTreeInfo(krnl::CNode* program) override {
    return new cl::TreeInfo(program);
  }
  krnl::CmnProgCFGBuilder* CreateCFG(krnl::CNode* program) override {
    auto* builder = new cl::ProgCFGBuilder(this, program);
    builder->Construct();
    return builder;
  }
  krnl::CmnAliasAnalyzer* CreateAliasAnalyzer() override { return new cl::AliasAnalyzer(this); }
  krnl::CmnProgVarUsageInfo* CreateVarUsageInfo() override {
    return new cl::ProgVarUsageInfo(this);
  }
  krnl::CmnRuntime* CreateRuntime(krnl::NodeIntMap* m1, krnl::NodeIntMap* m2,
                                  krnl::DeclSeqMap* m3) override {
    delete cl::CLRuntime::instance;
    return new cl::CLRuntime(m1, m2, m3, krnl::String(), "Off");
  }
};

// A program and its analysis.
class ClAnalysis {
public:
  explicit ClAnalysis(std::string_view text)
      : m_program(krnl::ClSourceReader::Read(text, "T.clp")), m_dfa(std::make_unique<ClDFA>()) {
    m_cp = m_dfa->ExecCP(m_program->GetPGM());
  }
  ~ClAnalysis() {
    m_dfa.reset();
    // The runtime outlives its driver; the tests leave none behind.
    delete cl::CLRuntime::instance;
  }
  krnl::ClProgram& Program() { return *m_program; }
  ClDFA& DFA() { return *m_dfa; }
  krnl::ProgCPInfo& CP() { return *m_cp; }
  krnl::CclCommand* Command(long n) { return m_program->GetCommand(n); }

private:
  std::unique_ptr<krnl::ClProgram> m_program;
  std::unique_ptr<ClDFA> m_dfa;
  krnl::ProgCPInfo* m_cp = nullptr;
};

} // namespace cltest

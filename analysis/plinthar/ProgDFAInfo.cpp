#include "analysis/plinthar/ProgDFAInfo.h"

#include <memory>
#include <vector>

#include "analysis/engine/kernel/Assert.h"
#include "analysis/mordavel/RunTime/Mordavel.h"
#include "analysis/plinthar/DFA/CPInfo.h"
#include "analysis/plinthar/DFA/ProgCFG.h"
#include "analysis/plinthar/DFA/TreeInfo.h"
#include "analysis/plinthar/DFA/VarUsage.h"

namespace plinthar {

using krnl::CNode;

namespace {

// The program models that the factories made. The runtime refers to the model it was made with
// after its factory is gone, so a model lives until the runtime that uses it is replaced.
std::vector<std::unique_ptr<krnl::RpgProgram>>& Models() {
  static std::vector<std::unique_ptr<krnl::RpgProgram>> models;
  return models;
}

// Frees every model but keep (which may be null).
void ReleaseModelsBut(const krnl::RpgProgram* keep) {
  auto& models = Models();
  for (auto& m : models)
    if (m.get() != keep)
      m.reset();
  std::erase(models, nullptr);
}

} // namespace

ProgDFAInfo::ProgDFAInfo() : CommonDFA(krnl::String()) {}

ProgDFAInfo::ProgDFAInfo(const ProgDFAInfo& other)
    : CommonDFA(krnl::String()), m_program(other.m_program) {}

ProgDFAInfo& ProgDFAInfo::operator=(const ProgDFAInfo& other) {
  m_program = other.m_program;
  return *this;
}

// The model that CreateCFG made stays: the runtime holds it.
ProgDFAInfo::~ProgDFAInfo() = default;

krnl::CmnTreeQueries* ProgDFAInfo::CreateTreeInfo(CNode* program) {
  return new TreeInfo(program);
}

krnl::CmnProgCFGBuilder* ProgDFAInfo::CreateCFG(CNode* program) {
  auto* node = RpgCast<krnl::CrpgProgram>(program, "node->IsKindOf( MrpgProgram() )");
  Models().push_back(std::make_unique<krnl::RpgProgram>(node));
  m_program = Models().back().get();
  m_program->createFlowGraphs(false);
  auto* builder = new ProgCFGBuilder(this, program, m_program);
  builder->Construct();
  return builder;
}

krnl::CmnAliasAnalyzer* ProgDFAInfo::CreateAliasAnalyzer() {
  return new AliasAnalyzer(this);
}

krnl::CmnProgVarUsageInfo* ProgDFAInfo::CreateVarUsageInfo() {
  return new ProgVarUsageInfo(this);
}

krnl::ProgReachDefInfo* ProgDFAInfo::CreateReachDefInfo() {
  return new krnl::ProgReachDefInfoCP(this);
}

krnl::ProgDDG* ProgDFAInfo::CreateDDG() {
  return new krnl::ProgDDG_CP(this);
}

krnl::CmnRuntime* ProgDFAInfo::CreateRuntime(krnl::NodeIntMap* m1, krnl::NodeIntMap* m2,
                                             krnl::DeclSeqMap* m3) {
  // The runtime's destructor clears the instance; the constructor installs the new one.
  delete rpg::Mordavel::instance;
  ReleaseModelsBut(m_program);
  return new rpg::Mordavel(m_program, m1, m2, m3, krnl::String(), "Off");
}

krnl::ProgCPInfo* ProgDFAInfo::CreateProgCP() {
  return new RpgProgCPInfo(this, 1);
}

} // namespace plinthar

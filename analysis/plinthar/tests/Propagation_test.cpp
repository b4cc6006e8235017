// Constant propagation over RPG text with the RPG runtime: the seeded entry values, the branches
// decided by their conditions, and what a call or a loop counter leaves not constant.
#include <gtest/gtest.h>

#include "analysis/mordavel/RunTime/Mordavel.h"
#include "analysis/plinthar/tests/PlintharFixture.h"

namespace {

using namespace krnl;
using namespace rpgdfa;

class RuntimeDriver : public Driver {
public:
  explicit RuntimeDriver(RpgProgram* model) : Driver(model), m_model(model) {}
  ~RuntimeDriver() override = default;
  CmnRuntime* CreateRuntime(NodeIntMap* m1, NodeIntMap* m2, DeclSeqMap* m3) override {
    m_runtime = std::make_unique<rpg::Mordavel>(m_model, m1, m2, m3, "RPG", "");
    return m_runtime.get();
  }
  // The runtime outlives the analysis, as the library's current runtime does.
  std::unique_ptr<rpg::Mordavel> m_runtime;

private:
  RpgProgram* m_model;
};

struct RpgRun {
  explicit RpgRun(const std::string& text) {
    tree = RpgSourceReader::Read(text, "PROP.rpgle");
    model = std::make_unique<RpgProgram>(tree->GetProgram());
    dfa = std::make_unique<RuntimeDriver>(model.get());
    cp = dfa->ExecCP(tree->GetProgram());
  }
  ~RpgRun() {
    std::unique_ptr<rpg::Mordavel> runtime = std::move(dfa->m_runtime);
    dfa.reset();
  }
  CrpgStatement* At(int line, const std::string& name) {
    for (CrpgStatement* s : tree->GetStatements())
      if (s->GetLine() == line && s->GetName() == String(name))
        return s;
    return nullptr;
  }
  // The constants of an expression before a statement, then "+nonconst"
  // when it may also hold a value that is not a constant; "dead" for an unreachable statement.
  // Each constant is written as the runtime writes it.
  std::string Values(CNode* stmt, CNode* expr) {
    LatticeValue* v = nullptr;
    bool dead = false;
    cp->GetExprValue(stmt, expr, v, dead);
    if (dead)
      return "dead";
    if (!v)
      return "none";
    std::string out;
    for (RTConst* c : v->Constants()) {
      out += (out.empty() ? "" : " ") + c->ToString().str();
    }
    if (v->isNonconst())
      out += out.empty() ? "nonconst" : " +nonconst";
    return out;
  }
  std::unique_ptr<RpgTree> tree;
  std::unique_ptr<RpgProgram> model;
  std::unique_ptr<RuntimeDriver> dfa;
  ProgCPInfo* cp = nullptr;
};

CNode* Var(CrpgStatement* s) {
  return RpgAs<CrpgStmtEval>(s) ? static_cast<CrpgStmtEval*>(s)->GetRhs() : s->GetFactor2();
}

TEST(PlintharPropagation, EntryValuesBranchesCallsAndCounters) {
  RpgRun r(R"(**FREE
dcl-pr Upd extpgm('UPD');
  p char(10);
end-pr;
dcl-pi *n;
  mode char(1);
end-pi;
dcl-s pgm char(10);
dcl-s n int(10) inz(1);
dcl-s out char(10);
dcl-s i int(10);
if mode = 'A';
  pgm = 'FIRST';
endif;
if n = 2;
  pgm = 'NEVER';
endif;
out = pgm;
Upd(pgm);
out = pgm;
for i = 1 to 3;
endfor;
out = %char(i);
return;
)");
  ASSERT_NE(r.cp, nullptr);
  // Set in one branch only: its blank start is among the values.
  CrpgStatement* first = r.At(18, "EVAL");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(r.Values(first, Var(first)),
            "{ctString: '          '} {ctString: 'FIRST     '}");
  // A condition that never holds: its branch never runs.
  EXPECT_EQ(r.Values(r.At(16, "EVAL"), Var(r.At(16, "EVAL"))), "dead");
  // A parameter passed by reference is not a constant after the call, without what it held.
  CrpgStatement* after = r.At(20, "EVAL");
  EXPECT_EQ(r.Values(after, Var(after)), "nonconst");
  // The loop counter is not a constant after the loop.
  CrpgStatement* counted = r.At(23, "EVAL");
  auto* func = RpgAs<CrpgFunc>(Var(counted));
  ASSERT_NE(func, nullptr);
  EXPECT_EQ(r.Values(counted, func->GetArgs()->GetAt(0)), "nonconst");
}

TEST(PlintharPropagation, WhenLoopTestsAndSubprocedureEntries) {
  RpgRun r(R"(**FREE
dcl-s n int(10) inz(1);
dcl-s s char(5);
dcl-ds rec;
  code char(3);
  num zoned(3: 0);
end-ds;
select;
  when n = 1;
    s = 'ONE';
  other;
    s = 'OTHER';
endsl;
dow n > 5;
  s = 'LOOP';
enddo;
s = Work();
s = code;
return;
dcl-proc Work;
  dcl-pi *n char(5);
  end-pi;
  dcl-s local char(5) inz('LOC');
  return local;
end-proc;
)");
  ASSERT_NE(r.cp, nullptr);
  auto* one = r.At(10, "EVAL");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(r.Values(one, Var(one)), "{ctString: 'ONE'}");
  EXPECT_EQ(r.Values(r.At(12, "EVAL"), Var(r.At(12, "EVAL"))), "dead");
  EXPECT_EQ(r.Values(r.At(15, "EVAL"), Var(r.At(15, "EVAL"))), "dead");
  // The procedure called from the mainline is reached, and starts from its INZ.
  auto* ret = RpgAs<CrpgStmtReturn>(r.At(24, "RETURN"));
  ASSERT_NE(ret, nullptr);
  EXPECT_EQ(r.Values(ret, ret->GetReturn()), "{ctString: 'LOC  '}");
  // A structure without INZ is blank: so are its character subfields.
  auto* code = RpgAs<CrpgStmtEval>(r.At(18, "EVAL"));
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(r.Values(code, code->GetRhs()), "{ctString: '   '}");
}

} // namespace

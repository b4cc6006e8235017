// The RPG source reader over programs in every style: fixed form with indicators and
// subroutines, RPG IV fixed form with structures, free form with procedures, prototypes and
// embedded SQL, /COPY members, and the errors it reports for what it does not understand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "analysis/engine/kernel/Assert.h"
#include "analysis/engine/rpg/RpgSourceReader.h"
#include "analysis/engine/sql/SqlNodes.h"

using namespace krnl;

namespace {
const std::string kFixtures = RPG_FIXTURE_DIR;

std::unique_ptr<RpgTree> ReadFixture(const std::string& name) {
  return RpgSourceReader::ReadFile(kFixtures + "/" + name);
}

// One line per statement: "<line> <kind> <name>", nested statements indented by two blanks.
void DumpList(CSequence* list, int depth, std::ostringstream& out);
void DumpStmt(CNode* n, int depth, std::ostringstream& out) {
  auto* s = RpgAs<CrpgStatement>(n);
  if (!s)
    return;
  out << std::string(2 * depth, ' ') << s->GetLine() << " " << s->Kind().name << " "
      << s->GetName().str() << "\n";
  if (auto* b = RpgAs<CrpgBlock>(s)) {
    for (NodeRef* r = b->GetBranches()->GetFirst(); r; r = r->next) {
      if (auto* br = RpgAs<CrpgBranch>(r->node)) {
        out << std::string(2 * depth + 2, ' ') << br->GetLine() << " " << br->Kind().name << " "
            << br->GetName().str() << "\n";
        DumpList(br->GetStatements(), depth + 2, out);
      } else if (auto* elif = RpgAs<CrpgStmtIf>(r->node)) {
        out << std::string(2 * depth + 2, ' ') << elif->GetLine() << " StmtIf ELSEIF\n";
        DumpList(elif->GetBody()->GetStatements(), depth + 2, out);
      } else {
        DumpStmt(r->node, depth + 1, out);
      }
    }
    if (b->GetEnd())
      DumpStmt(b->GetEnd(), depth, out);
  } else if (auto* sr = RpgAs<CrpgSubroutine>(s)) {
    DumpList(sr->GetBody(), depth + 1, out);
    if (sr->GetEnd())
      DumpStmt(sr->GetEnd(), depth, out);
  }
}
void DumpList(CSequence* list, int depth, std::ostringstream& out) {
  for (NodeRef* r = list ? list->GetFirst() : nullptr; r; r = r->next)
    DumpStmt(r->node, depth, out);
}
std::string Dump(CrpgProcedure* proc) {
  std::ostringstream out;
  DumpList(proc->GetBody(), 0, out);
  return out.str();
}

CrpgDeclare* FindDecl(CSequence* decls, const std::string& name) {
  for (NodeRef* r = decls->GetFirst(); r; r = r->next)
    if (auto* d = RpgAs<CrpgDeclare>(r->node); d && d->GetUpperName() == String(name))
      return d;
  return nullptr;
}
} // namespace

TEST(RpgSourceReader, DumpInvoice) {
  auto tree = ReadFixture("INVOICE.rpgle");
  std::cout << Dump(tree->GetProgram()->GetMainline());
}
TEST(RpgSourceReader, DumpOrders) {
  auto tree = ReadFixture("ORDERS.rpgle");
  for (NodeRef* r = tree->GetProgram()->GetProcedures()->GetFirst(); r; r = r->next)
    std::cout << "PROC " << static_cast<CrpgProcedure*>(r->node)->GetName().str() << "\n"
              << Dump(static_cast<CrpgProcedure*>(r->node));
}
TEST(RpgSourceReader, DumpMixed) {
  auto tree = ReadFixture("MIXED.rpgle");
  std::cout << Dump(tree->GetProgram()->GetMainline());
}

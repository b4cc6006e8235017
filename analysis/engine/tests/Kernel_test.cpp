// Kernel services: node pools and ids, kinds, parts, assertion recording, the error table, the
// configuration, binary and indented files, tracing and the data-flow pool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "analysis/engine/dfa/NodeIdMap.h"
#include "analysis/engine/kernel/Assert.h"
#include "analysis/engine/kernel/Config.h"
#include "analysis/engine/kernel/DFAPool.h"
#include "analysis/engine/kernel/ErrorTable.h"
#include "analysis/engine/kernel/Files.h"
#include "analysis/engine/kernel/Node.h"
#include "analysis/engine/kernel/Storage.h"
#include "analysis/engine/kernel/Trace.h"

using namespace krnl;

TEST(Kernel, PoolsOwnTheirNodesAndIdsLookBack) {
  unsigned uid = 0;
  {
    Pool pool;
    PoolScope scope(pool);
    auto* seq = new CSequence();
    seq->AddNext(new CExpr());
    seq->AddNext(nullptr);
    uid = seq->GetUID();
    EXPECT_EQ(GetNodeByUID(uid), seq);
    EXPECT_EQ(pool.NodeCount(), 2u);
    EXPECT_EQ(seq->GetCount(), 2);
    delete seq->GetAt(0); // a node may also go early; the pool forgets it
    EXPECT_EQ(pool.NodeCount(), 1u);
    void* block = pool.PAlloc(64);
    pool.PFree(block);
    pool.PAlloc(32); // freed with the pool
  }
  EXPECT_EQ(GetNodeByUID(uid), nullptr);
  // A node outside any scope belongs to the persistent pool; one on the stack to no pool.
  size_t before = GetPersistentPool().NodeCount();
  new CSequence();
  EXPECT_EQ(GetPersistentPool().NodeCount(), before + 1);
  {
    CSequence onStack;
    EXPECT_EQ(GetPersistentPool().NodeCount(), before + 1);
  }
}

namespace {
// A node that takes a sub-node in its constructor, as many node classes do.
class Holder : public CSequence {
public:
  explicit Holder(CNode* child) { AddNext(child); }
};
} // namespace

TEST(Kernel, NodesMadeInsideAnotherNodesConstructionJoinThePoolToo) {
  // A program's own arena holds its nodes, cells and part lists; statements lie in a stream of
  // their own. Everything goes with the pool, also a node made in the arguments of another's
  // constructor (it used to stay outside the pool and was never freed).
  unsigned outer = 0, inner = 0, statement = 0;
  {
    Pool pool(Pool::Arena::kOwn);
    PoolScope scope(pool);
    auto* holder = new Holder(new Holder(new CExpr()));
    outer = holder->GetUID();
    inner = holder->GetAt(0)->GetUID();
    EXPECT_EQ(pool.NodeCount(), 3u);
    {
      StatementNodes statements;
      statement = (new CSequence())->GetUID();
    }
    holder->SetPart("P", GetNodeByUID(statement));
    EXPECT_EQ(holder->GetPart("P"), GetNodeByUID(statement));
    EXPECT_EQ(pool.NodeCount(), 4u);
  }
  EXPECT_EQ(GetNodeByUID(outer), nullptr);
  EXPECT_EQ(GetNodeByUID(inner), nullptr);
  EXPECT_EQ(GetNodeByUID(statement), nullptr);
}

// A large program's arena goes on past its first slabs to slabs of one large page each: nodes
// there are freed to their own chunk and made again like any other.
TEST(Kernel, ArenaPastItsFirstSlabsFreesAndReusesNodes) {
  std::vector<unsigned> gone;
  {
    Pool pool(Pool::Arena::kOwn);
    PoolScope scope(pool);
    std::vector<CNode*> nodes;
    for (int i = 0; i < 40000; ++i) { // about 8 MB: past the first slabs, into large ones
      nodes.push_back(new CSequence());
      nodes.back()->SetLine(i);
    }
    for (size_t i = 0; i < nodes.size(); i += 3) {
      gone.push_back(nodes[i]->GetUID());
      delete nodes[i];
      nodes[i] = nullptr;
    }
    std::set<CNode*> live(nodes.begin(), nodes.end());
    live.erase(nullptr);
    for (int i = 0; i < 10000; ++i)
      EXPECT_TRUE(live.insert(new CSequence()).second) << "a live node's block handed out again";
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i])
        ASSERT_EQ(nodes[i]->GetLine(), static_cast<int>(i));
    EXPECT_EQ(pool.NodeCount(), live.size());
  }
  for (unsigned uid : gone)
    EXPECT_EQ(GetNodeByUID(uid), nullptr);
}

TEST(Kernel, KindsPartsAndAttributes) {
  Pool pool;
  PoolScope scope(pool);
  auto* seq = new CSequence();
  EXPECT_TRUE(seq->IsKindOf(CNode::iFamily + 1));
  EXPECT_TRUE(seq->IsKindOf(CNode::iFamily + 0));
  EXPECT_FALSE(seq->IsKindOf(CNode::iFamily + 3));
  EXPECT_EQ(seq->Family(), CNode::iFamily);
  EXPECT_EQ(seq->LocalMark(), 1);
  auto* e = new CExpr();
  seq->SetPart("X", e);
  EXPECT_EQ(seq->GetPart("X"), e);
  seq->SetPart("X", nullptr);
  EXPECT_EQ(seq->GetPart("X"), nullptr);
  EXPECT_EQ(seq->GetPart("Y"), nullptr);
  EXPECT_FALSE(e->GetAttribute(2));
  e->SetAttribute(2, true);
  EXPECT_TRUE(e->GetAttribute(2));
  EXPECT_FALSE(e->GetAttribute(40));
  e->SetLine(12);
  EXPECT_EQ(e->Info(), "Expr (line 12)");
  EXPECT_TRUE(CompareNodes(e, e));
  EXPECT_EQ(GetKeyFromNode(e), static_cast<int>(e->GetUID()));
}

TEST(Kernel, AssertionsAreRecordedAndErrorsNumbered) {
  SetAssertionEcho(false);
  ClearAssertionReports();
  _KS_ASSERT(".\\DFA\\TreeInfo", 289, "Stmt");
  ASSERT_EQ(AssertionReports().size(), 1u);
  EXPECT_EQ(AssertionReports()[0].source, ".\\DFA\\TreeInfo");
  EXPECT_EQ(AssertionReports()[0].line, 289);
  EXPECT_EQ(AssertionReports()[0].text, "Stmt");
  ClearAssertionReports();
  SetAssertionEcho(true);

  CSequence stmt;
  stmt.SetLine(7);
  ErrorTable.Clear();
  ErrorTable.Error(&stmt, 19501);
  ASSERT_EQ(ErrorTable.Reports().size(), 1u);
  EXPECT_EQ(ErrorTable.Reports()[0].line, 7);
  EXPECT_EQ(ErrorTable.Reports()[0].number, 19501);
  EXPECT_FALSE(CErrorTable::Text(19500).empty());
  ErrorTable.Clear();
  Erd.SetReturnCode(0);
  EXPECT_EQ(Erd.GetReturnCode(), 0);
}

TEST(Kernel, ProgramIdSplitsAtSlashes) {
  struct Case {
    const char* id;
    const char* name;
    size_t qualifiers;
  } cases[] = {
      {"LIB/QCLSRC/PAYROLL", "PAYROLL", 2}, {"payroll", "payroll", 0}, {"", "", 0}, {"A/", "", 1}};
  for (const Case& c : cases) {
    CSplitedSpec s(c.id);
    EXPECT_EQ(s.Name(), c.name) << c.id;
    EXPECT_EQ(s.Qualifiers().size(), c.qualifiers) << c.id;
  }
}

TEST(Kernel, BinaryAndIndentedFiles) {
  BinFile bin;
  bin << 1u << -2 << static_cast<short>(3) << 1.0;
  bin.Write("AB", 2);
  const std::string expected("\x01\x00\x00\x00\xFE\xFF\xFF\xFF\x03\x00"
                             "\x00\x00\x00\x00\x00\x00\xF0\x3F"
                             "AB",
                             20);
  EXPECT_EQ(bin.Contents(), expected);

  auto path = std::filesystem::temp_directory_path() /
              ("kernel_indent_" + std::to_string(getpid()) + ".txt");
  {
    IndentFile out(path.string());
    out.PrintString("CalGraph:\n");
    out.Indent();
    out.PrintString("CALL A\nCALL B\n");
    out.Flush();
    out.PrintString("tail");
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "CalGraph:\n  CALL A\n  CALL B\n  tail");
  std::filesystem::remove(path);
}

namespace {
struct CountWriter : Trace::TraceObjectWriter {
  explicit CountWriter(const Trace::TraceOption& o) : TraceObjectWriter(Trace::Tag("TEST"), o, 1) {}
  bool Write(BinFile& out, const void* object) override {
    if (!object)
      return false;
    out << *static_cast<const int*>(object);
    return true;
  }
};
} // namespace

TEST(Kernel, TraceWritersRunWhileTheirOptionIsOn) {
  Trace::TraceOption option("KernelTestA|KernelTestB");
  CountWriter writer(option);
  BinFile file;
  Trace::tracer.SetFile(&file);
  int v = 5;
  EXPECT_FALSE(TraceLog::ReferenceObject(Trace::Tag("TEST"), &v));
  Trace::Enable("KernelTestB");
  EXPECT_TRUE(option.IsOn());
  EXPECT_TRUE(TraceLog::ReferenceObject(Trace::Tag("TEST"), &v));
  EXPECT_FALSE(TraceLog::ReferenceObject(Trace::Tag("TEST"), nullptr));
  EXPECT_FALSE(TraceLog::ReferenceObject(Trace::Tag("NONE"), &v));
  Trace::Enable("KernelTestB", false);
  Trace::tracer.SetFile(nullptr);
  EXPECT_EQ(file.Contents(), std::string("\x05\x00\x00\x00", 4));
  EXPECT_EQ(Trace::Tag("DCLN"), 0x4E4C4344u);
}

TEST(Kernel, DataFlowPoolRecyclesBlocks) {
  DFAPoolCreate();
  DFAPoolAlloc alloc;
  size_t before = DFAPoolInUse();
  void* a = alloc.Alloc(24);
  void* big = alloc.Alloc(10000);
  EXPECT_EQ(DFAPoolInUse(), before + 32 + 10000);
  alloc.Free(a, 24);
  EXPECT_EQ(alloc.Alloc(20), a); // same size class, same block
  alloc.Free(a, 20);
  alloc.Free(big, 10000);
  EXPECT_EQ(DFAPoolInUse(), before);
}

// Values by node id: nodes whose ids lie far from the first ones met go to the map beside the
// array, and every node finds the value it was given, however the two are mixed.
TEST(Kernel, NodeIdMapKeepsEveryValueInArrayOrMap) {
  struct None {
    static int Value() { return -1; }
  };
  Pool pool;
  PoolScope scope(pool);
  std::vector<CNode*> early, late;
  for (int i = 0; i < 100; ++i)
    early.push_back(new CSequence());
  for (int i = 0; i < 20000; ++i) // ids the map never sees, past its window
    delete new CSequence();
  for (int i = 0; i < 100; ++i)
    late.push_back(new CSequence());
  NodeIdMap<int, None> map;
  bool added = false;
  map.Get(late[50], &added) = 7; // the first id met sets the window
  EXPECT_TRUE(added);
  for (size_t i = 0; i < early.size(); ++i) {
    map.Get(early[i], &added) = static_cast<int>(i); // below the window: the map
    EXPECT_TRUE(added);
    map.Get(late[i]) = 1000 + static_cast<int>(i);
  }
  map.Get(early[3], &added);
  EXPECT_FALSE(added);
  for (size_t i = 0; i < early.size(); ++i) {
    ASSERT_NE(map.Find(early[i]), nullptr);
    EXPECT_EQ(*map.Find(early[i]), static_cast<int>(i));
    EXPECT_EQ(*map.Find(late[i]), 1000 + static_cast<int>(i));
  }
  CNode* stranger = new CSequence();
  EXPECT_EQ(map.Find(stranger), nullptr);
  EXPECT_EQ(map.Find(nullptr), nullptr);
}

// Once nothing is handed out the pool is carved again from its first chunk, in order; while
// blocks are out, none is handed out twice.
TEST(Kernel, DataFlowPoolStartsOverWhenEmpty) {
  DFAPoolCreate();
  DFAPoolAlloc alloc;
  if (DFAPoolInUse() != 0)
    GTEST_SKIP() << "another user holds blocks of the pool";
  std::vector<void*> first;
  for (int i = 0; i < 80000; ++i) { // past the first chunks, over two large slabs
    first.push_back(alloc.Alloc(48));
    std::memset(first.back(), i & 0xFF, 48);
  }
  for (size_t i = 0; i < first.size(); i += 2)
    alloc.Free(first[i], 48);
  std::set<void*> live;
  for (size_t i = 1; i < first.size(); i += 2)
    live.insert(first[i]);
  for (int i = 0; i < 50000; ++i)
    ASSERT_TRUE(live.insert(alloc.Alloc(48)).second) << "a block handed out twice";
  for (size_t i = 1; i < first.size(); i += 2)
    ASSERT_EQ(static_cast<unsigned char*>(first[i])[47], i & 0xFF) << "a live block overwritten";
  for (void* b : live)
    alloc.Free(b, 48);
  EXPECT_EQ(DFAPoolInUse(), 0u);
  // Empty again: the same blocks, in the order they were first made.
  for (size_t i = 0; i < first.size(); ++i)
    ASSERT_EQ(alloc.Alloc(48), first[i]) << i;
  for (void* b : first)
    alloc.Free(b, 48);
  EXPECT_EQ(DFAPoolInUse(), 0u);
}

// The RPG runtime object: one current runtime, its queries about declarations and variables, the
// keys of structures and their subfields, its constant pool, and the library that exports it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "analysis/mordavel/RunTime/MemoryLayout.h"
#include "analysis/mordavel/tests/RpgRunFixture.h"

using namespace rpgtest;
using rpg::Mordavel;

namespace {

// The tests rely on this shape: the assignment is statement 0, rec is a structure, list an array,
// and code a plain subfield read through its qualified name.
const char* const kProgram = "**FREE\n"
                             "dcl-ds rec qualified;\n"
                             "  code char(3);\n"
                             "  qty packed(5:0);\n"
                             "end-ds;\n"
                             "dcl-s list char(2) dim(4);\n"
                             "dcl-s name varchar(10);\n"
                             "name = rec.code;\n";

TEST(RpgRuntime, OneCurrentRuntime) {
  // Holds only if no earlier test in the same process left a runtime alive.
  EXPECT_EQ(Mordavel::GetInstance(), nullptr);
  auto first = std::make_unique<Mordavel>(nullptr, nullptr, nullptr, nullptr, String(), "Off");
  EXPECT_EQ(Mordavel::instance, first.get());
  auto second = std::make_unique<Mordavel>(nullptr, nullptr, nullptr, nullptr, String(), "Off");
  EXPECT_EQ(Mordavel::instance, second.get());
  {
    // Copying does not make the copy current, unlike constructing a new runtime.
    Mordavel copy(*second);
    EXPECT_EQ(Mordavel::instance, second.get());
  }
  // Neither a copy nor an older runtime going away clears the current one.
  EXPECT_EQ(Mordavel::instance, second.get());
  // Destroying a runtime clears the shared pointer only if it points to that runtime, so the newer
  // one stays current here and the next reset empties it.
  first.reset();
  EXPECT_EQ(Mordavel::instance, second.get());
  second.reset();
  EXPECT_EQ(Mordavel::instance, nullptr);
}

TEST(RpgRuntime, QueriesAboutDeclarations) {
  QuietReports quiet;
  RpgRun run(kProgram);
  Mordavel& rt = run.Runtime();
  CrpgDeclare* rec = run.Decl("rec");
  CrpgDeclare* code = run.Decl("code");
  CrpgDeclare* list = run.Decl("list");
  auto* eval = RpgAs<CrpgStmtEval>(run.Statement(0));
  ASSERT_TRUE(rec && code && list && eval);
  EXPECT_EQ(rt.GetDeclName(code), String("code"));
  // The left side is a reference to a variable, not a declaration, so it has no declared name.
  // GetVarDecl works the other way round: it follows a reference and gives null for a declaration.
  EXPECT_EQ(rt.GetDeclName(eval->GetLhs()), String("?"));
  EXPECT_EQ(rt.GetDeclName(nullptr), String("?"));
  EXPECT_EQ(rt.GetVarDecl(eval->GetLhs()), run.Decl("name"));
  EXPECT_EQ(rt.GetVarDecl(code), nullptr);
  EXPECT_EQ(rt.GetDeclType(code), code->GetVarType().Get());
  EXPECT_EQ(rt.GetPointerType(), nullptr);
  EXPECT_FALSE(rt.IsPointerType(code->GetVarType().Get()));
  // Structures and arrays are kept as blocks, while a single character field is not.
  EXPECT_TRUE(rt.ForceBlock(rec));
  EXPECT_TRUE(rt.ForceBlock(list));
  EXPECT_FALSE(rt.ForceBlock(code));
  EXPECT_NE(dynamic_cast<rpg::MemoryLayout*>(rt.GetLayout()), nullptr);

  // A subfield keys as its structure; an alias index is shifted by one.
  auto* ref = RpgAs<CrpgVar>(eval->GetRhs());
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(rt.FindVarKey(code), rt.FindVarKey(rec));
  EXPECT_EQ(rt.FindVarKey(ref), rt.FindVarKey(rec));
  EXPECT_EQ(rt.FindVarKey(rec), rt.FindSpecialKey(rec));
  // Index 0 for the structure gives key 1, and the subfield follows its structure to the same key.
  // Before this line there was no alias, so the structure was keyed by its special key.
  run.Aliases()[rec] = 0;
  EXPECT_EQ(rt.FindVarKey(code), 1u);
  EXPECT_EQ(rt.FindVarKey(eval), rt.FindSpecialKey(eval));
  EXPECT_EQ(quiet.Count(), 0u);
}

TEST(RpgRuntime, PoolMakesRpgConstants) {
  Mordavel rt(nullptr, nullptr, nullptr, nullptr, String(), "Off");
  std::unique_ptr<RTConstPoolBase> pool(rt.AllocPool());
  // The pool has to reserve room for the RPG class and not only for its base, or objects created
  // in it would not fit.
  EXPECT_EQ(pool->ElementSize(), sizeof(RPGRTConst));
  EXPECT_EQ(pool->NaNPrototype(), &RPGRTConst::NaNPrototype);
  EXPECT_EQ(pool->UndefPrototype(), &RPGRTConst::UndefPrototype);
  RPGRTConst seven = RPGRTConst::Catch(pool->CreateFromLong(7));
  EXPECT_EQ(Describe(seven), "7 (1,0)");
  RTConst* undef = pool->CreateByKind(ctUndef);
  EXPECT_NE(dynamic_cast<RPGRTConst*>(undef), nullptr);
  EXPECT_TRUE(undef->IsUndef());
  // This constant was not handed to Catch, so its reference is given back by hand.
  undef->Release();
  Pool nodes;
  PoolScope scope(nodes);
  auto* literal = new CrpgConst(String("AB"), rctCharacter);
  EXPECT_EQ(Describe(RPGRTConst::Catch(pool->CreateFromCNode(literal))), "'AB' char 2");
}

// Plug-ins that link the runtime find it in the library of the build tree's Bin folder.
TEST(RpgRuntime, ExportedFromTheLibrary) {
  // Finds which loaded file contains the function. If the runtime were linked into the test
  // program itself, the file name would be that of the program and the check below would fail.
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&rpg::FitArithmetic), &info), 0);
  const std::string file = info.dli_fname;
  EXPECT_NE(file.find("home/Bin/libmordavel.so"), std::string::npos) << file;
  // RTLD_NOLOAD only returns a handle to a library that is already loaded, so no second copy with
  // its own current runtime can appear.
  void* self = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(self, nullptr);
  // These are the mangled names of the static member rpg::Mordavel::instance and of the virtual
  // table of rpg::Mordavel, both of which have to be visible to the dynamic linker.
  EXPECT_NE(dlsym(self, "_ZN3rpg8Mordavel8instanceE"), nullptr);
  EXPECT_NE(dlsym(self, "_ZTVN3rpg8MordavelE"), nullptr);
  dlclose(self);
}

} // namespace

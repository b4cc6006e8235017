// RPG node kinds, the type-mark mapping with RPG's storage sizes, declarations with their
// structure (parents, levels, bit offsets and sizes), keywords and literals.
#include <gtest/gtest.h>

#include "analysis/engine/kernel/Storage.h"
#include "analysis/engine/rpg/RpgNodes.h"

using namespace krnl;

namespace {
// The number leaves out the family, which is why Is below adds CrpgNode::iFamily before it asks.
// The tests compare against plain integers, so renumbering a kind breaks them.
int Mark(const CNode* n) {
  return n->LocalMark();
}
// Unlike Mark, this also holds for the base kinds of a node: a packed format has mark 31 and still
// answers true for 17, 15 and 14.
bool Is(const CNode* n, int mark) {
  return n->IsKindOf(CrpgNode::iFamily + mark);
}
} // namespace

TEST(RpgNodes, TypeMarksAndByteSizes) {
  Pool pool;
  // The nodes are created with plain new and not deleted by the test, because the pool owns them.
  // The pool is declared before the scope so that it outlives it.
  PoolScope scope(pool);
  struct Case {
    CrpgElementaryType* type;
    int mark;
    int baseMark;
    // Bytes here, while declarations count in bits. Packed takes digits / 2 + 1, so 7 digits give
    // 4 and 8 give 5; zoned takes one byte per digit; five graphic characters take 10. Decimal
    // positions do not change the size.
    long bytes;
  } cases[] = {
      {new CrpgCharacterFormat(10), 24, 16, 10},
      {new CrpgGraphicFormat(5), 26, 16, 10},
      {new CrpgUCS2Format(5), 27, 16, 10},
      {new CrpgBinaryFormat(4, 0), 28, 17, 2},
      {new CrpgBinaryFormat(9, 2), 28, 17, 4},
      {new CrpgFloatFormat(8), 29, 17, 8},
      {new CrpgIntegerFormat(10), 30, 17, 4},
      {new CrpgPackedFormat(7, 2), 31, 17, 4},
      {new CrpgPackedFormat(8, 0), 31, 17, 5},
      {new CrpgUnsignedFormat(3), 32, 17, 1},
      {new CrpgZonedFormat(5, 2), 33, 17, 5},
      {CrpgCharacterFormat::MakeDataKind(rdkDate), 24, 16, 10},
      {CrpgCharacterFormat::MakeDataKind(rdkTime), 24, 16, 8},
      {CrpgCharacterFormat::MakeDataKind(rdkTimestamp), 24, 16, 26},
      {CrpgCharacterFormat::MakeDataKind(rdkIndicator), 24, 16, 1},
      {new CrpgBadType(), 36, 15, 1},
  };
  for (const Case& c : cases) {
    // The rows share the same checks, so the type's own text tells which row failed.
    SCOPED_TRACE(c.type->Info().str());
    EXPECT_EQ(c.type->Family(), CrpgNode::iFamily);
    EXPECT_EQ(Mark(c.type), c.mark);
    EXPECT_TRUE(Is(c.type, c.baseMark));
    EXPECT_TRUE(Is(c.type, 15));
    EXPECT_TRUE(Is(c.type, 14));
    EXPECT_TRUE(c.type->IsKindOf(CNode::iFamily + 4)); // a kernel type
    EXPECT_EQ(c.type->GetByteSize(), c.bytes);
  }
  // Dates, times, timestamps and indicators share mark 24 with plain characters; the data kind is
  // what tells them apart.
  EXPECT_EQ(CrpgCharacterFormat::MakeDataKind(rdkTime)->GetDataKind(), rdkTime);
  // Varying length is a flag beside the data kind, which stays rdCharacter.
  auto* varying = new CrpgCharacterFormat(20, true);
  EXPECT_TRUE(varying->GetVariableLength());
  EXPECT_EQ(varying->GetDataKind(), rdkCharacter);
  EXPECT_EQ((new CrpgPackedFormat(7, 2))->GetDecimalPositions(), 2);
}

TEST(RpgNodes, DataStructureSubfieldsKnowParentLevelOffsetAndSize) {
  Pool pool;
  PoolScope scope(pool);
  auto* ds = new CrpgDeclare("CUST", rdDataStructure, new CrpgDataStructType(15));
  auto* name = new CrpgDeclare("NAME", rdSubfield, new CrpgCharacterFormat(10));
  // Offsets and sizes are in bits: NAME takes 10 bytes, so 80 bits, and AMOUNT, packed with 9
  // digits, takes 5 bytes from bit 80. Together they fill the 120 bits of the 15-byte structure.
  name->SetOffset(0);
  name->SetSize(80);
  auto* amount = new CrpgDeclare("AMOUNT", rdSubfield, new CrpgPackedFormat(9, 2));
  amount->SetOffset(80);
  amount->SetSize(40);
  // Adding a subfield is what gives it its parent and raises its level from 0 to 1; the test sets
  // neither itself.
  ds->AddSubDeclaration(name);
  ds->AddSubDeclaration(amount);
  ds->SetSize(120);

  EXPECT_EQ(Mark(ds), 40);
  EXPECT_EQ(ds->GetLevel(), 0);
  EXPECT_EQ(ds->GetParent(), nullptr);
  EXPECT_EQ(amount->GetLevel(), 1);
  ASSERT_NE(amount->GetParent(), nullptr);
  EXPECT_EQ(amount->GetParent()->node, ds);
  EXPECT_EQ(ds->GetSubDeclarations()->GetCount(), 2);
  EXPECT_TRUE(Is(ds->GetVarType().Get(), 38));
  EXPECT_EQ(amount->GetOffset(), 80);
  EXPECT_EQ(amount->GetSize(), 40);

  // An array subfield that overlays another.
  auto* digits =
      new CrpgDeclare("DIG", rdSubfield, new CrpgArrayType(new CrpgCharacterFormat(1), 10));
  // Ten one-character elements cover bits 0 to 79, the same ones as NAME.
  digits->SetOffset(0);
  digits->SetSize(80);
  auto* overlay = new CrpgKeyword("overlay");
  overlay->AddArg(new CrpgVar("NAME"));
  digits->AddKeyword(overlay);
  ds->AddSubDeclaration(digits);
  auto* array = RpgAs<CrpgArrayType>(digits->GetVarType().Get());
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(Mark(array), 37);
  EXPECT_EQ(array->GetElems(), 10);
  EXPECT_EQ(Mark(array->GetElemType()), 24);
  // The keyword was made as "overlay" and is found as "OVERLAY". Argument positions count from 1,
  // and a position past the last argument answers null.
  ASSERT_NE(digits->GetKeyword("OVERLAY"), nullptr);
  EXPECT_EQ(Mark(digits->GetKeyword("OVERLAY")->getArgByPosition(1)), 65);
  EXPECT_EQ(digits->GetKeyword("OVERLAY")->getArgByPosition(2), nullptr);

  // The pair holds the size first and the offset second, both in bits. The caller owns the result,
  // hence the unique_ptr.
  std::unique_ptr<VarInfo> info(GetVarInfo(amount));
  EXPECT_EQ(info->first, 40);
  EXPECT_EQ(info->second, 80);
}

TEST(RpgNodes, PrototypesParametersAndVariables) {
  Pool pool;
  PoolScope scope(pool);
  auto* pr = new CrpgDeclareProcedureSpecifiers("GETCUST", rdPrototype);
  auto* parm = new CrpgParamDeclare("ID", new CrpgPackedFormat(7, 0));
  pr->AddSubDeclaration(parm);
  EXPECT_EQ(Mark(pr), 58);
  EXPECT_TRUE(Is(pr, 40));
  EXPECT_EQ(Mark(parm), 55);
  EXPECT_TRUE(Is(parm, 40));
  EXPECT_EQ(pr->GetParameters()->GetCount(), 1);
  EXPECT_EQ(parm->GetParentDecl(), pr);

  auto* var = new CrpgVar("id");
  // The link comes from this call and not from the name, which is "id" here and "ID" in the
  // parameter. The variable's type is then the declaration's own type node.
  var->SetDeclaration(parm);
  EXPECT_EQ(Mark(var), 65);
  EXPECT_EQ(var->GetDeclaration()->node, parm);
  EXPECT_EQ(var->GetType().Get(), parm->GetVarType().Get());

  auto* idx = new CSequence();
  idx->AddNext(new CrpgConst("3", rctInteger));
  auto* slice = new CrpgSlice("ARR", idx);
  auto* arrDecl =
      new CrpgDeclare("ARR", rdStandalone, new CrpgArrayType(new CrpgZonedFormat(3, 0), 5));
  slice->SetDeclaration(arrDecl);
  EXPECT_EQ(Mark(slice), 66);
  // A slice is also a kind of variable, so code that handles mark 65 through IsKindOf meets slices
  // too.
  EXPECT_TRUE(Is(slice, 65));
  EXPECT_EQ(Mark(slice->GetType().Get()), 33); // the element's type
  EXPECT_EQ(slice->GetIndexes()->GetCount(), 1);

  // Accessors of another kind answer null or empty.
  EXPECT_EQ(reinterpret_cast<CrpgDeclare*>(var)->GetParent(), nullptr);
  EXPECT_EQ(reinterpret_cast<CrpgVar*>(parm)->GetDeclaration(), nullptr);
  EXPECT_EQ(reinterpret_cast<CrpgConst*>(parm)->GetValue(), String());
}

TEST(RpgNodes, LiteralsCarryTheirType) {
  Pool pool;
  PoolScope scope(pool);
  CrpgConst made;
  // Setting a character type also gives the literal a type node of mark 24, with no call to
  // SetExprType.
  made.SetType(rctCharacter);
  made.SetValue("ABC");
  EXPECT_EQ(Mark(&made), 64);
  ASSERT_NE(made.GetType().Get(), nullptr);
  EXPECT_EQ(Mark(made.GetType().Get()), 24);
  EXPECT_EQ(made.GetConstType(), rctCharacter);

  auto* number = new CrpgConst("12.50", rctDecimal);
  EXPECT_EQ(number->GetType().Get(), nullptr); // the reader gives numbers their own type
  number->SetExprType(new CrpgPackedFormat(4, 2));
  EXPECT_EQ(Mark(number->GetType().Get()), 31);
  EXPECT_EQ(Mark((new CrpgConst("1", rctIndicator))->GetType().Get()), 24);

  // A null left operand makes the operation unary, here minus 12.50.
  auto* oper = new CrpgOper(roSub, nullptr, number);
  EXPECT_EQ(Mark(oper), 67);
  EXPECT_EQ(oper->GetOper(), roSub);
  EXPECT_EQ(oper->GetLeft(), nullptr);
  EXPECT_EQ(oper->GetRight(), number);
}

// The memory image of string values (character, bit-string, graphic and UCS-2 data), reading
// typed values back out of images, and the RPG memory layout of declarations built as the reader
// builds them: sizes from the tree, subfields at the tree's offsets (OVERLAY), arrays, data
// structures of every field kind.
#include <gtest/gtest.h>

#include <memory>

#include "analysis/mordavel/RunTime/MemoryLayout.h"
#include "analysis/mordavel/RunTime/RTBinaryOps.h"
#include "analysis/mordavel/RunTime/RTMemory.h"
#include "analysis/mordavel/tests/RpgFixture.h"

using namespace rpgtest;
using rpg::MemoryLayout;
using rpg::ReadStringMemory;
using rpg::StringToMemoryRepr;

namespace {

// Each byte is read as unsigned char because a plain char of 0x80 or more may be negative, and
// "%02X" would then print 81 as FFFFFF81.
std::string Hex(const String& s) {
  std::string out;
  for (unsigned char c : s.str())
    out += Format("%02X", c).str();
  return out;
}

// The declared length is passed separately from the text and may differ from it. The cases use
// that to check filling, as with "AB" in a length of 4.
StringData Text(const char* text, unsigned length, StringData::DataType type,
                bool varying = false) {
  return StringData(String(text), length, type, varying);
}

TEST(RpgMemory, ImagesOfStringValues) {
  QuietReports quiet;
  struct Case {
    const char* name;
    StringData value;
    std::string hex;
  };
  // Bit strings put their first digit into the lowest bit of the first byte: "0101" sets bits 1
  // and 3, which is 0A, and the ninth digit of "100000001" opens a second byte. Twelve bits take
  // two whole bytes. Graphic lengths count bytes here, so "A" in a length of 6 becomes one widened
  // character and two double-byte blanks. In these cases a widened character is 81 followed by the
  // character's code plus 20 hex: 41 gives 61, and a blank, 20, gives 40. The shift bytes 0E and
  // 0F do not reach the image.
  const Case cases[] = {
      {"character", Text("AB", 2, StringData::dtCharacter), "4142"},
      // A fixed-length field fills its length with blanks; a varying one holds its text.
      {"character filled", Text("AB", 4, StringData::dtCharacter), "41422020"},
      {"character varying", Text("AB", 4, StringData::dtCharacter, true), "4142"},
      {"nine bits", Text("100000001", 9, StringData::dtBit), "0101"},
      {"bits low first", Text("0101", 4, StringData::dtBit), "0A"},
      {"bits filled", Text("1", 12, StringData::dtBit), "0100"},
      {"graphic widened", Text("AB", 4, StringData::dtGraphic), "81618162"},
      {"graphic filled", Text("A", 6, StringData::dtGraphic), "816181408140"},
      {"graphic shift bytes", Text("\x0e\x81\x61\x0f", 2, StringData::dtUCS2), "8161"},
      {"graphic that cannot widen", Text("\xc3\xa9", 2, StringData::dtGraphic), ""},
  };
  for (const Case& c : cases) {
    // Validity is checked apart from the bytes because an image may be valid and still empty, as
    // the text that cannot widen shows.
    const MemoryRepr image = StringToMemoryRepr(c.value);
    EXPECT_TRUE(image.IsValid()) << c.name;
    EXPECT_EQ(Hex(image.Bytes()), c.hex) << c.name;
  }
  // The count has to be taken before the next conversion, which raises a report on purpose.
  EXPECT_EQ(quiet.Count(), 0u);
  // The bad digit is reported but does not stop the conversion. Its bit stays clear while bits 0
  // and 2 are set, which gives 05.
  EXPECT_EQ(Hex(StringToMemoryRepr(Text("1x1", 3, StringData::dtBit)).Bytes()), "05");
  EXPECT_TRUE(quiet.Has("ch == '1' || ch == '0'"));

  // Through the constants: numbers have an empty image, texts their bytes.
  MemoryRepr image;
  // The same image object is used for both constants, so the second call also shows that building
  // replaces what the image held before.
  Num(1, 1, 0).BuildMemoryRepr(image);
  EXPECT_TRUE(image.IsValid());
  EXPECT_TRUE(image.Bytes().empty());
  Chars("XY").BuildMemoryRepr(image);
  EXPECT_EQ(image.Bytes().str(), "XY");
}

TEST(RpgMemory, BitCursorWalksBitsLowFirst) {
  std::string bytes = "\x01\x80";
  // The cursor starts on bit 7, the highest bit of the first byte. That bit is clear in 01, and
  // one step leads to bit 0 of the second byte, which is clear in 80.
  rpg::BitCursor cursor(bytes, 7);
  EXPECT_EQ(cursor.GetBit(), 0);
  cursor.Next();
  EXPECT_EQ(cursor.ByteIndex(), 1);
  EXPECT_EQ(cursor.GetBit(), 0);
  // The bit is marked as changed and set, and the string is compared only after Flush. Setting bit
  // 0 turns 80 into 81 and leaves the first byte alone.
  cursor.SetChanged(true);
  cursor.SetBit(true);
  EXPECT_EQ(cursor.Flush(), 1);
  EXPECT_EQ(bytes, "\x01\x81");
  // Eight steps from bit 0 of the second byte run past the end of the two-byte string. The index
  // is then -1, and a further step must keep it there instead of counting on.
  for (int i = 0; i < 8; ++i)
    cursor.Next();
  EXPECT_EQ(cursor.ByteIndex(), -1);
  cursor.Next();
  EXPECT_EQ(cursor.ByteIndex(), -1);
}

TEST(RpgMemory, ReadsTypedValuesOutOfImages) {
  QuietReports quiet;
  Pool pool;
  PoolScope scope(pool);
  // The type nodes are created while the pool scope is active, and the test deletes none of them.
  auto* a = new CrpgCharacterFormat(6);
  auto* g = new CrpgGraphicFormat(3);
  auto* c = new CrpgUCS2Format(3);
  auto* bits = new CrpgBitStringFormat(16);
  auto* packed = new CrpgPackedFormat(5, 0);
  const MemoryRepr six(String("ABCDEF"));
  const MemoryRepr wide(String("\x81\x61\x81\x62\x81\x63"));
  // Offset and length are in bits, so whole bytes are multiples of 8.
  struct Case {
    const char* name;
    MemoryRepr image;
    unsigned offset, length;
    CType* type;
    std::string expected;
  };
  // Offset 16 and length 24 select bytes 2 to 4 of "ABCDEF", which are "CDE". The largest unsigned
  // length means the rest of the image: from bit 32 of 48 that leaves 16 bits, "EF". A plain
  // length that overruns is not shortened: 40 + 16 is 56, beyond 48, so the result is not a
  // constant. Graphic and UCS-2 results count characters, 48 bits being 3. A packed type still
  // yields the bytes as character data, with length 1.
  const Case cases[] = {
      {"character 6 bytes", six, 0, 48, a, "'ABCDEF' char 6"},
      {"character part", six, 16, 24, a, "'CDE' char 3"},
      {"to the end", six, 32, 0xFFFFFFFFu, a, "'EF' char 2"},
      {"graphic 6 bytes", wide, 0, 48, g, "'\x81\x61\x81\x62\x81\x63' graphic 3"},
      {"UCS-2 6 bytes", wide, 0, 48, c, "'\x81\x61\x81\x62\x81\x63' ucs2 3"},
      {"two bytes of bits", MemoryRepr(String("\x01\x01")), 0, 16, bits,
       "'1000000010000000' bit 16"},
      {"another mark", six, 0, 48, packed, "'ABCDEF' char 1"},
      {"no bytes", six, 0, 0, a, "nan"},
      {"past the end", six, 40, 16, a, "nan"},
      {"invalid image", MemoryRepr(), 0, 8, a, "nan"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(Describe(ReadStringMemory(k.image, k.offset, k.length, k.type, nullptr)), k.expected)
        << k.name;
  // Empty, overrunning and invalid reads give nan without raising a report. The reads below do
  // raise one, so the count is taken first.
  EXPECT_EQ(quiet.Count(), 0u);
  // Double-byte data that is not two bytes a character cannot be read.
  EXPECT_TRUE(ReadStringMemory(six, 0, 48, g, nullptr).IsNaN());
  EXPECT_TRUE(quiet.Has("MemoryConversionError"));
  (void)ReadStringMemory(six, 3, 8, a, nullptr);
  // An offset of 3 bits is not on a byte boundary, which the read asserts. Only the report matters
  // here, so the value is dropped.
  EXPECT_TRUE(quiet.Has("(v & 7) == 0"));
}

// Values that go into memory and come back out through a declared type, as the evaluator reads
// subfields. The bit-string form has no RPG IV data type: it is built by hand.
TEST(RpgMemory, RoundTripsThroughDeclaredTypes) {
  Pool pool;
  PoolScope scope(pool);
  struct Case {
    const char* name;
    RPGRTConst value;
    CType* type;
    std::string expected;
  };
  // The expected graphic and UCS-2 lengths are in bytes, 4 for two characters, while the direct
  // calls to ReadStringMemory above count characters. Five bits occupy a whole byte in memory, so
  // the text comes back with eight digits, "10110000", although the length stays 5.
  const Case cases[] = {
      {"character", RPGRTConst(Text("NAME", 6, StringData::dtCharacter)),
       new CrpgCharacterFormat(6), "'NAME  ' char 6"},
      {"graphic", RPGRTConst(Text("AB", 4, StringData::dtGraphic)), new CrpgGraphicFormat(2),
       "'\x81\x61\x81\x62' graphic 4"},
      {"UCS-2", RPGRTConst(Text("XYZ", 6, StringData::dtUCS2)), new CrpgUCS2Format(3),
       "'\x81\x78\x81\x79\x81\x7a' ucs2 6"},
      {"bit string", RPGRTConst(Text("10110", 5, StringData::dtBit)),
       new CrpgBitStringFormat(5), "'10110000' bit 5"},
  };
  for (const Case& c : cases) {
    // The image serves only to supply the size in bits. ReadMemory is called on the value itself
    // and is asked for all of that size.
    MemoryRepr image;
    c.value.BuildMemoryRepr(image);
    const RPGRTConst back = RPGRTConst::Catch(
        c.value.ReadMemory(0, static_cast<unsigned>(image.BitSize()), c.type, nullptr));
    EXPECT_EQ(Describe(back), c.expected) << c.name;
    // What comes back equals what went in, as RPG compares.
    EXPECT_TRUE((back == c.value).isTrue() || back.AsString().IsBit()) << c.name;
    // Bit strings are excused from the comparison above because their text comes back with the
    // padding digits of the last byte. ToString yields just the five digits of the declared
    // length, and these must match the original text.
    if (back.AsString().IsBit())
      EXPECT_EQ(back.AsString().ToString().str(), c.value.AsString().text.str());
  }
  // A block and a numeric type.
  const RPGRTConst text("ABCD");
  // Without a type the read returns the raw bytes as a block. Offset 8 and length 16 in bits are
  // bytes 1 and 2, "BC".
  RPGRTConst block = RPGRTConst::Catch(text.ReadMemory(8, 16, nullptr, nullptr));
  ASSERT_TRUE(block.IsBlock());
  EXPECT_EQ(block.GetBlock().Bytes().str(), "BC");
  EXPECT_TRUE(
      RPGRTConst::Catch(text.ReadMemory(0, 16, new CrpgPackedFormat(3, 0), nullptr)).IsNaN());
}

// ---- layout ---------------------------------------------------------------------------------

CrpgDeclare* Field(const char* name, CType* type, long offsetBits = -1, long sizeBits = -1) {
  // A negative offset or size means not given and is not stored, which leaves the layout to work
  // it out. Zero is a real offset and is stored.
  auto* d = new CrpgDeclare(name, rdStandalone, type);
  if (offsetBits >= 0)
    d->SetOffset(offsetBits);
  if (sizeBits >= 0)
    d->SetSize(sizeBits);
  return d;
}

CrpgDeclare* Structure(const char* name, std::initializer_list<CrpgDeclare*> subfields,
                       long sizeBits = -1) {
  // Subfields are added in the order of the list. That order matters when they have no offsets,
  // because the layout then places them one after another.
  auto* ds = new CrpgDeclare(name, rdDataStructure, new CrpgDataStructType());
  for (CrpgDeclare* s : subfields)
    ds->AddSubDeclaration(s);
  if (sizeBits >= 0)
    ds->SetSize(sizeBits);
  return ds;
}

struct Laid {
  long offset, size;
};
// Adds the declaration and then looks up its node, so a test can ask for a size or offset in one
// step. Adding a declaration that is already laid out builds nothing new. Offsets and sizes are in
// bits, and {-1, -1} stands for a declaration that got no node.
Laid At(MemoryLayout& layout, CNode* decl) {
  layout.AddDeclaration(decl);
  MemoryLayoutNode* n = layout.FindNode(decl);
  if (!n)
    return {-1, -1};
  return {n->AbsoluteOffset(), n->size};
}

TEST(RpgLayout, SizesOfFieldsOfEveryKind) {
  QuietReports quiet;
  Pool pool;
  PoolScope scope(pool);
  struct Case {
    const char* name;
    CType* type;
    long bits;
  };
  // Sizes are in bits. Packed 7,2 holds seven digits and a sign in half bytes, so 4 bytes or 32
  // bits, while zoned takes a byte for each digit, 56. Date, time and timestamp have the sizes of
  // their character forms: 10, 8 and 26 bytes. A type with no length of its own, such as A 0, the
  // external type or an empty data structure, still takes one byte.
  const Case cases[] = {
      {"A 10", new CrpgCharacterFormat(10), 80},
      {"A 0", new CrpgCharacterFormat(0), 8},
      {"G 10", new CrpgGraphicFormat(10), 160},
      {"C 10", new CrpgUCS2Format(10), 160},
      {"P 7,2", new CrpgPackedFormat(7, 2), 32},
      {"S 7,2", new CrpgZonedFormat(7, 2), 56},
      {"B 4,0", new CrpgBinaryFormat(4, 0), 16},
      {"I 10", new CrpgIntegerFormat(10), 32},
      {"U 20", new CrpgUnsignedFormat(20), 64},
      {"F 8", new CrpgFloatFormat(8), 64},
      {"D", CrpgCharacterFormat::MakeDataKind(rdkDate), 80},
      {"T", CrpgCharacterFormat::MakeDataKind(rdkTime), 64},
      {"Z", CrpgCharacterFormat::MakeDataKind(rdkTimestamp), 208},
      {"N", CrpgCharacterFormat::MakeDataKind(rdkIndicator), 8},
      {"*", new CrpgPointerType(), 128},
      {"external", new CrpgExternalType(), 8},
      {"empty DS", new CrpgDataStructType(), 8},
      {"DS LEN(100) without subfields", new CrpgDataStructType(100), 800},
  };
  for (const Case& c : cases) {
    // Each case gets its own layout, so the field is the only root and starts at offset 0.
    MemoryLayout layout(nullptr);
    CrpgDeclare* d = Field("F", c.type);
    const Laid laid = At(layout, d);
    EXPECT_EQ(laid.size, c.bits) << c.name;
    EXPECT_EQ(laid.offset, 0) << c.name;
    // This stops the test when there is no root, because the next lines read Roots()[0].
    ASSERT_EQ(layout.Roots().size(), 1u) << c.name;
    EXPECT_EQ(layout.Roots()[0]->size, c.bits) << c.name;
    EXPECT_EQ(layout.Roots()[0]->operation, 1) << c.name;
    EXPECT_EQ(layout.FindNode(d)->alignment, 8) << c.name;
  }
  // The tree's size wins over the type's.
  MemoryLayout layout(nullptr);
  EXPECT_EQ(At(layout, Field("F", new CrpgCharacterFormat(10), 0, 96)).size, 96);
  EXPECT_EQ(quiet.Count(), 0u);
  // A node without a type is laid out without a size.
  EXPECT_EQ(At(layout, Field("F", nullptr)).size, -1);
  EXPECT_EQ(layout.GetDeclName(Field("NAME", nullptr)).str(), "NAME");
  EXPECT_FALSE(layout.IsExternal(Field("NAME", nullptr)));
  EXPECT_EQ(quiet.Count(), 0u);
  (void)layout.GetDeclName(new CrpgVar("X"));
  // GetDeclName accepts declarations only. A variable reference is a node of another kind and
  // raises this assertion.
  EXPECT_TRUE(quiet.Has("node->IsKindOf( MrpgDeclare() )"));
}

TEST(RpgLayout, DataStructuresWithOverlaysAndArrays) {
  Pool pool;
  PoolScope scope(pool);
  // Subfields the tree has not placed follow one another.
  {
    // A takes ten bytes, 80 bits, so B starts at 80. B is a 5-digit integer of 16 bits, which
    // makes the structure 96.
    MemoryLayout layout(nullptr);
    CrpgDeclare* a = Field("A", new CrpgCharacterFormat(10));
    CrpgDeclare* b = Field("B", new CrpgIntegerFormat(5));
    CrpgDeclare* ds = Structure("DS", {a, b});
    EXPECT_EQ(At(layout, ds).size, 96);
    EXPECT_EQ(At(layout, b).offset, 80);
    // The mark is 255 when the subfields mix character data with another kind, here an integer.
    EXPECT_EQ(layout.FindNode(ds)->charMark, 255);
    // Laying out a subfield or the structure again builds nothing more.
    EXPECT_EQ(layout.Roots().size(), 1u);
  }
  // A structure of character data only is character data.
  {
    MemoryLayout layout(nullptr);
    CrpgDeclare* ds = Structure("DS", {Field("A", new CrpgCharacterFormat(2)),
                                       Field("B", CrpgCharacterFormat::MakeDataKind(rdkDate))});
    At(layout, ds);
    // A date counts as character data, so it does not spoil the mark of a structure that otherwise
    // holds text.
    EXPECT_EQ(layout.FindNode(ds)->charMark, 1);
  }
  // As the reader builds it:
  //   D CUST            DS
  //   D  NAME                   1     10
  //   D  CODE                   1      3    OVERLAY(NAME)
  //   D  AMOUNT                11     15P 2
  //   D  DIGITS                 1      1    DIM(10) OVERLAY(NAME)
  //   D  DUE                   16     25D
  {
    MemoryLayout layout(nullptr);
    // The tree keeps offsets from zero and in bits, so column 11 becomes (11 - 1) * 8 = 80 and
    // column 16 becomes 120. AMOUNT covers five bytes, 40 bits, which is what nine packed digits
    // and a sign need. The last column, 25, gives the structure its 200 bits. NAME, CODE and
    // DIGITS all start at 0 because they overlay each other.
    CrpgDeclare* name = Field("NAME", new CrpgCharacterFormat(10), 0, 80);
    CrpgDeclare* code = Field("CODE", new CrpgCharacterFormat(3), 0, 24);
    CrpgDeclare* amount = Field("AMOUNT", new CrpgPackedFormat(9, 2), 80, 40);
    CrpgDeclare* digits =
        Field("DIGITS", new CrpgArrayType(new CrpgCharacterFormat(1), 10), 0, 80);
    CrpgDeclare* due = Field("DUE", CrpgCharacterFormat::MakeDataKind(rdkDate), 120, 80);
    CrpgDeclare* cust = Structure("CUST", {name, code, amount, digits, due}, 200);
    struct Case {
      CrpgDeclare* decl;
      long offset, size;
    };
    // An array declaration's node is its element's.
    const Case cases[] = {{cust, 0, 200}, {name, 0, 80},  {code, 0, 24},
                          {amount, 80, 40}, {digits, 0, 8}, {due, 120, 80}};
    // The structure comes first, so the later calls find their subfields already laid out under
    // it. The single root checked after the loop depends on this.
    for (const Case& c : cases) {
      const Laid laid = At(layout, c.decl);
      EXPECT_EQ(laid.offset, c.offset) << c.decl->GetName().str();
      EXPECT_EQ(laid.size, c.size) << c.decl->GetName().str();
      // The array is left out because the two sides measure different things: the layout's node
      // for DIGITS has one element's 8 bits, while the tree holds 80 for the whole array.
      if (c.decl->GetVarType().Get() && !RpgAs<CrpgArrayType>(c.decl->GetVarType().Get())) {
        // The layout agrees with the tree's own query.
        std::unique_ptr<VarInfo> info(GetVarInfo(c.decl));
        // In the pair that GetVarInfo returns, the size comes first and the offset second.
        EXPECT_EQ(info->second, c.offset) << c.decl->GetName().str();
        EXPECT_EQ(info->first, c.size) << c.decl->GetName().str();
      }
    }
    ASSERT_EQ(layout.Roots().size(), 1u);
    EXPECT_EQ(layout.Roots()[0]->size, 200);
    // The lookup returns the element, so the array has to be reached through the parent: ten
    // elements of 8 bits make 80. The node above that one has the same 80 bits.
    MemoryLayoutNode* element = layout.FindNode(digits);
    ASSERT_NE(element->parent, nullptr);
    EXPECT_EQ(element->parent->operation, 5);
    EXPECT_EQ(element->parent->elemCount, 10);
    EXPECT_EQ(element->parent->size, 80);
    EXPECT_EQ(element->parent->parent->size, 80);
  }
  // A standalone array and a data structure with DIM: elements of the element's size, the
  // structure's subfields inside one element.
  {
    MemoryLayout layout(nullptr);
    // One element is five zoned digits, 40 bits, and twelve of them give the root 480. The layout
    // takes a second declaration below, so the checks read the newest root with back().
    CrpgDeclare* arr = Field("ARR", new CrpgArrayType(new CrpgZonedFormat(5, 0), 12));
    EXPECT_EQ(At(layout, arr).size, 40);
    EXPECT_EQ(layout.Roots().back()->size, 480);

    CrpgDeclare* x = Field("X", new CrpgCharacterFormat(4), 0, 32);
    CrpgDeclare* y = Field("Y", new CrpgPackedFormat(5, 0), 32, 24);
    // One row is 7 bytes, 56 bits: X takes 32 and Y the next 24. Three rows make 168. Y's offset
    // of 32 is therefore its place in the first row.
    auto* rows = new CrpgDeclare("ROWS", rdDataStructure,
                                 new CrpgArrayType(new CrpgDataStructType(7), 3));
    rows->AddSubDeclaration(x);
    rows->AddSubDeclaration(y);
    rows->SetSize(168);
    EXPECT_EQ(At(layout, rows).size, 56);
    EXPECT_EQ(At(layout, y).offset, 32);
    EXPECT_EQ(At(layout, y).size, 24);
    EXPECT_EQ(layout.Roots().back()->size, 168);
  }
  // Declarations of a declaration sequence get operation 2; parameters follow one another.
  {
    // The map is declared before the layout because the layout keeps a pointer to it and must be
    // destroyed first.
    DeclSeqMap seqs(CompareNodes, GetKeyFromNode);
    MemoryLayout layout(&seqs);
    auto* proto = new CrpgDeclareProcedureSpecifiers("PGM", rdPrototype);
    proto->AddSubDeclaration(new CrpgParamDeclare("P1", new CrpgCharacterFormat(10)));
    proto->AddSubDeclaration(new CrpgParamDeclare("P2", new CrpgPackedFormat(15, 5)));
    auto* seq = new CSequence();
    // The prototype is entered in the map before it is laid out, as the operation is chosen from
    // the map at that point. The second layout gets no map and gives the same prototype operation
    // 1. P1 takes 80 bits and P2, fifteen packed digits and a sign, 64.
    seqs.FindOrInsert(proto)->value = seq;
    EXPECT_EQ(At(layout, proto).size, 80 + 64);
    EXPECT_EQ(layout.Roots().back()->operation, 2);
    MemoryLayout plain(nullptr);
    EXPECT_EQ(At(plain, proto).size, 144);
    EXPECT_EQ(plain.Roots().back()->operation, 1);
  }
}

// The engine's framework locates a reference through the layout: an overlaid subfield shares
// its structure's key and lies at its tree offset; an array element tells its count.
class RpgQueries : public CmnTreeInfo {
public:
  bool IsDeclaration(CNode* n) override { return RpgAs<CrpgDeclare>(n) != nullptr; }
  bool IsVariable(CNode* n) override { return RpgAs<CrpgVar>(n) != nullptr; }
  // A declaration stands for itself, and a variable reference leads to the declaration set on it.
  // Any other node gives null.
  CNode* GetVarDeclare(CNode* n) override {
    if (RpgAs<CrpgDeclare>(n))
      return n;
    auto* v = RpgAs<CrpgVar>(n);
    return v ? v->GetDecl() : nullptr;
  }
};

// A minimal runtime for locating references. It supplies a layout, a constant pool and a
// traverser, and answers the other queries with null, false, an empty name or a fixed key, so it
// can place variables but has no interpreter to evaluate code.
class LayoutRuntime : public CmnRuntime {
public:
  CmnMemoryLayout* AllocLayout() override { return new MemoryLayout(GetDeclSequences()); }
  RTConstPoolBase* AllocPool() override {
    return new RTConstPool<RPGRTConst>(&RPGRTConst::NaNPrototype, &RPGRTConst::UndefPrototype);
  }
  bool ForceBlock(CNode*) override { return false; }
  CmnRTInterpreter* AllocInterpreter(ValueMap*, ValueMap*, ValueMap*, NodeFlagMap*,
                                     NodeMap*) override {
    return nullptr;
  }
  CmnRTTraverser* AllocTraverser(ValueMap* m, ValueMap* v, NodeFlagMap* f, NodeMap* l) override {
    return new CmnRTTraverser(this, m, v, f, l);
  }
  String GetDeclName(CNode*) override { return String(); }
  CNode* GetVarDecl(CNode*) override { return nullptr; }
  CType* GetPointerType() override { return nullptr; }
  bool IsPointerType(CType*) override { return false; }
  CType* GetDeclType(CNode*) override { return nullptr; }
  // Every node gets the same key, so the key cannot tell variables apart here. The test compares
  // offsets, sizes and counts instead.
  unsigned FindVarKey(CNode*) override { return 1; }
};

TEST(RpgLayout, FrameworkLocatesSubfieldsAndElements) {
  Pool pool;
  PoolScope scope(pool);
  RpgQueries queries;
  // The engine asks its tree questions through this one shared instance, so it must be set before
  // the traverser locates anything.
  CmnTreeInfo::SetInstance(&queries);
  LayoutRuntime runtime;
  CrpgDeclare* name = Field("NAME", new CrpgCharacterFormat(10), 0, 80);
  // Offset 56 is the eighth byte, so CODE covers the last three characters of NAME, bits 56 to 79.
  // TAGS starts right behind NAME, and its four elements of 16 bits bring the structure to 144.
  CrpgDeclare* code = Field("CODE", new CrpgCharacterFormat(3), 56, 24);
  CrpgDeclare* tags = Field("TAGS", new CrpgArrayType(new CrpgCharacterFormat(2), 4), 80, 64);
  CrpgDeclare* ds = Structure("DS", {name, code, tags}, 144);
  (void)ds;
  CmnRTTraverser traverser(&runtime, nullptr, nullptr, nullptr, nullptr);
  auto* ref = new CrpgVar("CODE");
  // The link has to be set by hand. GetVarDeclare follows it, and the name "CODE" alone would not
  // lead to the declaration.
  ref->SetDeclaration(code);
  const MemoryArea c = traverser.LocateRef(ref, true);
  EXPECT_EQ(c.offset, 56);
  EXPECT_EQ(c.size, 24);
  // The root is the whole structure, although the reference names only a subfield of it.
  EXPECT_EQ(c.rootSize, 144);
  EXPECT_EQ(c.count, 1);
  auto* tagRef = new CrpgVar("TAGS");
  tagRef->SetDeclaration(tags);
  const MemoryArea t = traverser.LocateRef(tagRef, true);
  EXPECT_EQ(t.offset, 80);
  EXPECT_EQ(t.count, 4);
  EXPECT_EQ(t.elemSize, 16);
  // Stride equals element size, so the elements lie side by side without gaps.
  EXPECT_EQ(t.stride, 16);
  ASSERT_NE(t.elemType, nullptr);
  EXPECT_EQ(t.elemType->LocalMark(), 24);
  // The shared instance points to an object on this test's stack, so it is cleared before that
  // object goes away.
  CmnTreeInfo::SetInstance(nullptr);
}

} // namespace

namespace {
TEST(RpgLayout, HostileSizesStayDefined) {
  Pool pool;
  PoolScope scope(pool);
  MemoryLayout layout(nullptr);
  CrpgDeclare* huge =
      Field("HUGE", new CrpgArrayType(new CrpgCharacterFormat(1000000), 0x7fffffffffffffL));
  // One element is 1000000 * 8 = 8000000 bits and still has a size. The whole array would need far
  // more bits than a 64-bit number can hold, so its size is -1 and not a wrapped value.
  EXPECT_EQ(At(layout, huge).size, 8000000);
  EXPECT_EQ(layout.Roots().back()->size, -1);
  CrpgDeclare* negative = Field("NEG", new CrpgArrayType(new CrpgCharacterFormat(2), -5));
  At(layout, negative);
  // A negative element count yields an empty array of size 0, not a negative size.
  EXPECT_EQ(layout.Roots().back()->size, 0);
  // A subfield whose parent chain loops is laid out once, without hanging.
  CrpgDeclare* a = Field("A", new CrpgCharacterFormat(1));
  CrpgDeclare* b = Structure("B", {a});
  // A is a subfield of B and B now names A as its parent, so climbing from A never reaches a top.
  // Nothing is compared afterwards: the check is that the call returns.
  b->SetParent(a);
  At(layout, a);
  // A structure that holds itself is cut off.
  QuietReports quiet;
  CrpgDeclare* self = Structure("SELF", {Field("X", new CrpgCharacterFormat(1))});
  // Walking down into SELF meets SELF again without end. The depth limit of 100 stops the descent
  // and raises the report checked below.
  self->AddSubDeclaration(self);
  At(layout, self);
  EXPECT_TRUE(quiet.Has("depth < 100"));
}
} // namespace

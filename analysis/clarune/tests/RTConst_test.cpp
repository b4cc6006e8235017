// CL constants: values made from types and literals, the assignment conversion into declared
// types (run through DCL VALUE and CHGVAR), truth, comparison and pooling, printing and the RTCN
// trace record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "analysis/clarune/RunTime/RTConst.h"
#include "analysis/clarune/tests/ClRunFixture.h"
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

using cl::ArithmData;
using cl::CLRTConst;
using cl::StringData;
using cltest::ClRun;
using cltest::Describe;
using cltest::QuietReports;
using namespace krnl;

namespace {

TEST(CLRTConstTypes, EachClTypeGivesItsStartingValue) {
  Pool pool;
  PoolScope scope(pool);
  struct Case {
    CType* type;
    std::string expected;
  };
  // Signed integers have one binary digit fewer than their bits because of the sign: 2 bytes give
  // 15 and 4 bytes give 31, while the unsigned ones have 16 and 32.
  const Case cases[] = {
      {new CclCHAR(10), "'' char"},
      {new CclDEC(5, 2), "0 (5,2,dec)"},
      {new CclINT(2), "0 (15,0,bin)"},
      {new CclINT(4), "0 (31,0,bin)"},
      {new CclUINT(2), "0 (16,0,bin)"},
      {new CclUINT(4), "0 (32,0,bin)"},
      {new CclLGL(1), "'0' bit"},
      {new CclPTR(16), "{ctPointer: NULL}"},
      {nullptr, "nan"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CLRTConst> v(CLRTConst::CreateFromType(c.type));
    EXPECT_EQ(Describe(*v), c.expected);
  }
  std::unique_ptr<CLRTConst> chr(CLRTConst::CreateFromType(new CclCHAR(10)));
  // The text is empty but the length is the declared 10; ConvertToType takes the declared size
  // from such a starting value.
  EXPECT_EQ(chr->AsString().length, 10u);
  // A node that is no CL type or literal is the engine's not-a-constant value.
  CLRTConst none = CLRTConst::Catch(CLRTConst::CreateFromCNode(new CclVar("&X")));
  EXPECT_TRUE(none.IsNaN());
  EXPECT_TRUE(CLRTConst::Catch(CLRTConst::CreateFromCNode(nullptr)).IsNaN());
}

// Each case declares &V with a type, assigns a value to it with CHGVAR and reads it back; the
// DCL's own VALUE goes the same way.
TEST(CLRTConstConversion, ValuesStoredIntoDeclaredTypes) {
  // One row drives both ways into a variable: &W gets the value from its DCL, &V from CHGVAR, and
  // both must end the same.
  struct Case {
    const char* type;
    const char* value;
    std::string expected;
  };
  // Extra decimals are cut, not rounded: 123.456 becomes 123.45. LEN(5 2) leaves three integer
  // digits, so 1234.5 does not fit and is nan. Text that is no number counts as 0. For *LGL,
  // 0.000001 is small enough to be false while 0.5 is true. A number stored in *CHAR is
  // right-aligned with leading zeros, so 12.5 in six places is 0012.5, whereas long text loses its
  // end.
  const Case cases[] = {
      {"TYPE(*DEC) LEN(5 2)", "123.456", "123.45 (5,2,dec)"},
      {"TYPE(*DEC) LEN(5 2)", "1234.5", "nan"},
      {"TYPE(*DEC) LEN(5 2)", "-999.99", "-999.99 (5,2,dec)"},
      {"TYPE(*DEC) LEN(3 0)", "' 12.7'", "12 (3,0,dec)"},
      {"TYPE(*DEC) LEN(3 0)", "'ABC'", "0 (3,0,dec)"},
      {"TYPE(*LGL)", "0.000001", "'0' bit"},
      {"TYPE(*LGL)", "0.5", "'1' bit"},
      {"TYPE(*LGL)", "'ABC'", "'0' bit"},
      {"TYPE(*LGL)", "'2'", "'1' bit"},
      {"TYPE(*CHAR) LEN(6)", "12.5", "'0012.5' char"},
      {"TYPE(*CHAR) LEN(4)", "'AB''D'", "'AB'D' char"},
      {"TYPE(*CHAR) LEN(4)", "'ABCDEF'", "'ABCD' char"},
      {"TYPE(*CHAR) LEN(1)", "X'C1'", "'\xC1' char"},
      {"TYPE(*INT) LEN(2)", "32767", "32767 (15,0,bin)"},
      {"TYPE(*INT) LEN(2)", "32768", "nan"},
      {"TYPE(*INT) LEN(4)", "-2147483647", "-2147483647 (31,0,bin)"},
      {"TYPE(*INT) LEN(4)", "2.9", "2 (31,0,bin)"},
      // Unsigned integers hold their whole range and no negative value.
      {"TYPE(*UINT) LEN(2)", "65535", "65535 (16,0,bin)"},
      {"TYPE(*UINT) LEN(2)", "65536", "nan"},
      {"TYPE(*UINT) LEN(4)", "4294967295", "4294967295 (32,0,bin)"},
      {"TYPE(*UINT) LEN(4)", "4294967296", "nan"},
      {"TYPE(*UINT) LEN(2)", "-1", "nan"},
      {"TYPE(*UINT) LEN(2)", "'-5'", "nan"},
      // Texts that read as numbers out of every range are not constants.
      {"TYPE(*DEC) LEN(15 0)", "'1E999'", "nan"},
      {"TYPE(*INT) LEN(4)", "'INF'", "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " <- " + c.value);
    const std::string text = std::string("PGM\nDCL VAR(&V) ") + c.type + "\n" + "DCL VAR(&W) " +
                             c.type + " VALUE(" + c.value + ")\n" + "CHGVAR VAR(&V) VALUE(" +
                             c.value + ")\nENDPGM\n";
    ClRun run(text);
    // The values exist only after this call; before it, a variable reads as undef, as the next
    // test shows.
    run.InterpretAll();
    EXPECT_EQ(Describe(run.Value("&V")), c.expected);
    EXPECT_EQ(Describe(run.Value("&W")), c.expected);
  }
}

TEST(CLRTConstConversion, DeclarationWithoutValueIsNotAConstant) {
  ClRun run("PGM\nDCL VAR(&N) TYPE(*DEC) LEN(5 2)\nDCL VAR(&P) TYPE(*PTR)\nENDPGM\n");
  EXPECT_EQ(Describe(run.Value("&N")), "undef");
  run.InterpretAll();
  // Running a DCL without VALUE moves the variable from undef, not reached yet, to nan, reached
  // but unknown. The analysis has to tell these two apart.
  EXPECT_EQ(Describe(run.Value("&N")), "nan");
  EXPECT_EQ(Describe(run.Value("&P")), "nan");
}

TEST(CLRTConstConversion, PointersGoOnlyIntoPointers) {
  Pool pool;
  PoolScope scope(pool);
  CLRTConst target = *std::unique_ptr<CLRTConst>(CLRTConst::CreateFromType(new CclPTR(16)));
  CLRTConst p{PointerData{9, 4, false}};
  // The target supplies the type and the second argument the value; between pointers the value
  // passes unchanged.
  EXPECT_EQ(CLRTConst::ConvertToType(target, p).GetPointer(), (PointerData{9, 4, false}));
  CLRTConst chr = *std::unique_ptr<CLRTConst>(CLRTConst::CreateFromType(new CclCHAR(4)));
  EXPECT_TRUE(CLRTConst::ConvertToType(chr, p).IsNaN());
  // An undefined source comes out as nan, so a conversion does not carry undef into the target.
  EXPECT_TRUE(CLRTConst::ConvertToType(chr, CLRTConst(ctUndef)).IsNaN());
  // The engine's form releases the value it is handed and returns the target.
  RTConst* handed = CLRTConst(12L).Clone();
  CLRTConst* dec = CLRTConst::CreateFromType(new CclDEC(3, 0));
  // The handed value is given up in this call and must not be released again. The target comes
  // back as the same object and still belongs to the test, which deletes it below.
  EXPECT_EQ(CLRTConst::ConvertToType(dec, handed), dec);
  EXPECT_EQ(Describe(*dec), "12 (3,0,dec)");
  delete dec;
}

TEST(CLRTConstValues, NumbersThatAreNotFiniteAreNotConstants) {
  EXPECT_TRUE(CLRTConst(1.0 / 0.0).IsNaN());
  EXPECT_TRUE(CLRTConst(ArithmData(std::nan(""), 5, 0, true)).IsNaN());
  // A plain double becomes a float constant, (0,15). A long becomes fixed-point with its digits
  // counted without the sign, so -12345 has 5.
  EXPECT_EQ(Describe(CLRTConst(2.5)), "2.5 (0,15,dec)");
  EXPECT_EQ(Describe(CLRTConst(-12345L)), "-12345 (5,0,dec)");
  // GetFixedInt cuts toward zero and stops at LONG_MAX; in C++ a direct conversion of a double
  // beyond the range of long is undefined. Text gives 0.
  EXPECT_EQ(CLRTConst(-2.9).GetFixedInt(), -2);
  EXPECT_EQ(CLRTConst(1e300).GetFixedInt(), LONG_MAX);
  EXPECT_EQ(CLRTConst("x").GetFixedInt(), 0);
}

TEST(CLRTConstValues, TruthAndComparison) {
  const CLRTConst bitOne(StringData("1", 1, cl::stBit, false));
  struct Case {
    CLRTConst value;
    bool isTrue, isFalse;
  };
  // isFalse is not the opposite of isTrue. The number 1, nan and undef answer no to both, so a
  // caller choosing a branch has to ask both questions.
  const Case cases[] = {
      {CLRTConst::TrueValue, true, false},
      {CLRTConst::FalseValue, false, true},
      {CLRTConst("1"), true, false},
      {bitOne, true, false},
      {CLRTConst(StringData("0", 1, cl::stBit, false)), false, true},
      {CLRTConst(1L), false, false},
      {CLRTConst(ctNaN), false, false},
      {CLRTConst(ctUndef), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.isTrue(), c.isTrue) << Describe(c.value);
    EXPECT_EQ(c.value.isFalse(), c.isFalse) << Describe(c.value);
  }
  struct Cmp {
    CLRTConst a, b;
    bool strict;
    CompareCode expected;
  };
  // The code is 1 for equal, 0 for different and -1 when the two can't be compared, such as text
  // with a number or anything here with nan. Strict comparison also looks at the precision: 5 with
  // one digit differs from 5 with two. Character '1' and bit '1' differ here even without strict,
  // although the == operator calls them equal.
  const Cmp cmps[] = {
      {CLRTConst(ArithmData(1.0, 3, 2, true)), CLRTConst(ArithmData(1.0000001, 5, 4, true)), false,
       1},
      {CLRTConst(ArithmData(5, 1, 0, true)), CLRTConst(ArithmData(5, 2, 0, true)), true, 0},
      {CLRTConst("AB"), CLRTConst("AB"), true, 1},
      {CLRTConst("1"), bitOne, false, 0},
      {CLRTConst("1"), CLRTConst(1L), false, -1},
      {CLRTConst(ctNaN), CLRTConst(1L), false, -1},
  };
  for (const Cmp& c : cmps)
    EXPECT_EQ(c.a.CompareTo(&c.b, c.strict), c.expected) << Describe(c.a);
}

TEST(CLRTConstValues, PoolKeepsOneCopyPerValueAndCatchReleases) {
  // The pool is shared by the process and may already hold values, so sizes are compared with this
  // count and not with 0.
  const size_t before = RTConst::PoolSize();
  RTConst* a = RTConst::MakeUnique(CLRTConst("AB").Clone());
  // MakeUnique takes over the clone. An equal value is already pooled, so the first object comes
  // back with one more reference, and a and b are the same pointer.
  RTConst* b = RTConst::MakeUnique(CLRTConst("AB").Clone());
  RTConst* c = RTConst::MakeUnique(CLRTConst(ArithmData(7, 1, 0, true)).Clone());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a->HashCode(), CLRTConst("AB").HashCode());
  // The hash joins the kind, 6 for strings and 5 for numbers, with the hash of the payload. The
  // RTCN records below begin with the same kind numbers.
  EXPECT_EQ(a->HashCode(), (6 << 8) ^ StringData("AB", cl::stCharacter).HashCode());
  EXPECT_EQ(c->HashCode(), (5 << 8) ^ ArithmData(7, 1, 0, true).HashCode());
  EXPECT_EQ(a->Weight(), 2);
  EXPECT_EQ(c->Weight(), 1);
  EXPECT_EQ(a->RefCount(), 2);
  // Catch copies the value out and releases the reference it was given, so the count drops from 2
  // to 1 and b must not be used any more. The copy itself is not pooled.
  CLRTConst copy = CLRTConst::Catch(b);
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_FALSE(copy.IsUnique());
  EXPECT_EQ(copy.AsString().text, String("AB"));
  a->Release();
  c->Release();
  EXPECT_EQ(RTConst::PoolSize(), before);
  // A base not-a-constant value caught into a CL value keeps its kind.
  EXPECT_TRUE(CLRTConst::Catch(new RTConst(ctUndef)).IsUndef());
  EXPECT_TRUE(CLRTConst::Catch(nullptr).IsNaN());
}

// Many values, released in an order unlike the one they came in: each one left is still the one
// the pool hands out for its value, and the pool ends as it began.
TEST(CLRTConstValues, PoolFindsEveryValueLeftAfterOthersGo) {
  const size_t before = RTConst::PoolSize();
  constexpr int kValues = 3000;
  std::vector<RTConst*> pooled;
  for (int i = 0; i < kValues; ++i)
    pooled.push_back(RTConst::MakeUnique(CLRTConst(ArithmData(i, 5, 0, true)).Clone()));
  EXPECT_EQ(RTConst::PoolSize(), before + kValues);
  // Every third value goes first. The exchange leaves null in the slot, which keeps the next loop
  // from releasing it twice and tells the check below that it is gone.
  for (int i = 0; i < kValues; i += 3)
    std::exchange(pooled[static_cast<size_t>(i)], nullptr)->Release();
  // Going down from the end in steps of 7 meets slots that are already empty, such as 2985, and
  // skips them.
  for (int i = kValues - 1; i >= 0; i -= 7)
    if (RTConst* c = std::exchange(pooled[static_cast<size_t>(i)], nullptr))
      c->Release();
  for (int i = 0; i < kValues; ++i) {
    RTConst* again = RTConst::MakeUnique(CLRTConst(ArithmData(i, 5, 0, true)).Clone());
    RTConst*& kept = pooled[static_cast<size_t>(i)];
    if (!kept) {
      kept = again; // made anew
      continue;
    }
    EXPECT_EQ(again, kept) << i;
    // Drops the extra reference that the lookup added, so each slot again owns exactly one.
    again->Release();
  }
  EXPECT_EQ(RTConst::PoolSize(), before + kValues);
  for (RTConst* c : pooled)
    c->Release();
  EXPECT_EQ(RTConst::PoolSize(), before);
}

TEST(CLRTConstValues, Printing) {
  struct Case {
    CLRTConst value;
    enConstPrintType print;
    std::string expected;
  };
  // The fixed and exponent forms print six decimals, as printf does, while the default form prints
  // no trailing zeros. A quote inside a string is not doubled, so the output is not a CL literal.
  const Case cases[] = {
      {CLRTConst(ArithmData(1500, 4, 0, true)), cptExponent, "{ctArithmetic: 1.500000E+03}"},
      {CLRTConst(ArithmData(1.5, 2, 1, true)), cptFixed, "{ctArithmetic: 1.500000}"},
      {CLRTConst(ArithmData(1.5, 2, 1, true)), cptDefault, "{ctArithmetic: 1.5}"},
      {CLRTConst("it's"), cptDefault, "{ctString: 'it's'}"},
      {CLRTConst(ctNaN), cptDefault, "{ctNaN}"},
      {CLRTConst(ctUndef), cptDefault, "{ctUndef}"},
  };
  for (Case c : cases)
    EXPECT_EQ(c.value.ToString(c.print).str(), c.expected);
}

TEST(CLRTConstValues, WrongPayloadAndMemoryImagesAreReported) {
  QuietReports reports;
  CLRTConst s("AB");
  // Asking for the wrong payload is reported and answered with an empty one, so the caller can go
  // on.
  EXPECT_EQ(s.AsArithmetic().digits, 0u);
  EXPECT_TRUE(reports.Has("ct==ctArithmetic"));
  CLRTConst n(5L);
  EXPECT_EQ(n.AsString().text, String());
  EXPECT_TRUE(reports.Has("ct==ctString"));
  // Empties the list so that the counts below start from 0.
  ClearAssertionReports();
  MemoryRepr image;
  s.BuildMemoryRepr(image);
  EXPECT_FALSE(image.IsValid());
  n.BuildMemoryRepr(image);
  EXPECT_TRUE(image.IsValid());
  // Both calls are reported, but just the number leaves a valid image behind. The typed read below
  // makes the third report and returns a nan that the caller has to release.
  EXPECT_EQ(reports.Count(), 2u);
  RTConst* typed = n.ReadMemory(0, 8, cl::ClPointerType(), nullptr);
  EXPECT_TRUE(typed->IsNaN());
  typed->Release();
  EXPECT_EQ(reports.Count(), 3u);
  // With DoDebug on, nothing is reported.
  SetDoDebug(true);
  s.AsArithmetic();
  SetDoDebug(false);
  EXPECT_EQ(reports.Count(), 3u);
  EXPECT_EQ(n.GetMinSize(ctPointer), 128);
  EXPECT_EQ(n.GetMinSize(ctString), 0);
}

std::string Bytes(const std::string& s) {
  std::string out;
  // Taken as unsigned char, because where char is signed a byte such as 0xC1 would be widened to a
  // negative int and print eight hex digits.
  for (unsigned char c : s)
    out += Format("%02X", c).str();
  return out;
}

TEST(CLRTConstTrace, RTCNRecords) {
  auto& writer = cl::RuntimeConstWriter();
  EXPECT_EQ(writer.GetTag(), Trace::Tag("RTCN"));
  EXPECT_EQ(Trace::tracer.Writer(Trace::Tag("RTCN")), &writer);
  const auto& names = cl::RuntimeTraceOption().Names();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[2], String("CLCP"));

  BinFile text;
  CLRTConst ab("AB");
  ASSERT_TRUE(writer.Write(text, &ab));
  const uint32_t h = static_cast<uint32_t>(ab.HashCode());
  // Fields are low byte first: the kind 6 and a zero in two bytes each, the hash in four, three
  // four-byte numbers and the text without a terminator. That makes 2 + 2 + 4 + 12 + 2 = 22 bytes.
  std::string expected =
      "0600"
      "0000" +
      Format("%02X%02X%02X%02X", h & 255, (h >> 8) & 255, (h >> 16) & 255, h >> 24).str() +
      "02000000"
      "00000000"
      "02000000"
      "4142";
  EXPECT_EQ(text.Contents().size(), 22u);
  EXPECT_EQ(Bytes(text.Contents()), expected);

  BinFile number;
  RTConst* pooled = RTConst::MakeUnique(CLRTConst(ArithmData(1.5, 2, 1, true)).Clone());
  ASSERT_TRUE(writer.Write(number, pooled));
  ASSERT_EQ(number.Contents().size(), 20u);
  // The second field is 1 here and 0 above, because this value came from the pool.
  EXPECT_EQ(Bytes(number.Contents().substr(0, 4)), "05000100");
  double v = 0;
  // Copied byte by byte, since offset 12 in the buffer need not be aligned for a double.
  std::memcpy(&v, number.Contents().data() + 12, 8);
  EXPECT_EQ(v, 1.5);
  pooled->Release();

  // Through the engine's tracer: only while one of the option's names is on.
  BinFile traced;
  Trace::tracer.SetFile(&traced);
  EXPECT_FALSE(Trace::tracer.Trace(Trace::Tag("RTCN"), &ab));
  Trace::Enable("CLCPFlow");
  EXPECT_TRUE(Trace::tracer.Trace(Trace::Tag("RTCN"), &ab));
  Trace::Enable("CLCPFlow", false);
  Trace::tracer.SetFile(nullptr);
  // A single record is in the file, so the refused first attempt wrote nothing.
  EXPECT_EQ(Bytes(traced.Contents()), expected);

  BinFile none;
  CLRTConst nan(ctNaN);
  // A value without a payload and a null are both refused, and neither leaves a partial record.
  EXPECT_FALSE(writer.Write(none, &nan));
  EXPECT_FALSE(writer.Write(none, nullptr));
  EXPECT_TRUE(none.Contents().empty());
}

} // namespace

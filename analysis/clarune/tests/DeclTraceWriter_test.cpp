/*
 * Pins down the bytes that a traced CL declaration takes and when they are written. Record builds
 * the expected bytes on its own, so the writer is not compared with itself. One test calls the
 * writer directly; the last goes through the shared tracer after setting its output file and
 * switching an option on, and undoes both before it compares.
 */
#include "analysis/clarune/DeclTraceWriter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "analysis/engine/cl/ClSourceReader.h"

using namespace krnl;

namespace {

// Numbers go out low byte first, whatever the host's own order. Record("&X", 0) is 30 bytes long:
// the length 2, the two characters, a zero word, the offset and four more zero words.
std::string Record(const std::string& name, int offset) {
  std::string out;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(static_cast<uint32_t>(name.size()));
  out += name;
  put(0);
  put(static_cast<uint32_t>(offset));
  for (int i = 0; i < 4; ++i)
    put(0);
  return out;
}

} // namespace

TEST(DeclTraceWriter, RegisteredUnderItsTagWithTheLibraryOption) {
  Trace::TraceObjectWriter* w = Trace::tracer.Writer(Trace::Tag("DCLN"));
  ASSERT_EQ(w, &cl::DeclTraceWriter());
  EXPECT_EQ(w->Version(), 1);
  EXPECT_EQ(w->Option().Names(),
            (std::vector<String>{String("CLAlias"), String("CLCPFlow"), String("CLRuntime")}));
  EXPECT_EQ(Trace::Tag("DCLN"), 0x4E4C4344u);
}

TEST(DeclTraceWriter, WritesDeclarationsAndRejectsOtherObjects) {
  auto program =
      ClSourceReader::Read("PGM\nDCL &NAME *CHAR 10\nCHGVAR &NAME 'A'\nENDPGM\n", "W.clp");
  auto* dcl = KindAs<CclDCL>(program->GetCommand(2));
  ASSERT_NE(dcl, nullptr);
  dcl->SetOffset(24);
  PoolScope scope(program->GetPool());
  auto* unnamed = new CclDCL(new CclName(""), new CclName("*CHAR"), new CclCHAR(1));

  struct Case {
    const char* what;
    const void* object;
    bool written;
    std::string bytes;
  } cases[] = {
      {"a declaration", dcl, true, Record("&NAME", 24)},
      {"an empty name", unnamed, true, Record("", 0)},
      {"another command", program->GetCommand(3), false, ""},
      {"no object", nullptr, false, ""},
  };
  for (const Case& c : cases) {
    BinFile out;
    EXPECT_EQ(cl::DeclTraceWriter().Write(out, c.object), c.written) << c.what;
    EXPECT_EQ(out.Contents(), c.bytes) << c.what;
  }
}

TEST(DeclTraceWriter, TracedOnlyWhileAnOptionNameIsOn) {
  auto program = ClSourceReader::Read("PGM\nDCL &X *DEC 5\nENDPGM\n", "W.clp");
  BinFile out;
  Trace::tracer.SetFile(&out);
  EXPECT_FALSE(TraceLog::ReferenceObject(Trace::Tag("DCLN"), program->GetCommand(2)));
  Trace::Enable("CLAlias");
  EXPECT_TRUE(TraceLog::ReferenceObject(Trace::Tag("DCLN"), program->GetCommand(2)));
  Trace::Enable("CLAlias", false);
  // The tracer outlives this test but the local file does not, so it is detached here.
  Trace::tracer.SetFile(nullptr);
  EXPECT_EQ(out.Contents(), Record("&X", 0));
}

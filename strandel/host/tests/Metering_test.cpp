/*
 * Checks the CSV file that metering writes and the memory figures that fill it. OpenMetering takes
 * column letters and a file base, MeteringRow adds a row, and the tests read the file back after
 * closing it. Memory values differ from run to run, so they are checked as numbers and masked
 * before the comparison. The last test feeds fixed process status text to the parser, which makes
 * exact figures possible.
 */
#include "HostFixture.h"

#include "strandel/host/Metering.h"

#include "platform/automation/KsError.h"

#include <filesystem>
#include <fstream>

using namespace strandel::host;
using namespace strandel::host::testing;

namespace {

using MeteringTest = HostTest;

// The memory columns of a row vary: each must be a number (the working set above 0), and is
// replaced by its letter for the comparison.
std::string maskMemory(const std::string& row, const std::string& columns) {
  std::string out;
  size_t pos = 0;
  // Each letter takes one field up to its comma; what remains is the label, copied untouched. With
  // columns TMPF the row 42,5120,6144,0,"x" becomes 42,M,P,F,"x".
  for (char column : columns) {
    size_t comma = row.find(',', pos);
    std::string value = row.substr(pos, comma - pos);
    // The time difference is given by the test itself, so it is kept and compared exactly.
    if (column == 'T') {
      out += value;
    } else {
      EXPECT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << row;
      if (column == 'M') {
        EXPECT_GT(std::stoll(value), 0) << row;
      }
      out += column;
    }
    out += ',';
    pos = comma + 1;
  }
  return out + row.substr(pos);
}

// Letters stand before the bar and the file base after it. Without a bar the columns are just the
// time, a lower case m counts as M, the unknown x is skipped, and an empty letter part leaves only
// the label.
TEST_F(MeteringTest, HeadersAndRowsFollowTheLetters) {
  struct Case {
    std::string arg;     // "@" stands for the test's file base
    std::string columns; // the columns that the row holds, upper case
    std::string text;    // the file after a row of 42 and the label, memory masked
  } cases[] = {
      {"@", "T", "DeltaT,Label\r\n42,\"Verify command\"\r\n"},
      {"TMPF|@", "TMPF",
       "DeltaT,Memory,PeakMemory,Pagefile,Label\r\n42,M,P,F,\"Verify command\"\r\n"},
      {"mx|@", "M", "Memory,Label\r\nM,\"Verify command\"\r\n"},
      {"|@", "", "Label\r\n\"Verify command\"\r\n"},
      {"T|", "", ""},
      {"", "", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Metering appends to a file that exists, so each row of the table gets a base of its own.
    std::string base = (root_ / ("perf" + std::to_string(n++))).string();
    std::string arg = c.arg;
    bool file = arg.find('@') != std::string::npos;
    if (file)
      arg.replace(arg.find('@'), 1, base);
    OpenMetering(arg);
    // Metering is on even when no file is named; rows then go nowhere and no .csv file may appear.
    EXPECT_TRUE(Globals().MeteringOn) << c.arg;
    EXPECT_EQ(Globals().MeteringFile != nullptr, file) << c.arg;
    MeteringRow(42, "Verify command");
    CloseMetering();
    if (!file) {
      EXPECT_FALSE(std::filesystem::exists(base + ".csv")) << c.arg;
      continue;
    }
    std::string text = readFile(base + ".csv");
    // The header ends after the first CR LF. Only the rest is masked, because the header has
    // column names where the mask expects numbers.
    size_t header = text.find("\r\n") + 2;
    EXPECT_EQ(text.substr(0, header) + maskMemory(text.substr(header), c.columns), c.text)
        << c.arg;
  }
}

TEST_F(MeteringTest, QuotesInLabelsAreDoubledAndRunsAppendWithTheirHeader) {
  std::string base = (root_ / "perf").string();
  OpenMetering(base);
  MeteringRow(-1, "say \"hi\"");
  // Opening again without closing ends the first run's file. The second run adds its own header,
  // so one file can hold runs with different columns.
  OpenMetering(base);
  MeteringRow(7, "second run");
  CloseMetering();
  EXPECT_EQ(readFile(base + ".csv"),
            "DeltaT,Label\r\n-1,\"say \"\"hi\"\"\"\r\nDeltaT,Label\r\n7,\"second run\"\r\n");
}

TEST_F(MeteringTest, UnopenableFileLeavesMeteringOff) {
  // A missing folder is made (as the run log's is); below a plain file there is none.
  OpenMetering((root_ / "no" / "perf").string());
  EXPECT_TRUE(std::filesystem::exists(root_ / "no" / "perf.csv"));
  CloseMetering();
  // A plain file where a folder is needed lets neither the folder nor the .csv file be made.
  std::ofstream(root_ / "plain") << "";
  EXPECT_ANY_THROW(OpenMetering((root_ / "plain" / "perf").string()));
  EXPECT_FALSE(Globals().MeteringOn);
  EXPECT_EQ(Globals().MeteringFile, nullptr);
  // After the failed open a row has to be a harmless call, as the switch and the file are both
  // back to off.
  EXPECT_NO_THROW(MeteringRow(1, "nothing"));
}

// The status text gives kB and the result is in bytes: 6000000 kB * 1024 = 6144000000, beyond what
// 32 bits hold. The order of the lines does not matter, a missing line gives 0, and a name has to
// match from the start of its line, so XVmRSS is passed over and VmRSS yields 3 * 1024 = 3072.
TEST(ProcessStatus, MemoryFiguresAre64Bit) {
  struct Case {
    const char* text;
    int64_t rss, hwm, swap;
  } cases[] = {
      {"Name:\tstrandel\nVmHWM:\t    2048 kB\nVmRSS:\t    1024 kB\nVmSwap:\t       0 kB\n", 1048576,
       2097152, 0},
      {"VmRSS:\t 6000000 kB\nVmHWM:\t 7000000 kB\nVmSwap:\t 5000000 kB\n", 6144000000LL,
       7168000000LL, 5120000000LL},
      {"XVmRSS: 5 kB\nVmRSS: 3 kB\n", 3072, 0, 0},
      {"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    ProcessMemory m = ParseProcessStatus(c.text);
    EXPECT_EQ(m.workingSet, c.rss) << c.text;
    EXPECT_EQ(m.peakWorkingSet, c.hwm) << c.text;
    EXPECT_EQ(m.pagefile, c.swap) << c.text;
  }
  // This reads the real figures of the test process, of which only a working set above 0 is
  // certain.
  EXPECT_GT(ReadProcessMemory().workingSet, 0);
}

} // namespace

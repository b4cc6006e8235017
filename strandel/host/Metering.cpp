/*
 * Writes CSV rows of elapsed time and process memory, one for each measuring point. OpenMetering
 * splits its argument into column letters and a file name, writes the header and leaves letters,
 * file and flags in the shared globals. MeteringRow walks the same letters again, so the values
 * stand under their headings. Without a file name only MeteringOn is set, which lengthens the
 * prefix of log lines, and MeteringRow returns at once.
 */
#include "strandel/host/Metering.h"
#include "strandel/host/ServiceHelpers.h"

#include "strandel/host/KSWSGlobals.h"

#include "suite/services/StringUtility.h"

#include <fstream>
#include <sstream>

namespace strandel::host {

namespace {

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// "VmRSS:     1234 kB" -> bytes.
int64_t kilobytesField(std::string_view text, std::string_view key) {
  size_t at = 0;
  while ((at = text.find(key, at)) != std::string_view::npos) {
    // The key counts only at the start of a line; a hit further inside a line is passed over and
    // the search goes on behind it.
    if (at == 0 || text[at - 1] == '\n')
      break;
    at += key.size();
  }
  if (at == std::string_view::npos)
    return 0;
  at += key.size();
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
    ++at;
  int64_t value = 0;
  bool any = false;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at++] - '0');
    any = true;
  }
  // For "VmRSS:  1234 kB" the loop stops at the blank after 1234 and the result is 1234 * 1024 =
  // 1263616. A key without digits gives 0.
  return any ? value * 1024 : 0;
}

} // namespace

ProcessMemory ParseProcessStatus(std::string_view statusText) {
  return {kilobytesField(statusText, "VmRSS:"), kilobytesField(statusText, "VmHWM:"),
          kilobytesField(statusText, "VmSwap:")};
}

ProcessMemory ReadProcessMemory() {
  std::ifstream in("/proc/self/status");
  if (!in)
    return {};
  std::ostringstream text;
  text << in.rdbuf();
  return ParseProcessStatus(text.str());
}

void CloseMetering() {
  auto& g = Globals();
  g.MeteringFile.reset();
  g.MeteringMemory = false;
  g.MeteringOn = false;
}

void OpenMetering(const std::string& argument) {
  auto& g = Globals();
  // Switched off first and on again only at the end, so an error raised while the file is opened
  // leaves MeteringOn false.
  CloseMetering();
  std::string letters, fileName;
  if (!suite::services::StringUtility::SplitFirst(argument, "|", letters, fileName)) {
    fileName = argument;
    letters = "T";
  }
  g.MeteringLetters = letters;
  if (fileName.empty()) {
    g.MeteringOn = true;
    return;
  }
  EnsureFileFolder(fileName + ".csv"); // as the run log does
  g.MeteringFile = TextFile::open(fileName + ".csv", TextFile::Mode::Append, "Metering");
  std::string header;
  for (char c : letters) {
    switch (upper(c)) {
    case 'T':
      header += "DeltaT,";
      break;
    case 'M':
      header += "Memory,";
      g.MeteringMemory = true;
      break;
    case 'P':
      header += "PeakMemory,";
      g.MeteringMemory = true;
      break;
    case 'F':
      header += "Pagefile,";
      g.MeteringMemory = true;
      break;
    // Other letters add no column; MeteringRow skips them too, which keeps header and rows
    // aligned.
    default:
      break;
    }
  }
  g.MeteringFile->WriteLine(header + "Label");
  g.MeteringOn = true;
}

void MeteringRow(int32_t milliseconds, std::string_view label) {
  auto& g = Globals();
  if (!g.MeteringFile)
    return;
  ProcessMemory memory;
  // The status file is read only when a memory column was chosen, so rows of time alone cost no
  // extra read.
  if (g.MeteringMemory)
    memory = ReadProcessMemory();
  std::string row;
  for (char c : g.MeteringLetters) {
    switch (upper(c)) {
    case 'T':
      row += std::to_string(milliseconds) + ",";
      break;
    case 'M':
      row += std::to_string(memory.workingSet) + ",";
      break;
    case 'P':
      row += std::to_string(memory.peakWorkingSet) + ",";
      break;
    case 'F':
      row += std::to_string(memory.pagefile) + ",";
      break;
    default:
      break;
    }
  }
  // A quote inside the label is doubled, so the row stays one CSV field per column.
  row += '"';
  for (char c : label) {
    if (c == '"')
      row += '"';
    row += c;
  }
  row += '"';
  g.MeteringFile->WriteLine(row);
}

} // namespace strandel::host

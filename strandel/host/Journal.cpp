/*
 * Writes the journal as nested elements, using JournalStack in Globals() as the list of open
 * element names. JournalElement pushes a name, JournalEndElement pops it and writes the closing
 * tag, and the stack's depth gives the indentation. OpenJournal puts "Log" at the bottom,
 * JournalCommand closes the previous job line before starting the next, and CloseJournal unwinds
 * what is left.
 */
#include "strandel/host/Journal.h"

#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/RunLog.h"
#include "strandel/host/ServiceHelpers.h"

#include "platform/automation/KsError.h"
#include "suite/services/StringUtility.h"

#include <algorithm>
#include <vector>

namespace strandel::host {

using platform::automation::Variant;

namespace {
// Values and notes are escaped, and control characters that XML cannot hold become "?", so that
// the journal parses whatever a note or a job line holds.
std::string withoutControls(std::string text) {
  for (char& c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // Tab, CR and LF pass; bytes from 0x80 up pass too, so UTF-8 text stays whole.
    if ((u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7f)
      c = '?';
  }
  return text;
}

std::string attributeText(std::string_view value) {
  return withoutControls(suite::services::StringUtility::XmlEscape(value));
}

// Note text: only what XML text cannot hold as it is.
std::string noteText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return withoutControls(std::move(out));
}
} // namespace

void OpenJournal(const std::string& fileName) {
  auto& g = Globals();
  if (g.JournalFile)
    CloseJournal();
  if (fileName.empty())
    return;
  EnsureFileFolder(fileName); // as the run log does
  // If the open raises, JournalFile is still empty from the close above, so the other journal
  // calls stay inactive.
  g.JournalFile = TextFile::open(fileName, TextFile::Mode::Create, "Journal");
  g.JournalStack.clear();
  JournalElement("Log", {Variant("date"), Variant::date(Today())});
}

void CloseJournal() {
  auto& g = Globals();
  if (!g.JournalFile)
    return;
  // Must run before the file is released: JournalEndElement returns without popping when there is
  // no file, and the loop would not end.
  while (!g.JournalStack.empty())
    JournalEndElement();
  g.JournalFile.reset();
  g.JournalStack.clear();
}

void JournalElement(std::string_view name, std::span<const Variant> attributes) {
  auto& g = Globals();
  if (!g.JournalFile)
    return;
  std::string line(2 * g.JournalStack.size(), ' ');
  line += "<";
  line += name;
  // Takes whole pairs, so an odd last entry is skipped and serves as the mark for an empty
  // element: {"a", 1, 0} gives a="1" and then "/>".
  for (size_t i = 0; i + 1 < attributes.size(); i += 2) {
    line += " " + attributes[i].toText() + "=\"" + attributeText(attributes[i + 1].toText()) + "\"";
  }
  if (attributes.size() % 2 == 1) {
    line += "/>";
    g.JournalFile->WriteLine(line);
    return;
  }
  line += ">";
  g.JournalFile->WriteLine(line);
  g.JournalStack.emplace_back(name);
}

void JournalElement(std::string_view name, std::initializer_list<Variant> attributes) {
  JournalElement(name, std::span<const Variant>(attributes.begin(), attributes.size()));
}

void JournalEndElement() {
  auto& g = Globals();
  if (!g.JournalFile)
    return;
  if (g.JournalStack.empty())
    throw platform::automation::KsError(platform::automation::err::InvalidCall, "Journal",
                                        "Invalid procedure call or argument");
  std::string name = std::move(g.JournalStack.back());
  g.JournalStack.pop_back();
  // Indented by the depth after the pop, so that the closing tag lines up with its opening one.
  g.JournalFile->WriteLine(std::string(2 * g.JournalStack.size(), ' ') + "</" + name + ">");
}

void JournalCommand(std::string_view text) {
  auto& g = Globals();
  if (!g.JournalFile)
    return;
  // An element that a failing step left open must not swallow the later job lines.
  auto cmd = std::find(g.JournalStack.rbegin(), g.JournalStack.rend(), "Cmd");
  if (cmd != g.JournalStack.rend()) {
    // Counts the entries below the innermost Cmd: for Log, Cmd, Step it is 2 - 1 = 1, so Step and
    // Cmd are closed and Log stays.
    size_t keep = static_cast<size_t>(g.JournalStack.rend() - cmd) - 1;
    while (g.JournalStack.size() > keep)
      JournalEndElement();
  }
  JournalElement("Cmd", {Variant("cmd"), Variant(std::string(text))});
}

void JournalText(std::string_view text) {
  auto& g = Globals();
  if (g.JournalFile)
    g.JournalFile->WriteLine(noteText(text));
}

} // namespace strandel::host

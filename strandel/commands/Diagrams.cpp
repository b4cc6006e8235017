// The Diagram command: call diagrams and flowcharts per source program of the current project,
// the batch-application diagram and the quick diagram, through the diagram engines.
#include "strandel/commands/Executor.h"

#include "platform/automation/ComponentRegistry.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/Metering.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "suite/repository/ObjectRepository.h"
#include "suite/services/FileServices.h"
#include "suite/services/StringUtility.h"

#include <cctype>
#include <filesystem>

namespace strandel::commands {

using namespace platform::automation;
using suite::services::FileServices;
using suite::services::StringUtility;
namespace host = strandel::host;

namespace {

// Without a clock every tick is 0, so the measured times are 0 and the commands still run.
int32_t tick() {
  auto& clock = host::Hooks().clock;
  return clock ? clock->Tick() : 0;
}

// The hook is optional; without one this does nothing.
void pump() {
  if (auto& pumpEvents = host::Hooks().pumpEvents)
    pumpEvents();
}

// Only spaces and tabs are cut, and a text of nothing else gives "".
std::string trimmed(const std::string& text) {
  size_t a = text.find_first_not_of(" \t");
  if (a == std::string::npos)
    return "";
  size_t b = text.find_last_not_of(" \t");
  return text.substr(a, b - a + 1);
}

std::string absolutePath(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

} // namespace

// The pattern with every "*" of its file part replaced by the name.
std::string FilePartReplaced(const std::string& pattern, const std::string& name) {
  size_t slash = pattern.find_last_of('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string out = pattern.substr(0, start);
  for (size_t i = start; i < pattern.size(); ++i)
    out += pattern[i] == '*' ? name : std::string(1, pattern[i]);
  return out;
}

namespace {

std::string upperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return text;
}

} // namespace

// The checks both output patterns have (the diagrams' and the screen maps'): absolute, an
// extension that the known list holds, an asterisk in the file name, and its folder made.
bool Executor::CheckOutputPattern(std::string& pattern,
                                  const std::function<bool(const std::string&)>& known) {
  // The caller's pattern is rewritten even when a later test fails. An empty one stays empty
  // instead of being resolved to a path.
  pattern = trimmed(pattern);
  if (!pattern.empty())
    pattern = absolutePath(pattern);
  std::string folder, name, ext;
  FileServices::SplitPath(pattern, &folder, &name, &ext);
  if (ext.empty()) {
    host::LogNote("No extension specified");
    return false;
  }
  // The list of known extensions is the caller's, asked only once there is an extension to ask
  // about.
  if (!known(ext)) {
    host::LogNote("Unknown file extension " + ext);
    return false;
  }
  // Without an asterisk in the name, every program's output would get the same file name.
  if (name.find('*') == std::string::npos) {
    host::LogNote("Pattern does not contain asterisk symbol");
    return false;
  }
  // The folder is made last, so a pattern refused by the tests above creates nothing on disk.
  if (!folder.empty() && !FileServices::FolderExists(folder)) {
    bool made = true;
    try {
      FileServices::CreateFolder(folder);
      // The folder is looked for again after the call, so a creation that fails without an
      // exception is refused like one that throws.
      made = FileServices::FolderExists(folder);
    } catch (const std::exception&) {
      made = false;
    }
    if (!made) {
      host::LogLine("Cannot create directory '" + folder + "'");
      return false;
    }
  }
  host::LogNote("Destination directory is " +
                std::filesystem::path(pattern).parent_path().string());
  return true;
}

// The server is created anew for each check that gets as far as the extension. Its format text is
// searched for the extension followed by a closing parenthesis, with both sides in upper case.
bool Executor::CheckDiagramPattern(std::string& pattern) {
  return CheckOutputPattern(pattern, [](const std::string& ext) {
    DispatchPtr server = ComponentRegistry::instance().create("Oskelmar.Server");
    std::string formats = upperCase(getProperty(server, "KnownFormats").toText());
    // The extension compares whole: "t" is not known because "dot)" is.
    std::string wanted = upperCase(ext) + ")";
    // A hit counts only at the start of the text or after a character that is no letter or digit.
    // In "DOT)" the search for "T)" hits after the "O", so it moves on to the next hit; "DOT)"
    // itself is accepted. The test for position 0 keeps the index from going below the text.
    for (size_t at = formats.find(wanted); at != std::string::npos;
         at = formats.find(wanted, at + 1))
      if (at == 0 || !std::isalnum(static_cast<unsigned char>(formats[at - 1])))
        return true;
    return false;
  });
}

// The query is built from the source objects of the given types through the PRODUCE relation to
// their programs, and is executed for the current project. It is returned already executed: the
// caller reads Type, ID and Name row by row until EOF, which is true at once when nothing matches.
DispatchPtr Executor::SelectSourcePrograms(const std::string& typePattern) {
  DispatchPtr q = callMethod(Repository(), "NewQuery").toObject();
  callMethod(q, "Clear");
  Variant sources = callMethod(
      q, "Object", {Variant(false), Variant(typePattern), Variant("Type,ID"), Variant()});
  Variant produce = callMethod(q, "Related", {Variant("*<PRODUCE"), Variant(""), sources});
  Variant program = callMethod(
      q, "Object", {Variant(true), Variant("PROGRAM"), Variant("Name"), Variant(), produce});
  callMethod(q, "AddObject", {program});
  callMethod(q, "Execute", {Variant(Ws().ProjectID())});
  return q;
}

// The type is compared without regard to letter case. The arguments are copied because several of
// the makers take a reference they may rewrite, while the caller's text is const.
void Executor::MakeDiagrams(const std::string& type, const std::string& arguments) {
  host::MeteringRow(0, type + " diagrams");
  std::string args = arguments;
  if (equalsIgnoreCase(type, "Tiveska"))
    MakeTiveskaDiagrams(args);
  else if (equalsIgnoreCase(type, "Flowchart"))
    MakeFlowcharts(args);
  else if (equalsIgnoreCase(type, "BAV") || equalsIgnoreCase(type, "BatchApp"))
    MakeBatchAppDiagram(args);
  else if (equalsIgnoreCase(type, "Quick"))
    MakeQuickDiagram(args);
  else
    host::LogNote("Unknow diagram type");
}

namespace {

std::string fieldText(const DispatchPtr& q, const char* name) {
  return getProperty(callMethod(q, "Fields", {Variant(name)}).toObject(), "Value").toText();
}

} // namespace

// The query runs before the pattern is checked, so a project without matching programs logs only
// that, and no output folder is made for it. The pattern is a copy, so making it absolute does not
// reach the caller.
void Executor::MakeProgramDiagrams(std::string pattern, bool flowcharts) {
  DispatchPtr q = SelectSourcePrograms(flowcharts ? "(COBOL|PLI)" : "(COBOL|PLI|NATURAL)");
  if (getProperty(q, "EOF").toBool()) {
    host::LogLine("Nothing to diagram");
    return;
  }
  if (!CheckDiagramPattern(pattern))
    return;
  // The rows are read first: the engines write to the repository while the loop runs.
  struct Row {
    std::string type, id, name;
  };
  std::vector<Row> rows;
  for (; !getProperty(q, "EOF").toBool(); callMethod(q, "MoveNext"))
    rows.push_back({fieldText(q, "Type"), fieldText(q, "ID"), fieldText(q, "Name")});
  // The rows hold copies of the texts, so the query can be let go before the first engine starts.
  q.reset();
  for (const Row& row : rows) {
    int32_t start = tick();
    std::string idText = suite::repository::MakeObjectId(row.type, std::stoll(row.id));
    // A program name makes a file name only when it can: no separator, no "..".
    if (!FileServices::IsValidFileName(row.name) || row.name.find("..") != std::string::npos) {
      // A refused program still gets its metering row, and the loop goes on with the next one.
      host::LogLine(row.name + " - the program name cannot make a file name");
      host::MeteringRow(host::TickDifference(start, tick()), row.name);
      continue;
    }
    std::string name = row.name + (flowcharts ? "[*]" : "");
    std::string output = FilePartReplaced(pattern, name);
    // The flowchart query selects only COBOL and PLI sources, so a flowchart row that is not COBOL
    // is PLI.
    const char* progId = !flowcharts                           ? "Tarquenz.TiveskaEngine"
                         : equalsIgnoreCase(row.type, "COBOL") ? "Ivrelund.TGParagraphEngine"
                                                               : "Pomerask.TGPLIFlChartEngine";
    // Each program gets a new engine, so no engine state passes from one program to the next.
    DispatchPtr engine = ComponentRegistry::instance().create(progId);
    if (flowcharts)
      host::LogLine(row.name);
    // The last slot starts empty and is read after the call as the failure message. The third is
    // "*" only for flowcharts.
    std::vector<Variant> args{Variant(Ws().Handle()), Variant(idText),
                              Variant(flowcharts ? "*" : ""), Variant(output), Variant("")};
    Variant result = engine->invoke("BatchDiagram", CallKind::Method, args);
    engine.reset();
    // A null result counts as success, as 0 does.
    bool ok = result.isNull() || result.toInt32() == 0;
    // A flowchart's name was logged before its engine ran, so success adds no second line. The
    // other diagrams log the name only now, and a failure of either kind logs the name with the
    // message.
    if (!flowcharts && ok)
      host::LogLine(row.name);
    else if (!ok)
      host::LogLine(row.name + " - " + args[4].toText());
    host::MeteringRow(host::TickDifference(start, tick()), row.name);
    // The host gets to handle its events between two programs, since the loop can be long.
    pump();
  }
}

void Executor::MakeTiveskaDiagrams(std::string pattern) {
  MakeProgramDiagrams(std::move(pattern), false);
}

// The pattern is passed on by value, so the caller's text stays as it was despite the reference.
void Executor::MakeFlowcharts(std::string& pattern) {
  MakeProgramDiagrams(pattern, true);
}

namespace {

// Null and 0 both mean success here too. On any other result the engine's message is the whole
// note, without the code.
void logEngineNote(const Variant& result, const std::string& message) {
  if (result.isNull() || result.toInt32() == 0)
    host::LogNote("Diagrams have been generated successfully");
  else
    host::LogNote(message);
}

} // namespace

// One engine call covers the whole diagram, so there is no loop over programs, and the pattern
// reaches the engine with its asterisk still in place.
void Executor::MakeBatchAppDiagram(std::string& pattern) {
  if (!CheckDiagramPattern(pattern))
    return;
  DispatchPtr engine = ComponentRegistry::instance().create("Harsovend.WZEngine");
  std::vector<Variant> args{Variant(Ws().Handle()), Variant(pattern), Variant("")};
  Variant result = engine->invoke("BatchDiagram", CallKind::Method, args);
  logEngineNote(result, args[2].toText());
}

// The first two words go to the engine as they are and the third is the output pattern; words
// after it are ignored.
void Executor::MakeQuickDiagram(std::string& arguments) {
  std::vector<std::string> words = StringUtility::CommandLineArgs(arguments);
  if (words.size() < 3) {
    host::LogNote("Too few parameters.");
    return;
  }
  // The check works on a copy of the word, and the absolute form it leaves there is what the
  // engine gets.
  std::string pattern = words[2];
  if (!CheckDiagramPattern(pattern))
    return;
  DispatchPtr engine = ComponentRegistry::instance().create("Jeltafron.FQEngine");
  std::vector<Variant> args{Variant(Ws().Handle()), Variant(words[0]), Variant(words[1]),
                            Variant(pattern), Variant("")};
  Variant result = engine->invoke("BatchDiagram", CallKind::Method, args);
  logEngineNote(result, args[4].toText());
}

} // namespace strandel::commands

// The executor's state, notification list, options properties, workspace context and the job-line
// dispatcher with its command table.
#include "strandel/commands/Executor.h"
#include "strandel/commands/TextTrim.h"

#include "platform/xml/Xml.h"
#include "strandel/host/Journal.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/Metering.h"
#include "strandel/host/RequestService.h"
#include "strandel/host/RunLog.h"
#include "strandel/host/ServiceHelpers.h"
#include "strandel/host/TextFile.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "strandel/workspace/OptionPaths.h"
#include "strandel/workspace/ServiceHelpers.h"
#include "suite/services/OptionsManager.h"
#include "suite/services/ProductEnvironment.h"
#include "suite/services/ProjectFile.h"
#include "suite/services/StringUtility.h"
#include "suite/services/SystemInformation.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>

namespace strandel::commands {

using namespace platform::automation;
using suite::services::StringUtility;
namespace host = strandel::host;

namespace {

using detail::trimBlanks;

// A KsError carries its own description text, which is used ahead of what(). The cast is on a
// pointer, so any other exception type gives null and falls back to what() instead of throwing a
// second time.
std::string errorDescription(const std::exception& e) {
  if (auto* ks = dynamic_cast<const KsError*>(&e))
    return ks->description();
  return e.what();
}

// One row of the command table: the words it answers to and what it does with the trimmed tail.
struct CommandRow {
  // The views do not own their text. They may point at string literals, which last as long as the
  // program, but not at a string built at run time.
  std::vector<std::string_view> words;
  // A plain function pointer, so a row's lambda can capture nothing. Everything it needs must come
  // in through the executor and the tail.
  void (*run)(Executor& ex, const std::string& tail);
};

// Works on its own copy, so the caller's text is unchanged. The cast to unsigned char is needed
// because toupper is undefined for a negative char, which a byte above 127 is where char is
// signed.
std::string upperCase(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void splitHead(const std::string& tail, std::string& head, std::string& rest) {
  StringUtility::SplitFirst(tail, " ", head, rest);
}

// The rows in comparison order. Commands that later modules provide take their place in this
// order when they arrive: Exec and BackMethod, GenCopy, GenRPGCopy, GenScreen, DCE, Domain, DBA,
// ResolveDecisions, QDL, Report, Diagram, ExportScreens, ImportRules, ExportRules, ValidateRules
// (between BulkVerify and Notify).
const std::vector<CommandRow>& commandTable() {
  // Built once, on the first call, and const from then on. commandIndex keeps pointers to these
  // rows, so the vector must never grow or be rebuilt after that.
  static const std::vector<CommandRow> rows = {
      {{"Metering"}, [](Executor& ex, const std::string& tail) { ex.MeteringCmd(tail); }},
      {{"Create"},
       [](Executor& ex, const std::string& tail) { ex.CreateCmd(Executor::TrimDir(tail)); }},
      {{"Open"},
       [](Executor& ex, const std::string& tail) { ex.OpenCmd(Executor::TrimDir(tail)); }},
      {{"Close"}, [](Executor& ex, const std::string&) { ex.CloseCmd(); }},
      {{"Delete"},
       [](Executor& ex, const std::string& tail) { ex.DeleteCmd(Executor::TrimDir(tail)); }},
      {{"Compact"},
       [](Executor& ex, const std::string& tail) { ex.CompactCmd(Executor::TrimDir(tail)); }},
      {{"Compress", "CompressDB"},
       [](Executor& ex, const std::string& tail) { ex.CompressCmd(Executor::TrimDir(tail)); }},
      {{"OptimizeDB"}, [](Executor& ex, const std::string&) { ex.OptimizeDBCmd(); }},
      {{"Project"},
       [](Executor& ex, const std::string& tail) {
         // ProjectCmd takes its name by non-const reference and the tail is const, so it gets a
         // copy. Whatever it writes there ends with this row.
         std::string name = tail;
         ex.ProjectCmd(name);
       }},
      {{"Add"},
       [](Executor& ex, const std::string& tail) {
         std::string e, r;
         splitHead(tail, e, r);
         // AddCmd wants a folder it can write to, so the trimmed text goes back into a named
         // variable; the temporary that TrimDir returns could not bind to the reference. With the
         // tail "COBOL src/", e is "COBOL" and r becomes "src".
         r = Executor::TrimDir(r);
         ex.AddCmd(e, r, 0);
       }},
      {{"Refresh"},
       [](Executor& ex, const std::string& tail) {
         std::string e, r;
         splitHead(tail, e, r);
         // RefreshCmd takes its folder by const reference, so the result of TrimDir can be passed
         // directly, unlike in the Add and Closure rows.
         ex.RefreshCmd(e, Executor::TrimDir(r));
       }},
      {{"Update"},
       [](Executor& ex, const std::string& tail) {
         std::string e, r;
         splitHead(tail, e, r);
         ex.UpdateCmd(e, Executor::TrimDir(r));
       }},
      {{"Sync"},
       [](Executor& ex, const std::string& tail) {
         std::string e, r;
         splitHead(tail, e, r);
         ex.SyncCmd(e, Executor::TrimDir(r));
       }},
      {{"Closure"},
       [](Executor& ex, const std::string& tail) {
         std::string e, r;
         splitHead(tail, e, r);
         // Stored back in r for the same reason as in the Add row: ClosureCmd takes the folder by
         // non-const reference.
         r = Executor::TrimDir(r);
         ex.ClosureCmd(e, r);
       }},
      {{"RIO", "RepoCRUD"},
       [](Executor& ex, const std::string& tail) { ex.RunRIOList(tail, ex.Updated); }},
      {{"Verify"},
       [](Executor& ex, const std::string& tail) {
         std::string head, rest;
         splitHead(tail, head, rest);
         ex.VerifyCmd(head, rest);
       }},
      {{"VerifyX"},
       [](Executor& ex, const std::string& tail) {
         std::string head, rest;
         splitHead(tail, head, rest);
         ex.VerifyXCmd(head, rest);
       }},
      {{"BulkVerify"},
       [](Executor& ex, const std::string& tail) {
         std::string head, rest;
         splitHead(tail, head, rest);
         ex.BulkVerifyCmd(head, rest);
       }},
      {{"Exec", "BackMethod"},
       [](Executor& ex, const std::string& tail) {
         std::string method, rest, entity, remainder;
         splitHead(tail, method, rest);
         // The tail is cut twice, into method, entity and remainder. The middle text is trimmed
         // before the second cut, or a second blank after the method would yield an empty entity.
         // The remainder is passed on as it was cut, so ExecMethodCmd must cope with blanks at its
         // start.
         splitHead(trimBlanks(rest), entity, remainder);
         ex.ExecMethodCmd(method, entity, remainder);
       }},
      {{"GenCopy"},
       [](Executor& ex, const std::string& tail) {
         std::string head, rest;
         splitHead(tail, head, rest);
         // The three generator rows share GenerateCmd and differ only in this first argument,
         // which must stay in step with the word of the row.
         ex.GenerateCmd("GenCopy", head, rest);
       }},
      {{"GenRPGCopy"},
       [](Executor& ex, const std::string& tail) {
         std::string head, rest;
         splitHead(tail, head, rest);
         ex.GenerateCmd("GenRPGCopy", head, rest);
       }},
      {{"GenScreen"},
       [](Executor& ex, const std::string& tail) {
         std::string head, rest;
         splitHead(tail, head, rest);
         ex.GenerateCmd("GenScreen", head, rest);
       }},
      {{"DCE"},
       [](Executor& ex, const std::string& tail) {
         std::string head, rest;
         splitHead(tail, head, rest);
         // The language is folded to upper case, so "cobol" and "COBOL" reach DomainCmd as the
         // same text. The pattern keeps its case and only loses its outer blanks.
         ex.DomainCmd("DCE", upperCase(head), trimBlanks(rest));
       }},
      {{"Domain"},
       [](Executor& ex, const std::string& tail) {
         std::string head, rest;
         splitHead(tail, head, rest);
         ex.DomainCmd("Domain", upperCase(head), trimBlanks(rest));
       }},
      {{"DBA"}, [](Executor& ex, const std::string& tail) { ex.DBACmd(tail); }},
      {{"ResolveDecisions"}, [](Executor& ex, const std::string&) { ex.ResolveDecisionsCmd(); }},
      {{"QDL"},
       [](Executor& ex, const std::string& tail) { ex.RunQDLFile(tail, "", "", "", true); }},
      {{"Report"},
       [](Executor& ex, const std::string& tail) {
         std::string name, rest;
         splitHead(tail, name, rest);
         ex.MakeReport(name, trimBlanks(rest));
       }},
      {{"Diagram"},
       [](Executor& ex, const std::string& tail) {
         std::string type, rest;
         splitHead(tail, type, rest);
         ex.MakeDiagrams(type, trimBlanks(rest));
       }},
      {{"ExportScreens"}, [](Executor& ex, const std::string& tail) { ex.ExportScreenMaps(tail); }},
      {{"ImportRules"},
       [](Executor& ex, const std::string& tail) {
         // shared_from_this works only while a shared_ptr owns the executor. One created on the
         // stack would raise bad_weak_ptr here, which Exec logs as a failed line. The cast hands
         // the import the executor as a plain Dispatch that shares ownership.
         ex.ImportBusinessRules(std::static_pointer_cast<Dispatch>(ex.shared_from_this()), tail);
       }},
      {{"ExportRules"}, [](Executor& ex, const std::string& tail) { ex.ExportBusinessRules(tail); }},
      {{"ValidateRules"},
       [](Executor& ex, const std::string& tail) { ex.ValidateBusinessRules(tail); }},
      {{"Notify"}, [](Executor& ex, const std::string& tail) { ex.NotifyCmd(tail); }},
      // Comment lines: the echo is all they do.
      {{"Log", "*"}, [](Executor&, const std::string&) {}},
      {{"Con"}, [](Executor& ex, const std::string&) { ex.ConCmd(); }},
      {{"StdOut"},
       [](Executor& ex, const std::string& tail) {
         // StdOutCmd may rewrite its argument to "NUL", so it gets a copy of the const tail.
         std::string file = tail;
         ex.StdOutCmd(file);
       }},
      {{"Journal"}, [](Executor& ex, const std::string& tail) { ex.JournalCmd(tail); }},
  };
  return rows;
}

} // namespace

// Touches no workspace member that needs an open workspace, so a null pointer is accepted here.
// The members that go through Ws() raise later, when they are used.
Executor::Executor(std::shared_ptr<strandel::workspace::KSWorkSpace> workspace,
                   ObjectStatesFactory objectStates)
    : workspace_(std::move(workspace)), objectStates_(std::move(objectStates)) {
  // The date is the first entry of the list, so it heads the first file that NotifyCmd writes.
  // That command then clears the list, and later files of the same executor start without it.
  Notifications.push_back("Date: " + host::ShortDateText());
  // The flag lives in the host's globals and not in this object, so creating another executor
  // clears it for every reader of those globals.
  host::Globals().StopRequested = false;
  VerifiableTypes();
}

Executor::~Executor() = default;

// The single gate to the workspace: a null pointer becomes an ObjectRequired error in place of a
// crash. It is const yet returns a non-const reference, because constness of the executor does not
// extend to what its shared_ptr points at.
strandel::workspace::KSWorkSpace& Executor::Ws() const {
  if (!workspace_)
    throw KsError(err::ObjectRequired, "Executor", "Object required");
  return *workspace_;
}

// Two states raise here with the same number: no workspace object at all, from Ws(), and a
// workspace that has no repository, from the check below. Callers can therefore use the result
// without a null test.
DispatchPtr Executor::Repository() const {
  DispatchPtr repository = Ws().Repository();
  if (!repository)
    throw KsError(err::ObjectRequired, "Executor", "No workspace is open");
  return repository;
}

// Tests the pointers itself and does not call Ws(), because the constructor calls it and must not
// raise for a null workspace. Without a workspace or its global options the list is empty.
std::vector<std::string> Executor::VerifiableTypes() const {
  if (!workspace_ || !workspace_->GlobalOptions)
    return {};
  // The namespace is needed: the bare name would find this member function first and not the free
  // function that reads the options.
  return strandel::workspace::VerifiableTypes(workspace_->GlobalOptions->Dom());
}

// Each text goes to two places: the run log at once, and the list that the Notify command later
// writes to a file. The list entry is made first, so it is kept even if logging raises.
void Executor::Notify(const std::string& text) {
  Notifications.push_back(text);
  host::LogNote(text);
}

std::string Executor::ProjectID() const {
  return Ws().ProjectID();
}

namespace {
// Raises when no document is open; kind serves only the message, as in "No Project options
// document is open". The node comes back by value, but a pugi node is a handle into its document
// and not a copy of the tree, so it must not be used after the document is gone.
pugi::xml_node optionsDom(const std::shared_ptr<suite::services::OptionsDocument>& doc,
                          const char* kind) {
  if (!doc)
    throw KsError(err::ObjectRequired, "Executor",
                  std::string("No ") + kind + " options document is open");
  return doc->Dom();
}
} // namespace

std::string Executor::ProjectOption(std::string_view path) const {
  return strandel::workspace::GetOption(optionsDom(Ws().ProjectOptions, "Project"), path);
}
// Reading and writing pass the same kind of path to the same document, so an option set here is
// looked up by ProjectOption under an equal path. The workspace and user pairs below differ only
// in the document they pick.
void Executor::SetProjectOption(std::string_view path, std::string_view value) {
  strandel::workspace::SetOption(optionsDom(Ws().ProjectOptions, "Project"), path, value);
}
std::string Executor::WorkspaceOption(std::string_view path) const {
  return strandel::workspace::GetOption(optionsDom(Ws().WorkspaceOptions, "Workspace"), path);
}
void Executor::SetWorkspaceOption(std::string_view path, std::string_view value) {
  strandel::workspace::SetOption(optionsDom(Ws().WorkspaceOptions, "Workspace"), path, value);
}
std::string Executor::UserOption(std::string_view path) const {
  return strandel::workspace::GetOption(optionsDom(Ws().UserOptions, "User"), path);
}
void Executor::SetUserOption(std::string_view path, std::string_view value) {
  strandel::workspace::SetOption(optionsDom(Ws().UserOptions, "User"), path, value);
}

// Finds an entity type by comparing the text with each type's Id, ignoring case, and gives the
// Name of the first match. It does not raise for a standard exception: a missing workspace, a
// failed property call and a text that matches nothing all end in "*Unknown*". Callers must be
// ready for that word.
std::string Executor::EntityName(std::string_view description) const {
  try {
    DispatchPtr model = getProperty(Repository(), "Model").toObject();
    DispatchPtr types = getProperty(model, "EntityTypes").toObject();
    int32_t count = getProperty(types, "Count").toInt32();
    // The collection is walked from 1 to Count inclusive. With a count of 3 the items are 1, 2 and
    // 3; with 0 the loop is skipped and the type is unknown.
    for (int32_t i = 1; i <= count; ++i) {
      DispatchPtr type = callMethod(types, "Item", {Variant(i)}).toObject();
      if (equalsIgnoreCase(getProperty(type, "Id").toText(), description))
        return getProperty(type, "Name").toText();
    }
  } catch (const std::exception&) {
    // no repository, or a model that cannot be walked: the type is unknown
  }
  return "*Unknown*";
}

void Executor::GatherContext() {
  suite::services::ProjectFile file;
  // Opening the file and fetching its section stand outside the try blocks, so a failure here
  // reaches the caller. Everything after that is optional: each value has its own try, and one
  // that cannot be read does not keep the others out of the file.
  file.Open(Ws().GetTamselName(5));
  auto section = file.GetSection("Project");
  using suite::services::ProductEnvironment;
  try {
    std::string stuff;
    if (ProductEnvironment::ReadRegistryValue(ProductEnvironment::LocalMachine,
                                              ProductEnvironment::RegistryKey(), "CurrentStuff",
                                              stuff)) {
      std::string joined;
      for (size_t i = 0; i < stuff.size(); ++i) {
        // Turns each CR LF pair into ", ", so the value fits on one line: "A\r\nB" becomes "A, B",
        // and a pair at the very end leaves a trailing ", ". A CR or LF standing alone is copied
        // as it is. At the last character compare looks at one character only, so it cannot read
        // past the end.
        if (stuff.compare(i, 2, "\r\n") == 0) {
          joined += ", ";
          // Steps over the LF; the loop's own increment has only passed the CR.
          ++i;
        } else {
          joined += stuff[i];
        }
      }
      section.SetValue("CurrentStuff", joined);
    }
  } catch (const std::exception&) {
    // the context is informative; a value that cannot be read is left out
  }
  try {
    section.SetValue("Release", ProductEnvironment::ValueByName("Release"));
  } catch (const std::exception&) {
  }
  try {
    section.SetValue("Build", host::CurrentBuildText());
  } catch (const std::exception&) {
  }
  try {
    section.SetValue("User", suite::services::SystemInformation::UserName());
  } catch (const std::exception&) {
  }
  // Saved last, after all values are set. A failed save is dropped too, so the command that
  // gathers the context does not fail for it.
  try {
    file.Save();
  } catch (const std::exception&) {
  }
}

// Narrows in three steps: the options document of the scope, the element with the section's ID,
// then the VALUE of the named option inside it. Each missing step raises with its own message, so
// a caller never takes a missing option for an empty one.
std::string Executor::LookupOption(std::string_view scope, std::string_view sectionId,
                                   std::string_view optionName) const {
  auto doc = suite::services::OptionsManager::instance().Document("Options" + std::string(scope));
  // The section may lie at any depth, and the first match in document order is taken. XPath
  // compares text exactly, so unlike command words the id must match in case.
  pugi::xml_node section =
      doc->Dom()
          .select_node(("//*[@ID=" + platform::xml::xpathLiteral(sectionId) + "]").c_str())
          .node();
  if (!section)
    throw KsError(err::ObjectRequired, "Executor.LookupOption",
                  "Option section '" + std::string(sectionId) + "' not found");
  // The leading dot keeps the search below the section found above. Without it the path would
  // start at the document root and could pick an option of the same name from another section.
  pugi::xml_node option =
      section.select_node((".//*[@NAME=" + platform::xml::xpathLiteral(optionName) + "]").c_str())
          .node();
  if (!option)
    throw KsError(err::ObjectRequired, "Executor.LookupOption",
                  "Option '" + std::string(optionName) + "' not found");
  // A missing attribute tests false and raises, while VALUE="" is present and returns an empty
  // text.
  pugi::xml_attribute value = option.attribute("VALUE");
  if (!value)
    throw KsError(err::InvalidCall, "Executor.LookupOption",
                  "Option '" + std::string(optionName) + "' has no value");
  return value.value();
}

// ---- notification and output commands ----

void Executor::NotifyCmd(const std::string& fileName) {
  host::EnsureFileFolder(fileName);
  {
    auto file = host::TextFile::open(fileName, host::TextFile::Mode::Create, "Notify");
    for (const std::string& line : Notifications)
      if (!file->WriteLine(line))
        break;
    // A file that was not written whole raises, and the list is kept for another try.
    file->Close("Notify");
  }
  // Reached only when Close did not raise. It also drops the date line, so the next Notify file
  // holds only the notes made after this one.
  Notifications.clear();
}

// Redirects the process's standard output. The argument is normalized in place: an empty name and
// "NUL" in any case become "NUL", which the caller sees afterwards and the log lines show. A
// failure is logged and not raised, so Exec still returns true for such a line.
void Executor::StdOutCmd(std::string& fileName) {
  if (fileName.empty() || equalsIgnoreCase(fileName, "NUL"))
    fileName = "NUL";
  // Points into fileName's own buffer, so fileName must not change from here until the open. The
  // test below compares the text and not the pointer, so a script that names /dev/null itself
  // skips the folder step as well.
  const char* path = equalsIgnoreCase(fileName, "NUL") ? "/dev/null" : fileName.c_str();
  // The new file first: when it cannot be made, standard output stays where it was.
  if (path != std::string_view("/dev/null")) {
    try {
      host::EnsureFileFolder(fileName); // as the run log does
    } catch (const std::exception&) {
      // the open below fails and says so
    }
  }
  // An existing file is emptied. The close-on-exec flag keeps this extra descriptor out of child
  // processes; dup2 does not copy that flag, so standard output itself is still inherited.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    host::LogLine("Cannot create file '" + fileName + "'. RC=" + std::to_string(errno));
    return;
  }
  // Text still in the stdio buffer belongs to the old target. Without the flush it would come out
  // in the new file after the switch.
  std::fflush(stdout);
  if (::dup2(fd, STDOUT_FILENO) < 0) {
    // Saved before close, which may overwrite errno and make the log show the wrong code.
    int error = errno;
    ::close(fd);
    host::LogLine("Cannot redirect StdOut to " + fileName + ". RC=" + std::to_string(error));
    return;
  }
  ::close(fd);
  host::LogLine("StdOut is redirected to " + fileName);
}

void Executor::MeteringCmd(const std::string& argument) {
  host::OpenMetering(argument);
}

void Executor::ConCmd() {
  host::OpenLog("");
}

void Executor::JournalCmd(const std::string& fileName) {
  host::OpenJournal(fileName);
}

// ---- the dispatcher ----

std::string Executor::TrimDir(std::string_view dirName) {
  // Blanks go first, so that a separator followed by blanks is still the last character: "src/  "
  // gives "src". Only one separator is removed, so "src//" gives "src/". An empty text stays
  // empty, and the test for it must come before back(), which is undefined on an empty string.
  std::string dir = trimBlanks(dirName);
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/'))
    dir.pop_back();
  return dir;
}

namespace {
// The rows by their words in folded case, looked up once per line; a word that two rows share
// answers with the first, as the table's order says.
const std::unordered_map<std::string, const CommandRow*>& commandIndex() {
  // Filled once on first use. emplace leaves an existing key alone, which is what lets the earlier
  // row win. "Compress" and "CompressDB" are two keys that point to one row.
  static const auto index = [] {
    std::unordered_map<std::string, const CommandRow*> words;
    for (const CommandRow& row : commandTable())
      for (std::string_view w : row.words)
        words.emplace(foldCase(w), &row);
    return words;
  }();
  return index;
}
} // namespace

// False means only that no row has the word; the whole word must match, apart from case. A command
// that fails does not return false here, it raises, and Exec tells the two cases apart that way.
bool Executor::DispatchLine(const std::string& word, const std::string& tail) {
  const auto& index = commandIndex();
  auto found = index.find(foldCase(word));
  if (found == index.end())
    return false;
  found->second->run(*this, tail);
  return true;
}

// Returns true when the command finished or was stopped while running, and false when it was
// unknown, failed, or the poll ended the line early. The poll stands before the try block on
// purpose: a stop raised there leaves this function, while one raised inside a command is caught
// below.
bool Executor::Exec(const std::string& cmd) {
  // A stop that arrives in this poll raises to the script engine, which ends the run.
  if (host::PollRequests("")) {
    if (DispatchPtr engine = host::Globals().ScriptEngine)
      letProperty(engine, "ProgramText", Variant(""));
    return false;
  }
  // Cleared for each line, so the "Details" line of a failure cannot show the text of an earlier
  // command.
  ActionText.clear();
  try {
    host::LogCommand(">" + cmd);
    std::string word, tail;
    // Trimmed before the cut, or leading blanks would give an empty word. For "  Add COBOL src/ "
    // the word is "Add" and the tail "COBOL src/"; the Add row then passes on entity "COBOL" and
    // folder "src".
    StringUtility::SplitFirst(trimBlanks(cmd), " ", word, tail);
    if (DispatchLine(word, trimBlanks(tail)))
      return true;
    host::LogLine("*UNKNOWN* " + cmd);
    return false;
  } catch (const std::exception& e) {
    auto* ks = dynamic_cast<const KsError*>(&e);
    // The step ended where the stop was raised; the next line's poll ends the script.
    if (ks && ks->number() == err::StopRequest)
      return true;
    // Logging can itself raise a stop, which is dropped here because the line has already failed.
    // Any other error from the log is passed on: the bare throw raises that newer exception again,
    // not the one the command raised.
    try {
      host::LogLine("*FAIL* " + errorDescription(e));
      if (!ActionText.empty())
        host::LogLine("Details: " + ActionText);
    } catch (const KsError& stop) {
      if (stop.number() != err::StopRequest)
        throw;
    }
    return false;
  }
}

// For members that a script calls directly: they do not pass through Exec, so its echo of the
// command does not happen. The line is asked of the script engine; with no engine an empty line is
// logged.
void Executor::EchoScriptLine() {
  std::string line;
  if (DispatchPtr engine = host::Globals().ScriptEngine)
    line = getProperty(engine, "CurrentLine").toText();
  host::LogCommand(line);
}

// ---- script members ----

namespace {
// A value that is no object and an object of another class give the same type mismatch, reported
// under source. The reference is not an owner: the object is kept alive by the Variant, which must
// outlast its use. In the calls below that is the script's argument.
const Collection& collectionArg(const Variant& v, const char* source) {
  auto objects = v.isObject() ? std::dynamic_pointer_cast<Collection>(v.toObject()) : nullptr;
  if (!objects)
    throw KsError(err::TypeMismatch, source, "Type mismatch");
  return *objects;
}
} // namespace

Variant Executor::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<Executor>;
  using A = T::Args;
  // An indexed option property: Get with the path, Let with the path and the value.
  auto optionMember = [](auto get, auto let) {
    // The member pointers are captured by copy, because the closure is kept in a static table and
    // outlives the call that built it. Any kind other than Let or Set is treated as a read.
    return [get, let](Executor& ex, CallKind k, A a) -> Variant {
      if (k == CallKind::Let || k == CallKind::Set) {
        // The count is checked by hand before the arguments are indexed, as the raw entries are
        // given no argument limits in the table.
        if (a.size() != 2)
          raiseWrongArgCount("Option");
        (ex.*let)(a[0].toText(), a[1].toText());
        return {};
      }
      if (a.size() != 1)
        raiseWrongArgCount("Option");
      return Variant((ex.*get)(a[0].toText()));
    };
  };
  static const T table =
      T().method("Exec", 1, 1, [](Executor& ex, A a) { return Variant(ex.Exec(a[0].toText())); })
          .method("TrimDir", 1, 1,
                  [](Executor&, A a) { return Variant(Executor::TrimDir(a[0].toText())); })
          .method("Notify", 1, 1,
                  [](Executor& ex, A a) {
                    ex.Notify(a[0].toText());
                    return Variant();
                  })
          .property("ProjectID", [](Executor& ex) { return Variant(ex.ProjectID()); })
          .property("WorkspaceFolder", [](Executor& ex) { return Variant(ex.WorkspaceFolder); })
          .property(
              "Updated", [](Executor& ex) { return Variant(ex.Updated); },
              [](Executor& ex, const Variant& v) { ex.Updated = v.toBool(); })
          .property(
              "DetailedLog", [](Executor& ex) { return Variant(ex.DetailedLog); },
              [](Executor& ex, const Variant& v) { ex.DetailedLog = v.toBool(); })
          .raw("ProjectOption", optionMember(&Executor::ProjectOption, &Executor::SetProjectOption))
          .raw("WorkspaceOption",
               optionMember(&Executor::WorkspaceOption, &Executor::SetWorkspaceOption))
          .raw("UserOption", optionMember(&Executor::UserOption, &Executor::SetUserOption))
          .method("EntityName", 1, 1,
                  [](Executor& ex, A a) { return Variant(ex.EntityName(a[0].toText())); })
          .method(
              "Collect", 2, 2,
              [](Executor& ex, A a) { return Variant(ex.Collect(a[0].toText(), a[1].toText())); })
          .method("Merge", 2, 2,
                  [](Executor& ex, A a) {
                    std::shared_ptr<Collection> dst;
                    // A first argument that is no object is accepted and leaves dst null for Merge
                    // to deal with. Only an object that is not a Collection is refused.
                    if (a[0].isObject()) {
                      dst = std::dynamic_pointer_cast<Collection>(a[0].toObject());
                      if (!dst)
                        throw KsError(err::RepositoryInit, "Executer.Merge",
                                      "Incorrect type of the first argument");
                    }
                    auto result = ex.Merge(dst, a[1]);
                    // Merge takes dst by reference and may point it at another collection, so it
                    // is written back into the argument. Without this the script's own argument
                    // would still hold the old value.
                    a[0] = Variant(dst);
                    return Variant(result);
                  })
          .method("Verify", 1, 1,
                  [](Executor& ex, A a) {
                    ex.Verify(collectionArg(a[0], "Executor.Verify"));
                    return Variant();
                  })
          .method("Include", 1, 1,
                  [](Executor& ex, A a) {
                    ex.Include(collectionArg(a[0], "Executor.Include"));
                    return Variant();
                  })
          .method("Exclude", 1, 1,
                  [](Executor& ex, A a) {
                    ex.Exclude(collectionArg(a[0], "Executor.Exclude"));
                    return Variant();
                  })
          .method("Invalidate", 1, 1,
                  [](Executor& ex, A a) {
                    ex.Invalidate(collectionArg(a[0], "Executor.Invalidate"));
                    return Variant();
                  })
          .method("Unregister", 1, 1,
                  [](Executor& ex, A a) {
                    ex.Unregister(collectionArg(a[0], "Executor.Unregister"));
                    return Variant();
                  })
          .method("Populate", 1, 1,
                  [](Executor& ex, A a) {
                    ex.Populate(a[0].toText());
                    return Variant();
                  })
          // A write-only property: assigning a text writes it as a note line.
          .raw("ErrorRecord",
               [](Executor& ex, CallKind k, A a) -> Variant {
                 // Only an assignment with exactly one value gets through; reading the property
                 // raises as not supported.
                 if ((k != CallKind::Let && k != CallKind::Set) || a.size() != 1)
                   raiseNotSupported("Executor", "ErrorRecord");
                 ex.ErrorRecord(a[0].toText());
                 return {};
               })
          // The query members; QDL and CreateQDL do not echo their line.
          .method("QDL", 2, 2,
                  [](Executor& ex, A a) { return Variant(ex.BuildQDL(a[0].toText(), a[1])); })
          .method("CreateQDL", 2, 2,
                  [](Executor& ex, A a) { return Variant(ex.BuildQDL(a[0].toText(), a[1])); })
          .method("ExecuteQDL", 5, 5, [](Executor& ex, A a) {
            // Echoed before the query runs, so the script line stands in the log ahead of whatever
            // the run writes, even when it fails.
            ex.EchoScriptLine();
            return Variant(ex.RunQDLFile(a[0].toText(), a[1].toText(), a[2].toText(), a[3].toText(),
                                         a[4].toBool()));
          });
  // The report members are asked first, so a name known to both would be answered there and not by
  // the table. The table is static and shared by all executors, which is why its entries take the
  // executor as a parameter and must not capture this or the arguments.
  Variant result;
  if (InvokeReportMember(member, kind, args, result))
    return result;
  return table.invoke(*this, member, kind, args);
}

} // namespace strandel::commands

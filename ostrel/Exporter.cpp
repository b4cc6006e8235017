// The exporter program.
#include "ostrel/Exporter.h"

#include "platform/automation/Home.h"
#include "suite/repository/RepositoryDatabase.h"
#include "suite/repository/RepositoryErrors.h"
#include "suite/repository/Schema.h"

#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Exports a workspace's repository, or single objects with what their relations reach, to ERD
// files, and turns a failure into an exit code, a printed line and a notification. Main checks the
// arguments and then runs one Exporter, which owns the open database and the writer working on it.
// Its open starts a transaction that the queries share and close ends it. A whole export reads
// each entity type with three parallel statements, while an object export walks a growing
// WorkList. Errors travel up to Main as exceptions, and it reports them and picks the code.
extern char** environ;

namespace ostrel {

namespace pa = platform::automation;
namespace fs = std::filesystem;

namespace {

// Negative as an int32_t, so exitCodeFor does not take it for one of the codes 1 to 3 and returns
// 5.
constexpr int32_t kBadObjectArgument = static_cast<int32_t>(0x80040203);

[[noreturn]] void fail(int32_t number, const char* source, const std::string& text) {
  throw pa::KsError(number, source, text);
}

// The last folder name of a path, whatever separators trail it; "." and ".." name the folder
// they stand for.
std::string lastName(std::string dir) {
  // Normalizing needs an absolute path: with /w/Main as current folder, "." becomes "/w/Main/."
  // and then "/w/Main/". If no absolute path can be made, the text is used as given.
  std::error_code ec;
  fs::path absolute = fs::absolute(dir, ec);
  if (!ec)
    dir = absolute.lexically_normal().string();
  // A path that ends in a separator has an empty filename, so "/w/Main/" must lose its slash to
  // give "Main". The root "/" keeps its one character and yields "", which outputPath refuses.
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  return fs::path(dir).filename().string();
}

// DestinationDir/<base>.erd, refusing names that would leave DestinationDir or are no file name.
fs::path outputPath(const std::string& dest, const std::string& base) {
  // Two dots are refused anywhere in the name, so "a..b" fails as "../x" does. The extension takes
  // 4 bytes, which leaves a base of at most 251 within the usual limit of 255 for a file name.
  if (base.empty() || base == "." || base.find('/') != std::string::npos ||
      base.find('\\') != std::string::npos || base.find("..") != std::string::npos ||
      base.find('\0') != std::string::npos || base.size() + 4 > 255)
    fail(kBadObjectArgument, "Ostrel", "'" + base + "' cannot be used as a file name");
  return fs::path(dest) / (base + ".erd");
}

class Exporter {
public:
  Exporter(RunEnvironment& env) : env_(env) {}

  void open(const std::string& workspace) {
    // A result of 1 is the failure that ends in exit code 4, with the database's own error text
    // appended.
    if (db_.open(fs::path(workspace) / "Tamsel.mdb", "Kestrion 7.4") == 1)
      fail(pa::err::RepositoryInit, "SaveKS",
           "Repository initialization failed: " + db_.lastError());
    writer_ = std::make_unique<ErdWriter>(*db_.repository(), env_.identity);
    // One snapshot for the whole export: consistent output while others keep writing.
    db_.repository()->store()->db().exec("BEGIN");
  }

  // Reached only when the export succeeded. The writer refers to the repository, so it is
  // destroyed before the database closes.
  void close() {
    db_.repository()->store()->db().exec("COMMIT");
    writer_.reset();
    db_.close();
  }

  void SaveRepository(const std::string& workspace, const std::string& dest) {
    open(workspace);
    // The file takes the workspace folder's name: "/w/Main/" gives Main.erd in dest.
    writer_->CreateErdDocument(outputPath(dest, lastName(workspace)));
    auto& repo = *db_.repository();
    for (const auto& type : repo.model()->entityTypes()) {
      // Folders get no element of their own. The relation query does not filter partners by type,
      // so a relation from another object to a folder is still read.
      if (type->name() == "FOLDER")
        continue;
      WriteObjectsOfType(type->data());
    }
    // Must come before close, which destroys the writer together with its current document.
    writer_->save();
    close();
  }

  // The objects of one type in id order. Their values and side-0 relations come from one
  // statement each, read in the same object order and merged by object id, in place of two
  // statements per object.
  void WriteObjectsOfType(const suite::repository::EntityTypeData& type) {
    auto& db = db_.repository()->store()->db();
    auto objects = db.prepare("SELECT id, name FROM object WHERE type_id = ?1 ORDER BY id");
    auto values = db.prepare("SELECT v.object_id, v.attribute_id, v.v FROM object o "
                             "JOIN value v ON v.object_id = o.id WHERE o.type_id = ?1 "
                             "ORDER BY o.id, v.attribute_id");
    // The join to the partner supplies its type and name, so no lookup per relation is needed.
    auto relations = db.prepare("SELECT r.obj0, r.def_id, p.id, p.type_id, p.name FROM object o "
                                "JOIN relation r ON r.obj0 = o.id JOIN object p ON p.id = r.obj1 "
                                "WHERE o.type_id = ?1 ORDER BY o.id, r.def_id, r.obj1");
    objects.bind(1, int64_t(type.id));
    values.bind(1, int64_t(type.id));
    relations.bind(1, int64_t(type.id));
    // Each cursor stands on its next unread row, and the flag tells whether there is one. Both are
    // stepped once here so that the loop can look at a row before using it.
    bool valueRow = values.step(), relationRow = relations.step();
    ErdWriter::ValueList objectValues;
    std::vector<suite::repository::RepositoryObject::RelationRecord> objectRelations;
    while (objects.step()) {
      int64_t id = objects.getInt64(0);
      objectValues.clear();
      // Takes the rows of this object and stops on the first row of a later one, which stays
      // current for the next turn. With objects 3 and 7 and value rows 3, 3, 7, the first turn
      // uses two rows and the second turn the last. This holds only while the statements sort by
      // object id alike.
      for (; valueRow && values.getInt64(0) <= id; valueRow = values.step()) {
        if (values.getInt64(0) < id)
          continue;
        int64_t attr = values.getInt64(1);
        // The attribute's declared type decides how the column is read. A value whose attribute
        // the type does not list is left out.
        for (const auto& a : type.attributes)
          if (a.attributeId == attr) {
            objectValues.emplace_back(attr, suite::repository::columnValue(values, 2, a.type));
            break;
          }
      }
      objectRelations.clear();
      for (; relationRow && relations.getInt64(0) <= id; relationRow = relations.step())
        if (relations.getInt64(0) == id)
          objectRelations.push_back({relations.getInt(1), relations.getInt64(2),
                                     relations.getInt(3), relations.getText(4)});
      writer_->WriteObjectRow(type, objects.getText(1), objectValues, objectRelations, nullptr);
    }
  }

  void SaveObjects(const std::string& workspace, const std::string& dest,
                   const std::string& objectArg) {
    // One open serves the whole list, so its objects come from the same snapshot. Each object is
    // saved by itself, and files finished before a failing line remain.
    open(workspace);
    if (!objectArg.empty() && objectArg[0] == '@') {
      for (const auto& line : readLines(objectArg.substr(1)))
        SaveObject(dest, line);
    } else {
      SaveObject(dest, objectArg);
    }
    close();
  }

  void SaveObject(const std::string& dest, const std::string& objectArg) {
    // The first "#" separates, so "PROGRAM#A#B" means the object "A#B" of type PROGRAM.
    auto hash = objectArg.find('#');
    if (hash == std::string::npos)
      fail(kBadObjectArgument, "Ostrel",
           "Object '" + objectArg + "' is not given as <type>#<name>");
    std::string type = objectArg.substr(0, hash), name = objectArg.substr(hash + 1);
    // The name is checked and the object looked up before a document is begun, so a wrong argument
    // creates nothing.
    fs::path path = outputPath(dest, name);
    auto& repo = *db_.repository();
    auto start = repo.findObject(type, name);
    writer_->CreateErdDocument(path);
    writer_->setRepositorySource(start->idText(), name);
    WorkList list;
    AddToWorkList(list, start->idText());
    // The count is read anew each turn because WriteObject appends related ids. If A calls B, and
    // B calls A and C, the list grows from A to A, B and then A, B, C; the repeated A is ignored,
    // which is what ends the loop on cycles. Appending may move the strings, so keep no reference
    // from at() across WriteObject.
    for (size_t i = 0; i < list.count(); ++i)
      writer_->WriteObject(*repo.objectFromId(list.at(i)), &list);
    writer_->save();
  }

private:
  static std::vector<std::string> readLines(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
      fail(kBadObjectArgument, "Ostrel", "Cannot read the list file '" + file + "'");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    size_t start = 0;
    // A final line break adds no entry, but an empty line between others does, and SaveObject
    // refuses it for lack of a "#".
    while (start < text.size()) {
      size_t nl = text.find('\n', start);
      std::string line =
          text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      lines.push_back(line);
      // Without this exit, adding 1 to npos would wrap to 0 and the loop would start over.
      if (nl == std::string::npos)
        break;
      start = nl + 1;
    }
    return lines;
  }

  RunEnvironment& env_;
  suite::repository::RepositoryDatabase db_;
  // Declared after db_ and so destroyed before it, which keeps the order of close when an
  // exception skips that call.
  std::unique_ptr<ErdWriter> writer_;
};

// The line is printed and flushed before the notifier is tried, so it is out whatever happens
// there.
void ReportFatalError(const std::string& text, RunEnvironment& env) {
  std::fprintf(env.out, "%s\n", text.c_str());
  std::fflush(env.out);
  try {
    if (env.notify)
      env.notify(text);
    else
      startNotifier(text);
  } catch (...) {
    // The exit code still tells what failed.
  }
}

} // namespace

int exitCodeFor(int32_t number) {
  if (number == 0)
    return 0;
  if (number >= 1 && number <= 3)
    return number;
  if (number == pa::err::RepositoryInit)
    return 4;
  return 5;
}

void startNotifier(const std::string& text) {
  std::string program = (pa::productHome() / "Bin" / "Skelvion").string();
  std::string name = "Ostrel";
  // The pointers refer to the local strings and the caller's text, which outlive the spawn call.
  // The null pointer ends the vector.
  std::vector<char*> argv{program.data(), name.data(), const_cast<char*>(text.c_str()), nullptr};
  // The error is already on standard output: the notifier's own echo would print it twice. It
  // runs in a session of its own and is not waited for.
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0)
    return;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return;
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // A new session keeps the terminal's interrupt and hangup signals from reaching the notifier.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) {
    int status = 0;
    waitpid(pid, &status, WNOHANG); // reaped here if it is done already, else by init
  }
}

int Main(const std::vector<std::string>& args, RunEnvironment& env) {
  try {
    // Help needs the option as the only argument; "/? x" is treated as a workspace and a
    // destination.
    if (args.size() == 1 && (args[0] == "/?" || args[0] == "-h" || args[0] == "--help")) {
      std::fprintf(env.out,
                   "            Save ZVP repository to erd-file.\n\n"
                   "Command line: Ostrel WorkspaceDir DestinationDir [Object | @ListFile]\n");
      return 0;
    }
    if (args.size() < 2)
      fail(1, "Ostrel", "Not enough parameters");
    // With an error code the checks return false instead of throwing, so an unreadable path still
    // ends in code 2 or 3. The destination is checked first and wins when both are wrong.
    std::error_code ec;
    if (!fs::is_directory(args[1], ec))
      fail(2, "Ostrel", "Destination directory '" + args[1] + "' does not exist.");
    if (!fs::is_regular_file(fs::path(args[0]) / "Tamsel.mdb", ec))
      fail(3, "Ostrel", "Workspace '" + args[0] + "' does not exist.");
    // Lives inside the try block, so its writer and database are gone before a handler reports the
    // error.
    Exporter exporter(env);
    if (args.size() == 2)
      exporter.SaveRepository(args[0], args[1]);
    else
      exporter.SaveObjects(args[0], args[1], args[2]);
    return 0;
  } catch (const pa::KsError& e) {
    ReportFatalError(e.description(), env);
    return exitCodeFor(e.number());
  } catch (const std::exception& e) {
    ReportFatalError(e.what(), env);
    return 5;
  }
}

} // namespace ostrel

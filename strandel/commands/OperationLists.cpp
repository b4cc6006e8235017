// Repository operation lists (RIO, RepoCRUD): a text file of lines "<operation> <source file>"
// that add, refresh, update or delete the objects registered from those files. Each run has its
// own registrar; nothing of one line carries over to the next, and no error ends the list.
#include "strandel/commands/Executor.h"
#include "strandel/commands/TextTrim.h"

#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "strandel/workspace/ServiceHelpers.h"
#include "suite/components/registrar/SourceRegistrar.h"
#include "suite/services/FileServices.h"
#include "suite/services/StringUtility.h"

#include <algorithm>
#include <filesystem>

namespace strandel::commands {

using namespace platform::automation;
using suite::services::FileServices;
namespace host = strandel::host;
namespace fs = std::filesystem;

namespace {

using detail::trimBlanks;
constexpr int32_t kAddOptions = 3;

std::string textValue(const DispatchPtr& object, const char* attribute) {
  Variant v = callMethod(object, "Value", {Variant(attribute)});
  return v.isNull() ? std::string() : v.toText();
}

std::string describe(const std::exception& e) {
  auto* ks = dynamic_cast<const KsError*>(&e);
  return ks ? ks->description() : std::string(e.what());
}

bool isWord(const std::string& word, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const char* w) { return equalsIgnoreCase(word, w); });
}

// The registrar's entity type of a file; "" after noting the registrar's reason.
std::string entityTypeOf(const DispatchPtr& registrar, const std::string& path) {
  std::vector<Variant> args{Variant(path)};
  std::string type = callMethod(registrar, "EntityTypeOf", std::span<Variant>(args)).toText();
  if (type.empty())
    host::LogNote(getProperty(registrar, "Message").toText());
  return type;
}

} // namespace

bool Executor::RIOAddFile(const DispatchPtr& registrar, std::string& path) {
  std::vector<Variant> args{Variant(path), Variant(""), Variant(kAddOptions)};
  Variant object = callMethod(registrar, "Register", std::span<Variant>(args));
  bool result = object.isObject() && object.object();
  std::string message = getProperty(registrar, "Message").toText();
  if (!message.empty())
    host::LogNote(message);
  return result;
}

bool Executor::RIOCopySource(const DispatchPtr& object, std::string& path) {
  bool result = false;
  try {
    auto& ws = Ws();
    std::string folder = ws.WorkspaceDir();
    if (!FileServices::FileExists(path)) {
      host::LogNote("Original source file does not exist: " + path);
      return false;
    }
    // The copy is built from repository data, so it is kept inside the workspace.
    std::string copy = suite::components::WorkspaceCopyPath(folder, textValue(object, "Source"));
    std::string type = getProperty(getProperty(object, "EntityType").toObject(), "Name").toText();
    DispatchPtr workspace = ws.Handle();
    if (strandel::workspace::CallReadSource(workspace, type, path, copy)) {
      host::LogNote("File is the same");
    } else {
      strandel::workspace::CallCopySource(workspace, type, path, copy);
      ObjectStates()->AfterSourceCopy(Variant(object), folder);
      suite::components::AnnounceToHandler(workspace, object);
      result = true;
    }
    std::string absolute = fs::absolute(path).lexically_normal().string();
    if (textValue(object, "OriginalSource") != absolute) {
      callMethod(object, "BeginUpdate");
      callMethod(object, "SetValue", {Variant("OriginalSource"), Variant(absolute)});
      callMethod(object, "Update");
    }
  } catch (const std::exception& e) {
    host::LogNote("*Error* " + describe(e));
  }
  return result;
}

void Executor::RunRIOList(const std::string& listFile, bool& updated) {
  if (!FileServices::FileExists(listFile)) {
    host::LogNote("File '" + listFile + "' does not exist");
    return;
  }
  DispatchPtr registrar = NewRegistrar();
  auto noteError = [](const std::exception& e) { host::LogNote(describe(e)); };
  std::vector<std::string> lines;
  try {
    lines = FileServices::ReadLines(listFile);
  } catch (const std::exception& e) {
    noteError(e);
  }
  for (const std::string& raw : lines) {
    try {
      host::LogLine(raw);
    } catch (const std::exception& e) {
      noteError(e); // a stop seen here is noted; the list still runs to its end
    }
    // Everything a line acts on is its own: its word, its file, its type and its object.
    std::string line = raw;
    std::replace(line.begin(), line.end(), '\t', ' ');
    std::string word, path;
    suite::services::StringUtility::SplitFirst(trimBlanks(line), " ", word, path);
    path = trimBlanks(path);
    std::string fileName = fs::path(path).filename().string();
    try {
      if (isWord(word, {"A", "Add", "New"})) {
        if (RIOAddFile(registrar, path))
          updated = true;
      } else if (isWord(word, {"R", "Refresh", "U", "Update"})) {
        bool isUpdate = isWord(word, {"U", "Update"});
        std::string type = entityTypeOf(registrar, path);
        if (type.empty())
          continue;
        DispatchPtr repository = Repository();
        if (callMethod(repository, "ObjectExists", {Variant(type), Variant(fileName)}).toBool()) {
          DispatchPtr object =
              callMethod(repository, "FindObject", {Variant(type), Variant(fileName), Variant(0)})
                  .toObject();
          // A replaced copy changes the repository as a registration does.
          if (RIOCopySource(object, path))
            updated = true;
        } else if (isUpdate) {
          if (RIOAddFile(registrar, path))
            updated = true;
        } else {
          host::LogNote("Object " + type + " '" + fileName + "' does not exist.");
        }
      } else if (isWord(word, {"D", "Delete"})) {
        std::string type = entityTypeOf(registrar, path);
        if (type.empty())
          continue;
        Variant object =
            callMethod(Repository(), "FindObject", {Variant(type), Variant(fileName), Variant(0)});
        std::vector<Variant> args{object};
        callMethod(registrar, "Remove", std::span<Variant>(args));
      } else if (!isWord(word, {"Option"})) {
        host::LogNote("Unknown operation: " + word);
      }
    } catch (const std::exception& e) {
      noteError(e);
    }
  }
  registrar.reset();
}

} // namespace strandel::commands

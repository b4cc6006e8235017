// The slice manager, slice parameters, and the extraction and conversion stand-ins.
#include "suite/components/slices/Slices.h"
#include "suite/components/slices/SliceTools.h"

#include "platform/automation/ComponentRun.h"
#include "suite/services/FileServices.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace suite::components {

using namespace platform::automation;
namespace fs = std::filesystem;

namespace {

// Keeps program slices as repository objects, lets callers edit a slice's points as an XML tree,
// and writes the source lines those points select to a text file. A SliceManager needs Init with a
// workspace first, then makes or finds a Slice. The ParamNode objects a Slice hands out edit the
// one document it holds, and Save puts that document back into the repository. SliceExtractor
// builds its own Slice from the repository, so it works from what was saved and not from edits
// still in memory.
constexpr int32_t kFailure = -1;

// The definitions of one key.
class SliceDefinitions : public Dispatch {
public:
  explicit SliceDefinitions(std::string key) : key_(std::move(key)) {}
  // CreateSlice reads the key through this accessor and stores it in the slice's Definitions
  // attribute.
  const std::string& key() const { return key_; }
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    using T = MemberTable<SliceDefinitions>;
    // The table is built once, on the first call, and shared by all instances; the lambdas
    // therefore take the object as a parameter and capture nothing.
    static const T table = T().property("Key", [](SliceDefinitions& d) { return Variant(d.key_); });
    return table.invoke(*this, member, kind, args);
  }
  std::string typeName() const override { return "SliceDefs"; }

private:
  std::string key_;
};

// The slice's repository object as the commands see it: ObjectID and Label.
class SliceObject : public Dispatch {
public:
  explicit SliceObject(DispatchPtr object) : object_(std::move(object)) {}
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    using T = MemberTable<SliceObject>;
    // Both values are read from the repository object at each access, so nothing is cached here
    // that could go stale.
    static const T table =
        T().property("ObjectID", [](SliceObject& o) { return getProperty(o.object_, "Id"); })
            .property("Label", [](SliceObject& o) { return getProperty(o.object_, "Name"); });
    return table.invoke(*this, member, kind, args);
  }
  std::string typeName() const override { return "SliceObject"; }

private:
  DispatchPtr object_;
};

// One node of the parameters document; the document lives as long as any node of it.
class ParamNode : public Dispatch {
public:
  // A pugi node is only a handle into memory owned by its document, so each ParamNode shares
  // ownership of the document. All nodes of one slice edit the same tree, which is why Save sees
  // their changes without any copying back.
  ParamNode(std::shared_ptr<pugi::xml_document> doc, pugi::xml_node node)
      : doc_(std::move(doc)), node_(node) {}

  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    std::string name(member);
    bool let = kind == CallKind::Let || kind == CallKind::Set;
    // ParamList and Item create the named element when it is absent, so even a lookup can add an
    // empty List or Field to the document. Names are matched without regard to case, and a call
    // with another number of arguments falls through to the error at the end.
    if (equalsIgnoreCase(name, "ParamList") && args.size() == 1)
      return child("List", "name", args[0].toText(), true);
    if (equalsIgnoreCase(name, "Item") && args.size() == 1)
      return child("Field", "name", args[0].toText(), true);
    if (equalsIgnoreCase(name, "Add") && args.size() == 1) {
      // Add appends without looking for an equal entry, so duplicates stay in the document;
      // Extract drops repeated rows later.
      pugi::xml_node entry = node_.append_child("Entry");
      entry.append_attribute("kind") = args[0].toText().c_str();
      return Variant(std::static_pointer_cast<Dispatch>(std::make_shared<ParamNode>(doc_, entry)));
    }
    // Only Entry children count; Field and List elements under the same node are left out.
    if (equalsIgnoreCase(name, "Count") && args.empty())
      return Variant(static_cast<int32_t>(
          std::distance(node_.children("Entry").begin(), node_.children("Entry").end())));
    if (equalsIgnoreCase(name, "Kind") && args.empty())
      return Variant(std::string(node_.attribute("kind").value()));
    // The properties of a field: Value, FileID, Offset, File, Row, Col.
    for (const char* property : {"Value", "FileID", "Offset", "File", "Row", "Col"}) {
      if (!equalsIgnoreCase(name, property))
        continue;
      // An assignment creates the attribute on first use and overwrites it afterwards. Values are
      // kept as text, so a Row set to the number 12 is stored as "12" and parsed again by Extract.
      if (let) {
        if (args.size() != 1)
          raiseWrongArgCount(property);
        pugi::xml_attribute a = node_.attribute(property);
        if (!a)
          a = node_.append_attribute(property);
        a.set_value(args[0].toText().c_str());
        return {};
      }
      // A property that was never set reads as an empty string, not as an error.
      return Variant(std::string(node_.attribute(property).value()));
    }
    raiseNotSupported("SliceParameters", member);
  }
  std::string typeName() const override { return "SliceParameters"; }

private:
  Variant child(const char* element, const char* key, const std::string& value, bool create) {
    pugi::xml_node c = node_.find_child_by_attribute(element, key, value.c_str());
    if (!c && create) {
      c = node_.append_child(element);
      c.append_attribute(key) = value.c_str();
    }
    return Variant(std::static_pointer_cast<Dispatch>(std::make_shared<ParamNode>(doc_, c)));
  }

  std::shared_ptr<pugi::xml_document> doc_;
  pugi::xml_node node_;
};

// Null becomes "", so callers need a single empty() test for a missing value, as Extract does for
// Sid and the Slice constructor does for Parameters.
std::string text(const DispatchPtr& object, const char* attribute) {
  Variant v = callMethod(object, "Value", {Variant(attribute)});
  return v.isNull() ? "" : v.toText();
}

std::vector<std::string> relatedIds(const DispatchPtr& object, const std::string& relation) {
  std::vector<std::string> ids;
  // The ids are gathered into a list first, so CreateSlice adds its relations after the walk over
  // the cursor has ended. A null cursor, or one already at EOF, gives an empty list.
  DispatchPtr cursor =
      callMethod(object, "RelatedObjects", {Variant(relation), Variant("")}).toObject();
  for (; cursor && !getProperty(cursor, "EOF").toBool(); callMethod(cursor, "MoveNext"))
    ids.push_back(getProperty(getProperty(cursor, "Current").toObject(), "Id").toText());
  return ids;
}

// A relative path inside the workspace folder, or "" when it would lead out of it.
fs::path insideWorkspace(const fs::path& folder, const std::string& source) {
  fs::path relative(source);
  if (source.empty() || relative.is_absolute())
    return {};
  // Whole path parts are compared: "src/../a.txt" is refused although it would end up inside the
  // folder, while "a..b/c.txt" passes.
  for (const auto& part : relative)
    if (part == "..")
      return {};
  return folder / relative;
}

void writeFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  // The bytes go to a temporary file beside the target and are renamed over it at the end, so a
  // failed write leaves an earlier file untouched. Being in the same folder keeps the rename
  // within one file system, and the process id keeps two processes from sharing a temporary file.
  fs::path tmp = file;
  tmp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing brings out write errors that buffering would hide until the stream closes, where
    // they could no longer be tested. The inner block closes the stream before the rename.
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      throw KsError(err::InvalidCall, "Extractor", "Cannot write " + file.string());
    }
  }
  fs::rename(tmp, file);
}

} // namespace

// ---- SliceManager ----

void SliceManager::Init(const DispatchPtr& workspace) {
  workspace_ = workspace;
  // Names proposed before this call no longer count, so a new Init starts again from the names in
  // the repository alone.
  proposed_.clear();
}

DispatchPtr SliceManager::repository() const {
  // The other public methods of the manager come through here first, so each of them raises this
  // error until Init has supplied a workspace.
  if (!workspace_)
    throw KsError(err::InvalidCall, "SliceManager", "The slice manager is not initialised");
  return getProperty(workspace_, "Repository").toObject();
}

DispatchPtr SliceManager::SliceDefs(const std::string& key) {
  // Called only for its check that Init has run; the result is not needed.
  repository();
  return std::make_shared<SliceDefinitions>(key);
}

std::string SliceManager::FreeSliceName(const DispatchPtr&) {
  DispatchPtr repo = repository();
  // With SLICE1 in the repository and SLICE2 proposed earlier, the loop passes both and gives
  // SLICE3. A proposal creates no object, so proposed_ has to remember it; the name stays taken
  // until the next Init even if no slice is made from it.
  for (int n = 1;; ++n) {
    std::string name = "SLICE" + std::to_string(n);
    if (proposed_.count(name) ||
        callMethod(repo, "ObjectExists", {Variant("SLICE"), Variant(name)}).toBool())
      continue;
    proposed_.insert(name);
    return name;
  }
}

std::shared_ptr<Slice> SliceManager::CreateSlice(const DispatchPtr& defs, const std::string& name,
                                                 const std::string& program) {
  DispatchPtr repo = repository();
  // The definitions must be an object made by SliceDefs: null or any other type gives a null cast
  // and so a refusal. All the conditions are tested before CreateObject, so a refused request
  // leaves nothing behind in the repository.
  auto* definitions = dynamic_cast<SliceDefinitions*>(defs.get());
  // The slice's name becomes the name of its extract.
  if (!definitions || !suite::services::FileServices::IsValidFileName(name + ".txt") ||
      callMethod(repo, "ObjectExists", {Variant("SLICE"), Variant(name)}).toBool() ||
      !callMethod(repo, "ObjectExists", {Variant("PROGRAM"), Variant(program)}).toBool())
    return nullptr;
  DispatchPtr prog =
      callMethod(repo, "FindObject", {Variant("PROGRAM"), Variant(program)}).toObject();
  DispatchPtr object =
      callMethod(repo, "CreateObject", {Variant(name), Variant("SLICE")}).toObject();
  callMethod(object, "BeginUpdate");
  // The program is stored by name, not by id; Extract uses this name with FindObject to get back
  // to the program.
  callMethod(object, "SetValue", {Variant("Program"), getProperty(prog, "Name")});
  callMethod(object, "SetValue", {Variant("Definitions"), Variant(definitions->key())});
  callMethod(object, "Update");
  callMethod(object, "AddRelation", {Variant("IsSliceOf"), getProperty(prog, "Id")});
  // The slice joins every project its program belongs to at this moment; projects the program
  // joins later are not added here.
  for (const std::string& project : relatedIds(prog, "BelongsTo"))
    callMethod(object, "AddRelation", {Variant("BelongsTo"), Variant(project)});
  return std::make_shared<Slice>(object);
}

std::shared_ptr<Slice> SliceManager::GetSlice(const std::string& id) {
  DispatchPtr object = callMethod(repository(), "ObjectFromId", {Variant(id)}).toObject();
  // ObjectFromId is not limited to slices, so the entity type is checked before the object is
  // wrapped.
  if (!equalsIgnoreCase(getProperty(getProperty(object, "EntityType").toObject(), "Name").toText(),
                        "SLICE"))
    throw KsError(err::InvalidCall, "SliceManager", "Object " + id + " is not a slice");
  // Each call gives a separate Slice with its own copy of the parameters. Edits made through one
  // are not seen through another until they are saved and the slice is fetched again.
  return std::make_shared<Slice>(object);
}

Variant SliceManager::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<SliceManager>;
  static const T table =
      T().method("Init", 1, 1,
                 [](SliceManager& m, T::Args a) {
                   m.Init(a[0].toObject());
                   return Variant();
                 })
          .method("SliceDefs", 1, 1,
                  [](SliceManager& m, T::Args a) { return Variant(m.SliceDefs(a[0].toText())); })
          .method(
              "FreeSliceName", 1, 1,
              [](SliceManager& m, T::Args a) { return Variant(m.FreeSliceName(a[0].toObject())); })
          .method("CreateSlice", 3, 3,
                  [](SliceManager& m, T::Args a) {
                    auto slice = m.CreateSlice(a[0].toObject(), a[1].toText(), a[2].toText());
                    // A refused slice has to become an empty Variant, not an object Variant around
                    // a null pointer. GetSlice needs no such test, because it raises instead of
                    // returning null.
                    return slice ? Variant(std::static_pointer_cast<Dispatch>(slice)) : Variant();
                  })
          .method("GetSlice", 1, 1, [](SliceManager& m, T::Args a) {
            return Variant(std::static_pointer_cast<Dispatch>(m.GetSlice(a[0].toText())));
          });
  return table.invoke(*this, member, kind, args);
}

// ---- Slice ----

Slice::Slice(DispatchPtr object)
    : object_(std::move(object)), doc_(std::make_shared<pugi::xml_document>()) {
  std::string stored = text(object_, "Parameters");
  // Missing, unreadable or wrongly rooted XML is replaced by an empty Parameters element. After
  // construction that root is present, which the Parameters property and Extract rely on. The
  // reset comes before any ParamNode exists, so it cannot invalidate one.
  if (stored.empty() || !doc_->load_string(stored.c_str()) || !doc_->child("Parameters")) {
    doc_->reset();
    doc_->append_child("Parameters");
  }
}

void Slice::Save() {
  std::ostringstream out;
  // Raw format adds no indentation or line breaks, and the XML declaration is left out, so the
  // attribute holds just the Parameters tree. Save replaces the whole stored value, not single
  // entries.
  doc_->save(out, "", pugi::format_raw | pugi::format_no_declaration);
  callMethod(object_, "BeginUpdate");
  callMethod(object_, "SetValue", {Variant("Parameters"), Variant(out.str())});
  callMethod(object_, "Update");
}

Variant Slice::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<Slice>;
  static const T table =
      T().property("Object",
                   [](Slice& s) {
                     return Variant(std::static_pointer_cast<Dispatch>(
                         std::make_shared<SliceObject>(s.object_)));
                   })
          .property("Parameters",
                    [](Slice& s) {
                      return Variant(std::static_pointer_cast<Dispatch>(
                          std::make_shared<ParamNode>(s.doc_, s.doc_->child("Parameters"))));
                    })
          .method("Save", 0, 0, [](Slice& s, T::Args) {
            s.Save();
            return Variant();
          });
  return table.invoke(*this, member, kind, args);
}

// ---- extraction and conversion ----

int32_t SliceExtractor::Extract(const DispatchPtr& workspace, std::string_view sliceId) {
  // The source is reached in steps: the slice's Program names the program, the program's Sid is
  // the id of the source object, and that object's Source is a path relative to the workspace
  // folder. A failure on the way returns kFailure before anything is written.
  DispatchPtr repo = getProperty(workspace, "Repository").toObject();
  DispatchPtr object = callMethod(repo, "ObjectFromId", {Variant(std::string(sliceId))}).toObject();
  std::string name = getProperty(object, "Name").toText();
  Slice slice(object);
  DispatchPtr program =
      callMethod(repo, "FindObject", {Variant("PROGRAM"), Variant(text(object, "Program"))})
          .toObject();
  std::string sid = text(program, "Sid");
  if (sid.empty()) {
    errMsg_ = "Program " + getProperty(program, "Name").toText() + " has no source";
    return kFailure;
  }
  DispatchPtr source = callMethod(repo, "ObjectFromId", {Variant(sid)}).toObject();
  fs::path folder = getProperty(workspace, "WorkspaceDir").toText();
  std::string sourcePath = text(source, "Source");
  fs::path file = insideWorkspace(folder, sourcePath);
  if (file.empty()) {
    errMsg_ = "Source path is not inside the workspace: " + sourcePath;
    return kFailure;
  }
  std::vector<std::string> lines;
  try {
    lines = suite::services::FileServices::ReadLines(file);
  } catch (const std::exception&) {
    errMsg_ = "Source file not found: " + file.string();
    return kFailure;
  }
  // The rows of the points, in order and each once; no points: the whole source.
  std::vector<long> rows;
  // Becomes 1 when a point is skipped. The extract is still written from the remaining points, and
  // errMsg_ describes the last point skipped.
  int32_t rc = 0;
  pugi::xml_node points =
      slice.Document()->child("Parameters").find_child_by_attribute("List", "name", "points");
  for (pugi::xml_node entry : points.children("Entry")) {
    pugi::xml_node item = entry.find_child_by_attribute("Field", "name", "dataitem");
    std::string row = item.attribute("Row").value();
    char* end = nullptr;
    long n = std::strtol(row.c_str(), &end, 10);
    // The whole text must be a row number within the file. With 50 lines, "12" passes, while ""
    // (also what a missing item gives), "12x", "0" and "51" are skipped.
    if (row.empty() || *end || n < 1 || n > static_cast<long>(lines.size())) {
      rc = 1;
      errMsg_ = "Point " + std::string(item.attribute("Value").value()) + " at row '" + row +
                "' lies outside the source";
      continue;
    }
    // Points at rows 7, 3 and 7 leave 7 and 3 here, and sorting makes that 3 and 7, so the extract
    // follows source order.
    if (std::find(rows.begin(), rows.end(), n) == rows.end())
      rows.push_back(n);
  }
  std::sort(rows.begin(), rows.end());
  std::string out;
  // This tests for entries, not for usable rows: when points exist but all were skipped, the
  // extract is empty and does not fall back to the whole source.
  if (!points || !points.child("Entry")) {
    for (const std::string& line : lines)
      out += line + "\n";
  } else {
    for (long n : rows)
      out += lines[static_cast<size_t>(n - 1)] + "\n";
  }
  std::string extract = "Extracts/" + name + ".txt";
  // The file is written before Components names it, so if writing raises, the attribute keeps its
  // former value.
  writeFile(folder / extract, out);
  callMethod(object, "BeginUpdate");
  callMethod(object, "SetValue", {Variant("Components"), Variant(extract)});
  callMethod(object, "Update");
  return rc;
}

int32_t SliceExtractor::Run(const DispatchPtr& workspace, std::string_view action,
                            std::string_view sliceId) {
  return RunComponentStep(workspace, errMsg_, [&] {
    if (equalsIgnoreCase(action, "ExtractSlice"))
      return Extract(workspace, sliceId);
    errMsg_ = "Action '" + std::string(action) + "' is not available";
    return kFailure;
  });
}

Variant SliceExtractor::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<SliceExtractor>;
  static const T table =
      T().method("Run", 3, 3,
                 [](SliceExtractor& x, T::Args a) {
                   return Variant(x.Run(a[0].toObject(), a[1].toText(), a[2].toText()));
                 })
          .property("ErrMsg", [](SliceExtractor& x) { return Variant(x.errMsg_); });
  return table.invoke(*this, member, kind, args);
}

Variant SliceConverter::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<SliceConverter>;
  static const T table =
      T().method("Run", 3, 3,
                 [](SliceConverter& c, T::Args a) {
                   // The refusal is reported in three ways: the message in ErrMsg, -1 in the
                   // workspace's ReturnCode, and -1 as the result. The action and slice id are not
                   // looked at.
                   c.errMsg_ = "Conversion is not available in this installation";
                   letProperty(a[0].toObject(), "ReturnCode", Variant(kFailure));
                   return Variant(kFailure);
                 })
          .property("ErrMsg", [](SliceConverter& c) { return Variant(c.errMsg_); });
  return table.invoke(*this, member, kind, args);
}

void registerSliceComponents(ComponentRegistry& registry) {
  // Each factory call makes a new object, so the names proposed by one manager and the error text
  // of one extractor are not shared with another.
  registry.registerBuiltin(SliceManager::ProgId, [] { return std::make_shared<SliceManager>(); });
  registry.registerBuiltin(SliceExtractor::ProgId,
                           [] { return std::make_shared<SliceExtractor>(); });
  registry.registerBuiltin(SliceConverter::ProgId,
                           [] { return std::make_shared<SliceConverter>(); });
  registerSliceTools(registry);
}

} // namespace suite::components

// The model-table reader, the target-model exporter and the text joiner of the DBA command.
#include "suite/components/slices/SliceTools.h"

#include "ostrel/ErdWriter.h"
#include "suite/modeltable/ModelTableFile.h"
#include "suite/repository/ObjectRepository.h"
#include "suite/services/FileServices.h"

#include <filesystem>

namespace suite::components {

using namespace platform::automation;
namespace fs = std::filesystem;
namespace mt = suite::modeltable;

namespace {

// One construct of the model: its place in the source.
class Construct : public Dispatch {
public:
  // Holds its own entity record, so the object does not look back into the cursor or reader it
  // came from.
  explicit Construct(mt::ModelTableEntity e) : e_(std::move(e)) {}
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    using T = MemberTable<Construct>;
    // Built once and shared by all instances; the lambdas receive the instance they are to read.
    // The tables of the other classes here work the same way.
    static const T table =
        T().property("FromRow", [](Construct& c) { return Variant(c.e_.fromRow); })
            .property("ToRow", [](Construct& c) { return Variant(c.e_.toRow); })
            .property("FromCol", [](Construct& c) { return Variant(c.e_.fromCol); })
            .property("ToCol", [](Construct& c) { return Variant(c.e_.toCol); })
            .property("NestLevel", [](Construct& c) { return Variant(c.e_.nestLevel); })
            .property("FromSel", [](Construct& c) { return Variant(c.e_.fromSel); })
            .property("ID", [](Construct& c) { return Variant(c.e_.entityId); })
            .property("EntityType", [](Construct& c) { return Variant(c.e_.entityType); });
    return table.invoke(*this, member, kind, args);
  }
  std::string typeName() const override { return "ZJEntity"; }

private:
  mt::ModelTableEntity e_;
};

// The constructs of one file, in table order.
class ConstructCursor : public Dispatch {
public:
  // Owns the rows it walks. It stands on the first row from the start, so a script can loop on
  // EOF, Object and MoveNext without calling MoveFirst.
  explicit ConstructCursor(std::vector<mt::ModelTableEntity> rows) : rows_(std::move(rows)) {}
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    using T = MemberTable<ConstructCursor>;
    // With no rows, 0 >= 0 makes EOF true at once.
    static const T table =
        T().property("EOF", [](ConstructCursor& c) { return Variant(c.at_ >= c.rows_.size()); })
            .method("MoveFirst", 0, 0,
                    [](ConstructCursor& c, T::Args) {
                      c.at_ = 0;
                      return Variant();
                    })
            .method("MoveNext", 0, 0,
                    [](ConstructCursor& c, T::Args) {
                      // At the end the position stays at the row count, so further calls to
                      // MoveNext change nothing and EOF remains true.
                      if (c.at_ < c.rows_.size())
                        ++c.at_;
                      return Variant();
                    })
            .property("Object", [](ConstructCursor& c) {
              // Guards the index below: the end position is one past the last row.
              if (c.at_ >= c.rows_.size())
                throw KsError(err::InvalidCall, "ZJEngine", "The cursor is past its last entity");
              // Each read makes a new Construct from a copy of the row, so a script may keep it
              // after the cursor has moved on.
              return Variant(
                  std::static_pointer_cast<Dispatch>(std::make_shared<Construct>(c.rows_[c.at_])));
            });
    return table.invoke(*this, member, kind, args);
  }
  std::string typeName() const override { return "ZJCursor"; }

private:
  std::vector<mt::ModelTableEntity> rows_;
  // Ranges from 0 to rows_.size(); the upper bound means past the end.
  size_t at_ = 0;
};

class ModelFileEntry : public Dispatch {
public:
  explicit ModelFileEntry(std::string name) : name_(std::move(name)) {}
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    using T = MemberTable<ModelFileEntry>;
    static const T table =
        T().property("FileName", [](ModelFileEntry& f) { return Variant(f.name_); });
    return table.invoke(*this, member, kind, args);
  }
  std::string typeName() const override { return "ZJFile"; }

private:
  std::string name_;
};

} // namespace

ModelReader::ModelReader() = default;
ModelReader::~ModelReader() = default;

// The members that read the table get at it through this check, so calling them before Init or
// after Close raises a described error instead of using a null pointer.
mt::ModelTableFile& ModelReader::file() {
  if (!file_ || !file_->isOpen())
    throw KsError(err::InvalidCall, "ZJEngine", "No model-table file is open");
  return *file_;
}

// A script calls Init first, then reads files and entities in any order, and ends with Close. Init
// may be called again to change to another file.
Variant ModelReader::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<ModelReader>;
  static const T table =
      T().method("Init", 1, 1,
                 [](ModelReader& r, T::Args a) {
                   // Opened in a local first and moved into file_ only on success, so a failed
                   // Init leaves a file opened earlier in use.
                   auto f = std::make_unique<mt::ModelTableFile>();
                   std::string path = a[0].toText();
                   std::error_code ec;
                   // The error code overload makes a missing or unreachable path come out as false
                   // rather than as a file system exception.
                   if (!fs::is_regular_file(path, ec) || !f->open(path))
                     throw KsError(err::InvalidCall, "ZJEngine",
                                   "Cannot open the model-table file " + path);
                   r.file_ = std::move(f);
                   return Variant();
                 })
          .property("Files",
                    [](ModelReader& r) {
                      // The array holds ids, not names; a script passes one to GetFile for the
                      // name or to FileEntities for the constructs.
                      Variant::Array ids;
                      for (const mt::ModelTableSourceFile& f : r.file().files())
                        ids.push_back(Variant(f.fileId));
                      return Variant(std::move(ids));
                    })
          .method(
              "GetFile", 1, 1,
              [](ModelReader& r, T::Args a) {
                return Variant(std::static_pointer_cast<Dispatch>(
                    std::make_shared<ModelFileEntry>(r.file().fileById(a[0].toText()).fileName)));
              })
          .method("FileEntities", 1, 1,
                  [](ModelReader& r, T::Args a) {
                    // Goes through the whole entity list and copies the rows of this file, so the
                    // cost grows with the table and not with the file. An id that no row carries
                    // gives an empty cursor, not an error.
                    std::string id = a[0].toText();
                    std::vector<mt::ModelTableEntity> rows;
                    auto cursor = r.file().entityList();
                    for (cursor->moveFirst(); !cursor->atEnd(); cursor->moveNext())
                      if (cursor->current().fileId == id)
                        rows.push_back(cursor->current());
                    return Variant(std::static_pointer_cast<Dispatch>(
                        std::make_shared<ConstructCursor>(std::move(rows))));
                  })
          .method("Object", 1, 1,
                  [](ModelReader& r, T::Args a) {
                    return Variant(std::static_pointer_cast<Dispatch>(
                        std::make_shared<Construct>(r.file().entityById(a[0].toText()))));
                  })
          .method("Close", 0, 0, [](ModelReader& r, T::Args) {
            // The check lets Close be called without an open file, or twice.
            if (r.file_)
              r.file_->close();
            r.file_.reset();
            return Variant();
          });
  return table.invoke(*this, member, kind, args);
}

// Run takes the workspace, the action name and an object id, and writes that object to
// "<Destination>/<object name>.xml". Destination has to be set before Run, since it is read during
// the call.
Variant TargetExport::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<TargetExport>;
  static const T table =
      T().property(
             "Destination", [](TargetExport& x) { return Variant(x.Destination); },
             [](TargetExport& x, const Variant& v) { x.Destination = v.toText(); })
          .method("Run", 3, 3, [](TargetExport& x, T::Args a) {
            DispatchPtr ws = a[0].toObject();
            // Starts as a failure and becomes 0 only after save has returned, so leaving the block
            // early cannot look like success.
            int32_t rc = -1;
            try {
              if (!equalsIgnoreCase(a[1].toText(), "ExportTargetModel"))
                throw KsError(err::InvalidCall, "TargetExport",
                              "Action '" + a[1].toText() + "' is not available");
              auto repository = std::dynamic_pointer_cast<suite::repository::ObjectRepository>(
                  getProperty(ws, "Repository").toObject());
              if (!repository)
                throw KsError(err::InvalidCall, "TargetExport", "The workspace has no repository");
              auto object = repository->objectFromId(a[2].toText());
              // The object's name becomes part of a path, so it is checked with its extension
              // before a directory or file is created.
              if (!suite::services::FileServices::IsValidFileName(object->name() + ".xml"))
                throw KsError(err::InvalidCall, "TargetExport",
                              "The slice name '" + object->name() + "' cannot name a file");
              // Creates missing parent directories too and accepts a directory that already
              // exists.
              fs::create_directories(x.Destination);
              ostrel::ErdWriter writer(*repository, ostrel::currentIdentity());
              // The document is created first, then given its source, then the object, and saved
              // last.
              writer.CreateErdDocument(fs::path(x.Destination) / (object->name() + ".xml"));
              writer.setRepositorySource(object->idText(), object->name());
              writer.WriteObject(*object, nullptr);
              writer.save();
              rc = 0;
            } catch (const std::exception&) {
              rc = -1;
            }
            // Stands after the try block so that the workspace gets the code for a failed export
            // as well as for a good one; the same value is returned.
            letProperty(ws, "ReturnCode", Variant(rc));
            return Variant(rc);
          });
  return table.invoke(*this, member, kind, args);
}

// Join takes the separator first and the list second. The separator "," with the items "a", null
// and "c" gives "a,,c": a null item adds no text but keeps its place. An empty array gives "".
Variant TextList::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<TextList>;
  static const T table = T().method("Join", 2, 2, [](TextList&, T::Args a) {
    std::string separator = a[0].toText(), out;
    // A single value is returned as its text, and the separator is not used.
    if (!a[1].isArray())
      return Variant(a[1].toText());
    // A flag is needed because an empty out does not mean the first item: null followed by "b"
    // must give ",b", not "b".
    bool first = true;
    for (const Variant& item : a[1].array()) {
      if (!first)
        out += separator;
      out += item.isNull() ? "" : item.toText();
      first = false;
    }
    return Variant(out);
  });
  return table.invoke(*this, member, kind, args);
}

// Each factory makes a new object, so two scripts do not share an open model file or a
// Destination.
void registerSliceTools(ComponentRegistry& registry) {
  registry.registerBuiltin(ModelReader::ProgId, [] { return std::make_shared<ModelReader>(); });
  registry.registerBuiltin(TargetExport::ProgId, [] { return std::make_shared<TargetExport>(); });
  registry.registerBuiltin(TextList::ProgId, [] { return std::make_shared<TextList>(); });
}

} // namespace suite::components

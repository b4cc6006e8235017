// Creating a repository file from the model.
#include "suite/repository/RepositoryCreator.h"

#include "platform/automation/Home.h"
#include "platform/db/Sqlite.h"
#include "suite/repository/RepositoryDatabase.h"
#include "suite/repository/RepositoryErrors.h"
#include "suite/repository/RepositoryModel.h"
#include "suite/repository/Schema.h"

#include <unistd.h>

namespace suite::repository {

using pa::CallKind;
using pa::Variant;

namespace {
// Builds a new repository from a model file and registers the two components of this folder that
// are created by ProgID. createRepository checks the folder and the target, loads the model before
// it creates anything, then fills a temporary file in one transaction and gives it its final name
// only once it is complete. The member Create runs the same function with the installation's
// model.
const char* kSource = "TsnApi.RepositoryCreator";
}

std::filesystem::path defaultModelFile() {
  return pa::productHome() / "Model" / "Repository" / "Model.xml";
}

std::filesystem::path createRepository(const std::filesystem::path& folder,
                                       const std::filesystem::path& modelFile) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    raise(rerr::Refused, kSource,
          "Cannot create a repository: folder " + folder.string() + " does not exist");
  std::filesystem::path target = folder / "Tamsel.mdb";
  if (std::filesystem::exists(target, ec))
    raise(rerr::Refused, kSource,
          "Cannot create a repository: " + target.string() + " exists already");
  ModelData model = loadModelFile(modelFile);
  // The temporary file lies in the target folder because a hard link cannot cross file systems.
  // The process id keeps the names of two processes apart, and a leftover under the same name is
  // removed first.
  std::filesystem::path temp = folder / (".Tamsel.mdb.new-" + std::to_string(getpid()));
  std::filesystem::remove(temp, ec);
  try {
    {
      platform::db::Database db(temp, platform::db::Database::Mode::Create);
      platform::db::Transaction tx(db);
      createSchema(db);
      writeModel(db, model);
      tx.commit();
      // SQLite cannot switch to WAL inside a transaction, so this comes after the commit. The
      // block then ends the connection before the file gets its final name.
      db.exec("PRAGMA journal_mode=WAL");
    }
    // A hard link fails when the target appeared meanwhile, so an existing file is never replaced.
    if (::link(temp.c_str(), target.c_str()) != 0)
      raise(rerr::Refused, kSource,
            "Cannot create a repository: " + target.string() + " exists already");
    // Both names lead to the same file now, so this drops the temporary one and leaves the target.
    std::filesystem::remove(temp, ec);
  } catch (...) {
    std::filesystem::remove(temp, ec);
    throw;
  }
  return target;
}

Variant RepositoryCreator::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  static const pa::MemberTable<RepositoryCreator> table =
      pa::MemberTable<RepositoryCreator>().method(
          "Create", 1, 1, [](RepositoryCreator&, std::span<Variant> a) {
            return Variant(createRepository(a[0].toText(), defaultModelFile()).string());
          });
  return table.invoke(*this, member, kind, args);
}

void registerRepositoryComponents(pa::ComponentRegistry& registry) {
  registry.registerBuiltin("TsnApi.RepositoryCreator",
                           [] { return std::make_shared<RepositoryCreator>(); });
  registry.registerBuiltin("TsnApi.RepositoryDatabase",
                           [] { return std::make_shared<RepositoryDatabase>(); });
}

} // namespace suite::repository

// Fuzzes the ERD reader: any bytes are either imported or refused with a message, and a refused
// import leaves the repository exactly as it was. Each input runs inside a savepoint rolled back
// afterwards, so every input starts from the same repository.
#include "suite/components/erd/ErdImporter.h"
#include "suite/repository/ObjectRepository.h"
#include "suite/repository/RepositoryCreator.h"
#include "suite/repository/Schema.h"

#include <cstdlib>
#include <memory>

namespace sr = suite::repository;

namespace {
struct Fixture {
  std::shared_ptr<sr::ObjectRepository> repository;
  Fixture() {
    platform::db::Database db(":memory:", platform::db::Database::Mode::Create);
    sr::createSchema(db);
    auto data = sr::loadModelFile(sr::defaultModelFile());
    sr::writeModel(db, data);
    auto model = std::make_shared<sr::RepositoryModel>(std::move(data));
    repository = std::make_shared<sr::ObjectRepository>(
        std::make_shared<sr::Store>(std::move(db), std::move(model)));
    // Partners for relations that name objects the input does not hold.
    repository->createObject("MAIN", "PROGRAM");
    repository->createObject("main.cbl", "COBOL");
  }
  int64_t rows() {
    auto st = repository->store()->db().prepare(
        "SELECT (SELECT count(*) FROM object) * 1000003 + (SELECT count(*) FROM value) * 1009 + "
        "(SELECT count(*) FROM relation)");
    st.step();
    return st.getInt64(0);
  }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  static const int64_t baseline = f.rows();
  auto& db = f.repository->store()->db();
  db.exec("SAVEPOINT fuzz");
  suite::components::ErdImporter importer;
  importer.SetRepository(f.repository);
  importer.Overwrite = true;
  int32_t rc =
      importer.ImportText(std::string_view(reinterpret_cast<const char*>(data), size), nullptr);
  if (rc > 0 || (rc < 0 && importer.Message().empty()))
    std::abort();
  if (rc < 0 && f.rows() != baseline)
    std::abort(); // a refused import changed the repository
  db.exec("ROLLBACK TO fuzz; RELEASE fuzz");
  return 0;
}

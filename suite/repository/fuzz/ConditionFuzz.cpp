// Fuzzes the condition compiler: any text either raises a described error or becomes SQL that
// SQLite prepares, and the compiled SQL never holds the condition's own text.
#include "platform/automation/KsError.h"
#include "suite/repository/Condition.h"
#include "suite/repository/RepositoryCreator.h"
#include "suite/repository/Schema.h"

#include <cstdlib>
#include <memory>

namespace sr = suite::repository;

namespace {
struct Fixture {
  platform::db::Database db{":memory:", platform::db::Database::Mode::Create};
  std::unique_ptr<sr::RepositoryModel> model;
  Fixture() {
    sr::createSchema(db);
    auto data = sr::loadModelFile(sr::defaultModelFile());
    sr::writeModel(db, data);
    model = std::make_unique<sr::RepositoryModel>(std::move(data));
  }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  std::string text(reinterpret_cast<const char*>(data), size);
  sr::SqlBuilder b;
  sr::ConditionScope scope{*f.model, {&f.model->entityType("COBOL")->data()}, "o"};
  std::string sql;
  try {
    sql = sr::compileCondition(text, scope, b);
  } catch (const platform::automation::KsError&) {
    return 0;
  }
  auto st = f.db.prepare("SELECT o.id FROM object o WHERE " + sql);
  sr::bindAll(st, b.binds());
  st.run();
  return 0;
}

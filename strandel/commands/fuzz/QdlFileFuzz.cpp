// Fuzz target of the QDL file reader: any bytes as a QDL file. A well-formed one has its queries
// chosen, its bracketed expressions expanded by a step-bounded script engine, its object
// descriptions run against a small repository and its records written by the CSV, recordset XML
// and ERD writers. Described errors are expected; crashes, hangs, leaks, sanitizer reports and
// a temporary output file left behind are not.
#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/KsError.h"
#include "platform/script/ScriptEngine.h"
#include "platform/xml/Xml.h"
#include "strandel/commands/QueryFiles.h"
#include "strandel/commands/QueryOutputs.h"
#include "suite/repository/RepositoryCreator.h"
#include "suite/repository/RepositoryDatabase.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace platform::automation;
namespace sr = suite::repository;
namespace sc = strandel::commands;

constexpr size_t kQueries = 6;
constexpr size_t kRecords = 64;

struct Fixture {
  fs::path dir;
  sr::RepositoryDatabase db;
  Fixture() {
    // No plug-ins from an installation folder: a script's CreateObject creates nothing.
    ComponentRegistry::instance().setComponentFolder(fs::path("/nonexistent-kestrion-fuzz"));
    char pattern[] = "/tmp/qdl-fuzz-XXXXXX";
    if (!::mkdtemp(pattern))
      std::abort();
    dir = pattern;
    sr::createRepository(dir, sr::defaultModelFile());
    if (db.open(dir / "Tamsel.mdb", "fuzz") != 0)
      std::abort();
    auto& r = *db.repository();
    auto folder = r.createObject("Main", "FOLDER");
    auto cl = r.createObject("PAY,\"ROLL\".clp", "CL");
    cl->beginUpdate();
    cl->setValue("Lines", int32_t(12));
    cl->update();
    auto program = r.createObject("PAYROLL", "PROGRAM");
    program->beginUpdate();
    program->setValue("Language", "CL<&>");
    program->update();
    cl->addRelation("Produces", program->idText());
    cl->addRelation("BelongsTo", folder->idText());
    r.createObject("x\" & y", "RULE");
  }
  ~Fixture() {
    db.close();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  pugi::xml_document doc;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!platform::xml::loadText(doc, text))
    return 0;
  platform::script::ScriptEngine engine;
  engine.setStepLimit(500);
  engine.updateVar("Prm.name", Variant("x\" & Env(\"HOME\") & \""));
  auto eval = [&engine](const std::string& literal) { return engine.eval(literal).toText(); };
  try {
    (void)sc::ChooseQuery(doc, "");
  } catch (const KsError&) {
  }
  auto queries = sc::QueriesOf(doc);
  for (size_t i = 0; i < queries.size() && i < kQueries; ++i) {
    std::string name = sc::QueryNameOf(queries[i]);
    try {
      // Names are compared in code: whatever the name holds, it chooses a query of that name.
      if (!name.empty() && sc::QueryNameOf(sc::ChooseQuery(doc, name)) != name)
        std::abort();
      auto query = f.db.repository()->newQuery();
      for (pugi::xml_node object : queries[i].children("object")) {
        sc::ExpandExpressions(object, eval);
        query->addObject(object);
      }
      int64_t records = query->execute("");
      if (records == 0 || records > int64_t(kRecords))
        continue;
      static const char* kinds[] = {"out.csv", "out.xml", "out.erd"};
      sc::WriteQueryOutput(*query, (f.dir / kinds[i % 3]).string(), name);
    } catch (const KsError&) {
    }
  }
  for (const auto& entry : fs::directory_iterator(f.dir))
    if (entry.path().filename().string().find(".part-") != std::string::npos)
      std::abort();
  return 0;
}

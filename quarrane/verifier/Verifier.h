// The verifier's report core: checks the open table file against the model definition and the
// side database, and lists every finding with the record it is about. The verifier window shows
// the report and forwards its stop panel and close box here; batch mode reads the report lines.
#pragma once

#include "quarrane/browser/Browser.h"
#include "quarrane/verifier/ModelInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarrane::verifier {

class Verifier {
public:
  explicit Verifier(browser::Browser& browser);

  // Runs every pass; false when no table file is open or no model definition is loaded (or the
  // model definition cannot be read).
  bool DoVerify(const std::string& fileName);
  // Unloading the window: the report, the count and the model information go.
  void unload();

  void ReportError(const std::string& text, const std::string& message);
  void ReportNestingError(const std::string& text, const std::string& nesting,
                          const std::string& message);
  void StopVerify(bool done);

  const std::vector<std::string>& report() const { return report_; }
  int64_t errorCount() const { return errorCount_; }
  bool stopFlag = false;
  std::string status; // panel 1: "Done" or "Cancel" after a run
  int64_t progressMax = 0, progressValue = 0;
  bool progressVisible = false;
  ModelInfo& model() { return model_; }

  // The report as the Copy menu puts it on the clipboard: every line followed by CR LF.
  std::string reportText() const;

  static std::string FormatConstructRecord(const suite::modeltable::ModelTableEntity& e);
  static std::string FormatRelationshipRecord(const std::string& name,
                                              const suite::modeltable::ModelTableEntity& e,
                                              const std::string& otherFileId,
                                              const std::string& otherEntityId);
  static std::string FormatAttributeRecord(const std::string& name,
                                           const suite::modeltable::ModelTableEntity& e);
  static std::string FormatFileRecord(const suite::modeltable::ModelTableSourceFile& f);

private:
  // The texts of a construct's record, as FormatConstructRecord joins them.
  struct ConstructParts {
    std::string fileId, entityId, seqNo, caption, fromRow, fromCol;
    static ConstructParts of(const suite::modeltable::ModelTableEntity& e);
    void assign(const suite::modeltable::ModelTableEntity& e);
  };
  static std::string constructRecord(const ConstructParts& parts);
  struct StackEntry {
    ConstructParts parts;
    int64_t nestLevel, fromSel, toSel;
    int64_t fileStart, fileEnd, fromRow, toRow, fromCol, toCol;
  };
  bool passTGS();
  bool passTGR();
  bool passTGA();
  bool passTGP();
  void passMdb(const std::string& fileName);
  void VerifyMdbFile(const std::string& fileName);
  void VerifyMdbTables(platform::db::Database& db);
  void CheckReferenceId(const std::string& value);
  // A pass's test after each item: true when the run stops.
  bool stopped();
  void close(bool wasStopped);

  browser::Browser& browser_;
  ModelInfo model_;
  std::vector<std::string> report_;
  int64_t errorCount_ = 0;
  std::vector<StackEntry> stack_; // the nesting stack: its first depth_ slots
  size_t depth_ = 0;
  std::string moduleName_;
  std::string moduleRecord_;
};

} // namespace quarrane::verifier

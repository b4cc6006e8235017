// Stand-in for the query report component "Parveline.QYReport": a table of the records that a
// query output hands it, as HTML (.htm, .html, .doc, .xsl) or as a text table (.txt, and .rtf as
// the same table in plain RTF).
//
// Calls, in order: BeginReport(recordFormat, title), then per record AddNew, Field(name) = text
// for each field, Update; EndReport(footer); SaveReport(path, format). The record format is
// <QYRecordFormat><Name CAPTION="Caption"/>...</QYRecordFormat>: its elements are the columns.
// The format number is accepted and not used: the path's extension chooses the form. The file is
// written under a temporary name and renamed into place.
#pragma once

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/Dispatch.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace suite::components {

class QueryReport : public platform::automation::Dispatch {
public:
  static constexpr const char* ProgId = "Parveline.QYReport";

  void BeginReport(std::string_view recordFormat, std::string_view title);
  void AddNew();
  void SetField(std::string_view name, std::string_view text);
  void Update();
  void EndReport(std::string_view footer);
  void SaveReport(const std::string& path, int32_t format);

  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "QYReport"; }

private:
  struct Column {
    std::string name, caption;
  };
  size_t columnOf(std::string_view name) const;
  std::string html() const;
  std::string textTable() const;
  std::string rtf() const;

  bool begun_ = false;
  std::vector<Column> columns_;
  std::string title_, footer_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<std::string> pending_;
  bool editing_ = false;
};

void registerQueryReport(platform::automation::ComponentRegistry& registry);

} // namespace suite::components

// Stand-ins of the tools the DBA command drives:
//
// ZJAPI.ZJEngine reads a model-table file (suite/modeltable): Init(path); Files (the file ids,
// in file order); GetFile(id) with FileName; FileEntities(id), a cursor over the constructs of
// one file (MoveFirst, EOF, MoveNext, Object) whose constructs have FromRow, ToRow, FromCol,
// ToCol, NestLevel, ID and FromSel; Object(id); Close.
//
// Selwarth.TargetExport writes a slice's repository object as ERD (Ostrel's writer) to
// <Destination>/<slice>.xml: Destination; Run(workspace, "ExportTargetModel", sliceId).
//
// TextList: Join(separator, array) gives the array's items joined with the separator.
#pragma once

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/Dispatch.h"

#include <memory>
#include <string>

namespace suite::modeltable {
class ModelTableFile;
}

namespace suite::components {

class ModelReader : public platform::automation::Dispatch {
public:
  static constexpr const char* ProgId = "ZJAPI.ZJEngine";
  ModelReader();
  ~ModelReader() override;
  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "ZJEngine"; }

private:
  suite::modeltable::ModelTableFile& file();
  std::unique_ptr<suite::modeltable::ModelTableFile> file_;
};

class TargetExport : public platform::automation::Dispatch {
public:
  static constexpr const char* ProgId = "Selwarth.TargetExport";
  std::string Destination;
  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "TargetExport"; }
};

class TextList : public platform::automation::Dispatch {
public:
  static constexpr const char* ProgId = "TextList";
  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "TextList"; }
};

void registerSliceTools(platform::automation::ComponentRegistry& registry);

} // namespace suite::components

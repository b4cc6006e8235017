// Stand-ins of the suite's slice components:
//
// Brindovac.SliceManager keeps slices in the repository as SLICE objects (Program, Definitions,
// Parameters as XML, Components), each related to its PROGRAM (IsSliceOf) and in the program's
// projects. Init(workspace); SliceDefs(key) gives the definitions of a key (the key only: no
// definitions are stored); FreeSliceName(defs) proposes "SLICE<n>", never a name in use or one
// already proposed by this manager; CreateSlice(defs, name, program) makes the slice, or gives
// nothing when the name is in use or cannot name a file, or the program is not in the repository;
// GetSlice(id). A slice has Object (ObjectID and Label), Parameters (ParamList(name).Add(kind),
// an entry's Item(name) with Value, FileID, Offset, File, Row and Col, its own ParamList) and Save.
//
// Glemvar.Extractor: Run(workspace, "ExtractSlice", sliceId) writes the lines of the slice's
// program source that its points select (every line when it has none) to Extracts/<slice>.txt
// and names that file in the slice's Components. Glemvar.Converter refuses: -1.
//
// registerSliceComponents registers these and the tools of SliceTools.h.
#pragma once

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/Dispatch.h"

#include <pugixml.hpp>

#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace suite::components {

class Slice;

class SliceManager : public platform::automation::Dispatch {
public:
  static constexpr const char* ProgId = "Brindovac.SliceManager";
  void Init(const platform::automation::DispatchPtr& workspace);
  platform::automation::DispatchPtr SliceDefs(const std::string& key);
  std::string FreeSliceName(const platform::automation::DispatchPtr& defs);
  // Null when the slice cannot be made.
  std::shared_ptr<Slice> CreateSlice(const platform::automation::DispatchPtr& defs,
                                     const std::string& name, const std::string& program);
  std::shared_ptr<Slice> GetSlice(const std::string& id);

  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "SliceManager"; }

private:
  platform::automation::DispatchPtr repository() const;
  platform::automation::DispatchPtr workspace_;
  std::set<std::string> proposed_;
};

// A slice: its repository object and its parameters, kept in an XML document until Save.
class Slice : public platform::automation::Dispatch {
public:
  explicit Slice(platform::automation::DispatchPtr object);
  const platform::automation::DispatchPtr& RepositoryObject() const { return object_; }
  // The parameters as stored: <Parameters><List name=..><Entry kind=..><Field name=.. Value=../>
  const std::shared_ptr<pugi::xml_document>& Document() const { return doc_; }
  void Save();

  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "Slice"; }

private:
  platform::automation::DispatchPtr object_;
  std::shared_ptr<pugi::xml_document> doc_;
};

class SliceExtractor : public platform::automation::Dispatch {
public:
  static constexpr const char* ProgId = "Glemvar.Extractor";
  int32_t Run(const platform::automation::DispatchPtr& workspace, std::string_view action,
              std::string_view sliceId);
  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "Extractor"; }

private:
  int32_t Extract(const platform::automation::DispatchPtr& workspace, std::string_view sliceId);
  std::string errMsg_;
};

class SliceConverter : public platform::automation::Dispatch {
public:
  static constexpr const char* ProgId = "Glemvar.Converter";
  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "Converter"; }

private:
  std::string errMsg_;
};

void registerSliceComponents(platform::automation::ComponentRegistry& registry);

} // namespace suite::components

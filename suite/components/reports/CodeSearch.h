// Stand-ins for the code search: the search daemon "Truvaskel.TGSearchEngine" (the workspace's
// "TGSearchEngine" daemon) and the report engine "Truvaskel.MoltraneEngine".
//
// A search matches a regular expression (RE2 syntax, linear time, never across a line end)
// against the source lines of the objects of the model's entity types in the current project
// (the whole repository when there is none). The model is a list of entity types separated by
// blanks or commas, "" or "*" every legacy type. Its hits are kept as a list of the workspace,
// Search/<list>.lst, one hit a line (category, object id, type, name, line number, text, tab
// separated); Accumulate adds to the list instead of replacing it. The reports read a list back:
// DetailsReport writes its hits as CSV (the columns that Attrs names, "" all of them), and
// MetricsReport the number of hits and of matching lines per object.
#pragma once

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/Dispatch.h"

#include <re2/re2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace suite::components {

// Calls back with the number (from 1) and text of each line of the text that the expression
// matches; a line end in the text is "\n" or "\r\n".
void ForEachMatchingLine(const re2::RE2& expression, std::string_view text,
                         const std::function<void(int64_t, std::string_view)>& hit);
// The expression of a search, with ^ and $ at every line and no match across a line end, the
// text taken as bytes; null and the reason in error when it does not compile.
std::unique_ptr<re2::RE2> CompileSearch(const std::string& pattern, std::string& error);

class SearchDaemon : public platform::automation::Dispatch {
public:
  static constexpr const char* ProgId = "Truvaskel.TGSearchEngine";
  // Return code 0 and the message "<n> hits in <m> objects", or -1 and the reason.
  int32_t ExecSearch(const std::string& criteria, const std::string& model,
                     const std::string& listName, const std::string& category, bool accumulate,
                     std::string& message);
  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "TGSearchEngine"; }

private:
  // The workspace object is kept, never its repository: each search asks for the repository
  // afresh, so the daemon holds no database across a compaction.
  platform::automation::DispatchPtr workspace_;
};

class MoltraneEngine : public platform::automation::Dispatch {
public:
  static constexpr const char* ProgId = "Truvaskel.MoltraneEngine";
  int32_t DetailsReport(const platform::automation::DispatchPtr& workspace,
                        const std::string& model, const std::string& listName,
                        const std::string& category, const std::string& fileName,
                        const std::string& attrs, std::string& message);
  int32_t MetricsReport(const platform::automation::DispatchPtr& workspace,
                        const std::string& model, const std::string& category,
                        const std::string& fileName, std::string& message);
  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "MoltraneEngine"; }
};

void registerCodeSearch(platform::automation::ComponentRegistry& registry);

} // namespace suite::components

// Stand-ins for the executor's outside components:
//
// Dravoth.MirvoOptions, bound to job scripts as Options: Option(Kind, Path) reads and sets an
// entry of the open options documents (Kind "Global", "User", "Workspace" or "Project"; Path a
// slash path such as "GTV/Reports/Weekly"), Exists(Kind) tells whether that document is open.
//
// Dravoth.Verification: Run(workspace, "VerifyAll", objectId) reads the object's source from the
// workspace (its Source attribute, relative to the workspace folder), records its line count in
// Lines and sets ParseStatus 1 and return code 0 when it is readable text, ParseStatus 2 and
// return code 2 when it holds NUL bytes or is not valid UTF-8. A missing source gives return code
// -1 and ErrMsg "Source file not found: " and the path. It checks presence and text only; it does
// not parse the source; what a readable source derives (DerivedObjects.h) comes from literal
// scans of its text.
#pragma once

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/Dispatch.h"

#include <string>
#include <string_view>

namespace suite::components {

class MirvoOptions : public platform::automation::Dispatch {
public:
  static constexpr const char* ProgId = "Dravoth.MirvoOptions";
  std::string Option(std::string_view kind, std::string_view path) const;
  void SetOption(std::string_view kind, std::string_view path, std::string_view value);
  bool Exists(std::string_view kind) const;

  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "MirvoOptions"; }
};

class Verification : public platform::automation::Dispatch {
public:
  static constexpr const char* ProgId = "Dravoth.Verification";
  // The return code it leaves in the workspace's ReturnCode.
  int32_t Run(const platform::automation::DispatchPtr& workspace, std::string_view method,
              std::string_view objectId);
  const std::string& ErrMsg() const { return errMsg_; }

  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "Verification"; }

private:
  std::string errMsg_;
};

// Whether the bytes are valid UTF-8 without NUL bytes.
bool IsReadableText(std::string_view bytes);
// Lines as an editor counts them: a last line without a line end counts too.
int32_t CountLines(std::string_view bytes);

void registerExecutorComponents(platform::automation::ComponentRegistry& registry);

} // namespace suite::components

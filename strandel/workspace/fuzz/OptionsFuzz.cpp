// Feeds arbitrary bytes to the readers of options documents: the first line is an option path,
// the rest a document. The document is loaded as the workspace loads one, merged with the
// installation's template, and read through the option paths and the Inventory lookups; each
// must answer or raise a described error, never crash.
#include "platform/automation/Home.h"
#include "platform/automation/KsError.h"
#include "platform/xml/Xml.h"
#include "strandel/workspace/OptionPaths.h"
#include "strandel/workspace/ServiceHelpers.h"
#include "suite/services/OptionsManager.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {
const std::filesystem::path& scratch() {
  static const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                            ("options-fuzz-" + std::to_string(::getpid()) + ".xml");
  return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string_view path = newline == std::string_view::npos ? input : input.substr(0, newline);
  std::string_view text = newline == std::string_view::npos ? "" : input.substr(newline + 1);

  pugi::xml_document dom;
  if (platform::xml::loadText(dom, text).ok) {
    try {
      (void)strandel::workspace::GetOption(dom, path);
      strandel::workspace::SetOption(dom, path, "fuzz");
    } catch (const platform::automation::KsError&) {
    }
    strandel::workspace::ForgetVerifiableList();
    (void)strandel::workspace::VerifiableTypes(dom);
    std::string method;
    (void)strandel::workspace::InventoryMethod(dom, "Verify", path, method);
  }
  strandel::workspace::ForgetVerifiableList();

  // The merge with the template that every open of a workspace makes.
  {
    std::ofstream(scratch(), std::ios::binary | std::ios::trunc).write(text.data(), text.size());
  }
  try {
    suite::services::OptionsManager::UpdateFromTemplate(
        scratch(), platform::automation::productHome() / "Templates/Options/Options.Workspace.xml");
  } catch (const std::exception&) {
  }
  return 0;
}

// Feeds arbitrary bytes to the reader of model definitions (the document a model-table file names
// by its ModelName): parsed as the browser parses it, then read into the model information the
// verifier checks against. Each must build what it can or raise its described error, never crash.
#include "platform/xml/Xml.h"
#include "quarrane/verifier/ModelInfo.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  pugi::xml_document doc;
  if (!platform::xml::loadText(doc, text, platform::xml::kParseOptions | pugi::parse_pi).ok)
    return 0;
  quarrane::verifier::ModelInfo info;
  try {
    info.CollectModelInfo(doc);
  } catch (const quarrane::verifier::ModelDefinitionError&) {
  }
  // Every lookup over what was read, the inheritance closure among them.
  if (info.EntityTypes)
    for (const auto& [type, name] : *info.EntityTypes)
      for (const auto& [other, otherName] : *info.EntityTypes)
        (void)info.InheritsType(type, other);
  return 0;
}

// Stand-in for the screen-map viewer "Tervosk.BMSViewerEngine": SaveBMStoRTF writes the source
// text of a MAP object (the source its Sid names, else the one that produces it) as an RTF
// document; a .doc it cannot write, and a map without a readable source, raise a described error.
#pragma once

#include "platform/automation/ComponentRegistry.h"

#include <string>
#include <string_view>

namespace suite::components {

// The text as the body of an RTF document: its own line ends become paragraph ends.
std::string RtfDocument(std::string_view title, std::string_view text);

void registerScreenViewer(platform::automation::ComponentRegistry& registry);

} // namespace suite::components

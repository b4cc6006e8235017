// Slash paths into options documents. "GTV/Reports/Weekly/ActiveX" names the section whose ID is
// GTV and, below it, the entries named Reports, Weekly and ActiveX. Every name goes into the XPath
// as a quoted literal, so a path taken from a job line selects entries and nothing else.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace strandel::workspace {

// //*[@ID='first']//*[@NAME='second']... for the names of the path.
std::string OptionXPath(std::string_view path);

// The VALUE of the first node the path selects, or its CHECKED when it has no VALUE; "" when the
// path selects nothing. A node with neither attribute raises KsError.
std::string GetOption(const pugi::xml_node& dom, std::string_view path);

// Sets the VALUE of the first node the path selects, or its CHECKED when it has no VALUE. A path
// that selects nothing changes nothing.
void SetOption(const pugi::xml_node& dom, std::string_view path, std::string_view value);

} // namespace strandel::workspace

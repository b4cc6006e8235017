// The journal: an indented, XML-like record of a job run. One root "Log", one "Cmd" per job line,
// the steps' elements inside it, and the run log's notes as text lines (escaped, so that the
// closed file is well-formed XML). Every operation does nothing while no journal is open.
#pragma once

#include "platform/automation/Variant.h"

#include <span>
#include <string>
#include <string_view>

namespace strandel::host {

// Closes an open journal first; an empty name only closes. Errors of creating the file reach the
// caller, and no journal is open after them.
void OpenJournal(const std::string& fileName);
void CloseJournal();
// Names and values in turn. An even count opens the element; an odd count writes an empty element
// ("/>") without its last entry.
void JournalElement(std::string_view name,
                    std::span<const platform::automation::Variant> attributes);
void JournalElement(std::string_view name,
                    std::initializer_list<platform::automation::Variant> attributes);
// Raises error 5 when no element is open.
void JournalEndElement();
// Ends the open elements down to and including the innermost "Cmd", then opens a new "Cmd".
void JournalCommand(std::string_view text);
void JournalText(std::string_view text);

} // namespace strandel::host

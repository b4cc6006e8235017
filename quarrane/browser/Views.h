// The lines of the sub-tree, children, relation and ambient-object windows and the small queries
// of their dialogs, built from the library's answers so that the windows only show them.
#pragma once

#include "quarrane/browser/Grid.h"
#include "suite/modeltable/ModelTableFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarrane::browser {

// The library's key text of an entity: FileId + ":" + EntityId.
std::string EntityKeyText(const suite::modeltable::ModelTableEntity& e);

// The type list of the type dialog: the list given, then each non-empty EntityType of the grid's
// rows not yet in it (exact comparison), in the order of its first row.
void AddGridTypes(const Grid& entityGrid, std::vector<std::string>& types);

// The dialog's answer: "|" before each chosen type; the types text handed to the library is this
// without its first character.
std::string ChosenTypesText(const std::vector<std::string>& chosen);

std::vector<std::string> SubTreeLines(const std::vector<std::string>& chosen,
                                      const std::string& entityId,
                                      suite::modeltable::ModelTableCursor* list);
std::vector<std::string> ChildrenLines(const std::string& entityId,
                                       suite::modeltable::ModelTableCursor* list);
// The relation window's four lines after OK.
std::vector<std::string> RelationLines(const std::string& relType, bool left,
                                       const std::string& entityId, int64_t count);
std::vector<std::string> AmbientLines(const std::string& fileIdText, const std::string& selText,
                                      suite::modeltable::ModelTableCursor* list);

// The first row (from 1) whose FileId + ":" + EntityId cells equal the key exactly; 0 for none.
int64_t RowOfKey(const Grid& entityGrid, const std::string& key);

// Whether a text box's text reads as a number: blanks around, a sign, digits with at most one
// decimal point, an exponent.
bool ReadsAsNumber(const std::string& text);
// The selection position of the ambient dialog: rounded to the nearest whole number, halves to
// even; none outside the 32-bit range or when the text is no number.
std::optional<int32_t> SelectionPosition(const std::string& text);

} // namespace quarrane::browser

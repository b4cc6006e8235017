/*
 * Turns cursors, grid cells and dialog text into the lines and values that the browser's windows
 * show. The line builders put their headings first and then walk a cursor through one shared
 * helper, which rewinds it, numbers the entries from 0 and leaves it at its end. A null cursor
 * yields the headings alone. The grid queries start at row 1, past the header, and see only text
 * already loaded into the cells. The two numeric checks share one strict parser, so they agree on
 * what counts as a number.
 */
#include "quarrane/browser/Views.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quarrane::browser {

using suite::modeltable::ModelTableCursor;
using suite::modeltable::ModelTableEntity;

std::string EntityKeyText(const ModelTableEntity& e) {
  return e.fileId + ":" + e.entityId;
}

void AddGridTypes(const Grid& grid, std::vector<std::string>& types) {
  // Column 2 holds the entity type. Types already in the list keep their places, and new ones go
  // to the end, where the inner loop also finds them for later rows.
  for (int64_t i = 1; i < grid.rows(); ++i) {
    const std::string& type = grid.text(i, 2);
    if (type.empty())
      continue;
    bool listed = false;
    for (const std::string& t : types)
      if (t == type) {
        listed = true;
        break;
      }
    if (!listed)
      types.push_back(type);
  }
}

std::string ChosenTypesText(const std::vector<std::string>& chosen) {
  std::string out;
  for (const std::string& t : chosen)
    out += "|" + t;
  return out;
}

namespace {

// Each entry of the list from its first, with its running number (64-bit: no overflow).
template <class Fn> void forEach(ModelTableCursor* list, Fn fn) {
  if (!list)
    return;
  // The rewind makes the result independent of where the caller left the cursor.
  list->moveFirst();
  for (int64_t n = 0; !list->atEnd(); ++n, list->moveNext())
    fn(n, list->current());
}

} // namespace

std::vector<std::string> SubTreeLines(const std::vector<std::string>& chosen,
                                      const std::string& entityId, ModelTableCursor* list) {
  std::vector<std::string> lines = {"Selected types:"};
  for (const std::string& t : chosen)
    lines.push_back(" " + t);
  if (chosen.empty())
    lines.push_back("  All types has been selected.");
  lines.push_back("SubTree for entity: " + entityId);
  forEach(list, [&](int64_t n, const ModelTableEntity& e) {
    lines.push_back("  " + std::to_string(n) + ":" + EntityKeyText(e) + ":" + e.entityType);
  });
  return lines;
}

std::vector<std::string> ChildrenLines(const std::string& entityId, ModelTableCursor* list) {
  std::vector<std::string> lines = {"Children for entity: " + entityId};
  forEach(list, [&](int64_t n, const ModelTableEntity& e) {
    lines.push_back(std::to_string(n) + ": SeqNo=" + e.numberText(suite::modeltable::kSeqNo) +
                    ": EntityId=" + EntityKeyText(e) + ": Type=" + e.entityType);
  });
  return lines;
}

std::vector<std::string> RelationLines(const std::string& relType, bool left,
                                       const std::string& entityId, int64_t count) {
  return {"Selected types:", " " + relType,
          std::string(left ? "Left" : "Right") + " relations for entity: " + entityId,
          " - encountered: " + std::to_string(count)};
}

std::vector<std::string> AmbientLines(const std::string& fileIdText, const std::string& selText,
                                      ModelTableCursor* list) {
  std::vector<std::string> lines = {"Ambient Objects for", "  File = " + fileIdText,
                                    "  FromSel = " + selText};
  forEach(list, [&](int64_t n, const ModelTableEntity& e) {
    lines.push_back(std::to_string(n) + ":" + e.numberText(suite::modeltable::kSeqNo) + "-" +
                    EntityKeyText(e) + ":" + e.entityType);
  });
  return lines;
}

int64_t RowOfKey(const Grid& grid, const std::string& key) {
  // The cells are joined before comparing, so a FileId that itself contains ":" still matches:
  // "1:x" and "S1" equal the key "1:x:S1". Row 0 is the header, which frees 0 to mean none.
  for (int64_t i = 1; i < grid.rows(); ++i)
    if (grid.text(i, 0) + ":" + grid.text(i, 1) == key)
      return i;
  return 0;
}

namespace {

// Blanks are trimmed at both ends only; one inside the text fails the character check.
std::optional<double> number(const std::string& text) {
  size_t a = text.find_first_not_of(" \t");
  if (a == std::string::npos)
    return std::nullopt;
  size_t b = text.find_last_not_of(" \t");
  std::string t = text.substr(a, b - a + 1);
  // Plain decimal only: no hexadecimal, no "inf" or "nan" that strtod would take.
  for (char c : t)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' ||
          c == 'e' || c == 'E'))
      return std::nullopt;
  // strtod sets errno on a range error but does not clear it, so an old value would look like a
  // failure.
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // The whole text must be consumed, which refuses "1-2" and "1e"; the range check refuses
  // "1e999".
  if (end != t.c_str() + t.size() || errno == ERANGE)
    return std::nullopt;
  return v;
}

} // namespace

bool ReadsAsNumber(const std::string& text) {
  return number(text).has_value();
}

std::optional<int32_t> SelectionPosition(const std::string& text) {
  std::optional<double> v = number(text);
  if (!v)
    return std::nullopt;
  // " 2.5 " gives 2 and "3.5" gives 4.
  double r = std::nearbyint(*v); // the default rounding: halves to even
  // The range is tested on the rounded value and before the cast, which is undefined for a double
  // outside it: 2147483647.4 is accepted, 2147483647.5 rounds up and is refused.
  if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(r);
}

} // namespace quarrane::browser

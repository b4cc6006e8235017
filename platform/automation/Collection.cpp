// The keyed collection of scripts and components.
#include "platform/automation/Collection.h"

namespace platform::automation {

// Keeps items in insertion order in a vector, with a parallel vector of folded keys and a hash
// index from key to position. Adding appends to both vectors and indexes a non-empty key, lookups
// by key go through the index, and removal erases from both vectors and rebuilds it. Positions in
// the index count from 0 while callers count from 1. Scripts reach the same typed methods by
// member name through invoke.
void Collection::add(Variant item, std::string_view key) {
  std::string folded = foldCase(key);
  if (!folded.empty()) {
    // Tested before anything changes, so a refused duplicate leaves the collection as it was.
    if (index_.count(folded))
      throw KsError(err::DuplicateKey, "Collection",
                    "This key is already associated with an element of this collection");
    // The size before the push is the new item's 0-based position: the third item is stored as 2.
    index_[folded] = items_.size();
  }
  items_.push_back(std::move(item));
  keys_.push_back(std::move(folded));
}

bool Collection::addUnique(Variant item, std::string_view key) {
  if (hasKey(key)) return false;
  add(std::move(item), key);
  return true;
}

bool Collection::hasKey(std::string_view key) const { return indexOfKey(key).has_value(); }

std::optional<size_t> Collection::indexOfKey(std::string_view key) const {
  if (key.empty()) return std::nullopt;
  auto it = index_.find(foldCase(key));
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

const Variant& Collection::item(size_t index) const {
  if (index < 1 || index > items_.size())
    throw KsError(err::SubscriptOutOfRange, "Collection", "Subscript out of range");
  // The reference points into items_, so a later add or remove can invalidate it.
  return items_[index - 1];
}

const Variant& Collection::item(std::string_view key) const {
  auto i = indexOfKey(key);
  if (!i) throw KsError(err::InvalidCall, "Collection", "Invalid procedure call or argument");
  return items_[*i];
}

std::string Collection::keyAt(size_t index) const {
  if (index < 1 || index > keys_.size()) return {};
  // Gives the folded form: an item added under "Main" reports "main".
  return keys_[index - 1];
}

// Erasing shifts the later items down, so positions are rebuilt from keys_: with a, b, c, removing
// a moves b from 1 to 0 and c from 2 to 1.
void Collection::reindex() {
  index_.clear();
  for (size_t i = 0; i < keys_.size(); ++i)
    if (!keys_[i].empty()) index_[keys_[i]] = i;
}

void Collection::remove(size_t index) {
  if (index < 1 || index > items_.size())
    throw KsError(err::SubscriptOutOfRange, "Collection", "Subscript out of range");
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index - 1));
  keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(index - 1));
  reindex();
}

void Collection::remove(std::string_view key) {
  auto i = indexOfKey(key);
  if (!i) throw KsError(err::InvalidCall, "Collection", "Invalid procedure call or argument");
  remove(*i + 1);
}

void Collection::clear() {
  items_.clear();
  keys_.clear();
  index_.clear();
}

Variant Collection::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  auto isIndex = [](const Variant& v) { return v.isNumeric(); };
  if (member.empty() || equalsIgnoreCase(member, "Item")) {
    if (args.size() != 1) raiseWrongArgCount("Item");
    // A negative number becomes a huge size_t and fails the range check, just as 0 does.
    if (isIndex(args[0])) return item(static_cast<size_t>(args[0].toInt64()));
    return item(args[0].toText());
  }
  if (equalsIgnoreCase(member, "Count")) return Variant(static_cast<int32_t>(items_.size()));
  if (equalsIgnoreCase(member, "Add")) {
    if (args.empty() || args.size() > 4) raiseWrongArgCount("Add");
    add(args[0], args.size() > 1 && !args[1].isOmitted() ? args[1].toText() : std::string());
    return {};
  }
  if (equalsIgnoreCase(member, "Remove")) {
    if (args.size() != 1) raiseWrongArgCount("Remove");
    if (isIndex(args[0]))
      remove(static_cast<size_t>(args[0].toInt64()));
    else
      remove(args[0].toText());
    return {};
  }
  if (equalsIgnoreCase(member, "Exists")) {
    if (args.size() != 1) raiseWrongArgCount("Exists");
    return hasKey(args[0].toText());
  }
  if (equalsIgnoreCase(member, "Clear")) {
    clear();
    return {};
  }
  (void)kind;
  raiseNotSupported(typeName(), member);
}

} // namespace platform::automation

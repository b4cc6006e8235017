// Collection: the ordered, optionally keyed collection that scripts and components pass around.
// Keys compare without regard to letter case; adding a key that is present raises error 457, so
// callers that mean "add once" skip the duplicate. Items are numbered from 1, as scripts count.
#pragma once

#include "platform/automation/Dispatch.h"

#include <optional>
#include <unordered_map>

namespace platform::automation {

class Collection : public Dispatch {
public:
  static std::shared_ptr<Collection> make() { return std::make_shared<Collection>(); }

  // Adds an item, under a key when one is given. Raises 457 for a present key.
  void add(Variant item, std::string_view key = {});
  // Adds unless the key is present; returns whether it was added.
  bool addUnique(Variant item, std::string_view key);
  bool hasKey(std::string_view key) const;
  size_t count() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  // 1-based index; raises 9 when out of range.
  const Variant& item(size_t index) const;
  // Raises 5 when the key is absent.
  const Variant& item(std::string_view key) const;
  // The key of the 1-based item, "" when it has none.
  std::string keyAt(size_t index) const;
  void remove(size_t index);
  void remove(std::string_view key);
  void clear();
  const std::vector<Variant>& items() const { return items_; }

  // Members: Add(item, [key]), Item(index|key) (also the default), Count, Remove(index|key),
  // Exists(key), Clear.
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override;
  std::string typeName() const override { return "Collection"; }

private:
  std::optional<size_t> indexOfKey(std::string_view key) const;
  void reindex();

  std::vector<Variant> items_;
  std::vector<std::string> keys_; // folded, "" for none; parallel to items_
  std::unordered_map<std::string, size_t> index_;
};

} // namespace platform::automation

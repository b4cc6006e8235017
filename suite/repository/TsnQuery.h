// tsnQuery: repository queries described as XML elements, run as one SELECT per object description.
//
// The vocabulary (QDL files use the same elements):
//
//   <object switch="false" type="RULE" fields="ID,Name" cond="ParseStatus = 1">
//     <related selector="R_PRODUCE" fields="Type:Rel"> <object .../> </related>
//   </object>
//
// - object/@switch: true limits that object to the scope folder (objects that belong to it).
// - object/@type: an entity type name, "" for any type, or a regular expression that must match a
//   whole type name (letter case ignored), e.g. "(COBOL|PLI)".
// - object/@fields, related/@fields: "Field[:Alias]" joined by ",". An object delivers ID, Name,
//   Type or any of its attributes; a related element delivers Type, the relation definition's name.
// - object/@cond: a condition (see Condition.h).
// - related/@selector: a side name, a definition name, a relation kind word (with or without "R_"),
//   or "*>" (relations in which the object stands on side 0) / "*<" (on side 1), optionally
//   followed by a kind or definition name ("*<PRODUCE").
// - related/@mode: "" gives one record per relation; "has" keeps the object only when such a
//   relation exists; "count" delivers the number of such relations as a field (the alias of its
//   fields, "Count" by default); "and" / "or" combine "has" elements.
//
// Record fields come innermost first: for each child element in order, the fields of its partner
// object and then its own, and last the fields of the object itself. Records come in the order of
// the outermost object's numeric id, then of each relation. Several object descriptions run one
// after the other, each with its own fields.
#pragma once

#include "platform/automation/Collection.h"
#include "suite/repository/ObjectRepository.h"

#include <pugixml.hpp>

namespace suite::repository {

// An element of a query description. Elements never change once made, so a description shares
// the parts it is built of instead of copying them.
struct QueryElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes; // in order
  std::vector<std::shared_ptr<const QueryElement>> children;   // elements only

  const std::string* find(std::string_view attribute) const; // null when there is none
  const char* attribute(std::string_view name) const;        // "" when there is none
  static std::shared_ptr<const QueryElement> fromXml(const pugi::xml_node& element);
  void appendTo(pugi::xml_node parent) const;
};

// One element of a query description, as query methods return it and AddObject takes it.
class QueryNode : public pa::Dispatch {
public:
  explicit QueryNode(std::shared_ptr<const QueryElement> part);
  const std::shared_ptr<const QueryElement>& part() const { return part_; }
  // The element as XML, made when first asked for.
  pugi::xml_node element() const;
  static std::shared_ptr<QueryNode> fromElement(const pugi::xml_node& element);

  pa::Variant invoke(std::string_view member, pa::CallKind kind,
                     std::span<pa::Variant> args) override;
  std::string typeName() const override { return "QueryNode"; }

private:
  std::shared_ptr<const QueryElement> part_;
  mutable std::unique_ptr<pugi::xml_document> doc_;
};

class QueryField : public pa::Dispatch {
public:
  QueryField(std::string name, pa::Variant value)
      : name_(std::move(name)), value_(std::move(value)) {}
  const std::string& name() const { return name_; }
  const pa::Variant& value() const { return value_; }
  std::string text() const { return value_.toText(); }
  pa::Variant invoke(std::string_view member, pa::CallKind kind,
                     std::span<pa::Variant> args) override;
  std::string typeName() const override { return "QueryField"; }

private:
  std::string name_;
  pa::Variant value_;
};

class tsnQuery : public pa::Dispatch {
public:
  explicit tsnQuery(std::shared_ptr<Store> store);
  ~tsnQuery() override;

  void clear();
  // Description builders; each returns a new element.
  std::shared_ptr<QueryNode> object(bool switchOn, std::string_view type, std::string_view fields,
                                    const pa::Variant& cond, std::span<const pa::Variant> related);
  std::shared_ptr<QueryNode> related(std::string_view mode, std::string_view selector,
                                     std::string_view fields, const pa::Variant& object);
  std::shared_ptr<QueryNode> combine(std::string_view mode, std::span<const pa::Variant> parts);
  void addObject(const pugi::xml_node& element);
  void addObject(const std::shared_ptr<QueryNode>& node);
  // Runs the descriptions; scope "" is the whole repository, else a FOLDER object's id text.
  // Returns the number of records.
  int64_t execute(std::string_view scope);

  bool eof() const { return !active_; }
  void moveNext();
  size_t fieldCount() const;
  const std::string& fieldName(size_t i) const;
  pa::Variant fieldValue(size_t i) const;
  // The value of the first field of that name; raises UnknownName when there is none.
  pa::Variant field(std::string_view name) const;
  // The outermost object of the current record.
  std::shared_ptr<RepositoryObject> current();

  pa::Variant invoke(std::string_view member, pa::CallKind kind,
                     std::span<pa::Variant> args) override;
  std::string typeName() const override { return "tsnQuery"; }

  struct Plan;

private:
  void startPlan();
  std::shared_ptr<Store> store_;
  std::vector<std::shared_ptr<const QueryElement>> description_;
  std::vector<std::unique_ptr<Plan>> plans_;
  size_t planIndex_ = 0;
  bool active_ = false;
};

} // namespace suite::repository

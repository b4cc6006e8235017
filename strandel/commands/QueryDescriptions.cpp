// Query descriptions: a script's nested list value turned into a query by calling the query's
// description methods by name.
//
//   ("obj", "RULE", ("rel", "R_PRODUCE", ("obj", "RULE")))
//
// becomes Object(false, "RULE", missing, missing, Related("R_PRODUCE", missing,
// Object(false, "RULE"))). A list whose first element is no keyword calls the default method:
// Object at the top, Related inside an Object list, Object inside any other.
#include "strandel/commands/QueryDescriptions.h"
#include "strandel/commands/Executor.h"

#include "platform/automation/KsError.h"
#include "strandel/workspace/KSWorkSpace.h"

#include <array>

namespace strandel::commands {

namespace pa = platform::automation;
using pa::DispatchPtr;
using pa::Variant;

namespace {

// A script's list is known by this type name alone, letter case ignored; other objects, such as
// built nodes, count as plain arguments.
const char* kListType = "ZQCollection";

// An object value may hold an empty reference, so the reference is tested before its type name is
// read.
bool isDescription(const Variant& v) {
  return v.isObject() && v.object() && pa::equalsIgnoreCase(v.object()->typeName(), kListType);
}

struct Keyword {
  std::string_view word;
  std::string_view method;
};
// Each method name is listed as a word too, so a script may write either form. A word added here
// can no longer stand as a plain value in a list's first place.
constexpr std::array<Keyword, 13> kKeywords{{
    {"obj", "Object"},
    {"Object", "Object"},
    {"rel", "Related"},
    {"Related", "Related"},
    {"has", "HasRelated"},
    {"HasRelated", "HasRelated"},
    {"and", "CondAnd"},
    {"CondAnd", "CondAnd"},
    {"or", "CondOr"},
    {"CondOr", "CondOr"},
    {"cnt", "CountRelated"},
    {"count", "CountRelated"},
    {"CountRelated", "CountRelated"},
}};

// Anything without a readable base name gives empty text, which makes PadQueryArguments leave the
// list as it is.
std::string baseNameOf(const Variant& v) {
  if (!v.isObject() || !v.object())
    return {};
  try {
    return pa::getProperty(v.object(), "baseName").toText();
  } catch (const pa::KsError&) {
    return {}; // not an element
  }
}

} // namespace

// The result tells BuildQueryNode whether the element is used up. "rel" sets Related and is
// dropped; "RULE" sets the default name and gives false, so it stays as the first argument.
bool QueryMethodName(std::string& methodName, const Variant& element,
                     std::string_view defaultName) {
  if (element.isString())
    for (const Keyword& k : kKeywords)
      if (pa::equalsIgnoreCase(k.word, element.str())) {
        methodName = k.method;
        return true;
      }
  methodName = defaultName;
  return false;
}

// Numbers do not count: a leading 0 or 1 gets the false switch put before it.
bool IsBooleanArgument(const Variant& value) {
  if (value.isBool())
    return true;
  return value.isString() &&
         (pa::equalsIgnoreCase(value.str(), "True") || pa::equalsIgnoreCase(value.str(), "False"));
}

void PadQueryArguments(std::vector<Variant>& arguments, size_t count, std::string_view baseName) {
  if (arguments.empty() || arguments.size() >= count ||
      !pa::equalsIgnoreCase(baseNameOf(arguments.back()), baseName))
    return;
  // Each marker goes in just before the last element, so the node stays last: false, "RULE", node
  // with a count of 5 becomes false, "RULE", missing, missing, node.
  while (arguments.size() < count)
    arguments.insert(arguments.end() - 1, Variant::missing());
}

void NormalizeQueryArguments(std::string_view methodName, std::vector<Variant>& arguments) {
  if (pa::equalsIgnoreCase(methodName, "Object")) {
    if (arguments.empty())
      throw pa::KsError(pa::err::InvalidCall, "Strandel.QDL",
                        "An Object description needs at least an entity type");
    // The switch must go in before the padding, which counts it. In the other order the related
    // node would be pushed from fifth to sixth place.
    if (!IsBooleanArgument(arguments.front()))
      arguments.insert(arguments.begin(), Variant(false));
    PadQueryArguments(arguments, 5, "related");
  } else if (pa::equalsIgnoreCase(methodName, "Related") ||
             pa::equalsIgnoreCase(methodName, "HasRelated") ||
             pa::equalsIgnoreCase(methodName, "CountRelated")) {
    if (arguments.empty())
      throw pa::KsError(pa::err::InvalidCall, "Strandel.QDL",
                        "A " + std::string(methodName) + " description needs at least a selector");
    PadQueryArguments(arguments, 3, "object");
  }
}

// The caller's list is changed in place, and the limit applies to the changed list: nine Object
// arguments without a switch become ten, so no call is made.
Variant CallQueryMethod(const DispatchPtr& query, const std::string& methodName,
                        std::vector<Variant>& arguments) {
  NormalizeQueryArguments(methodName, arguments);
  // More than nine arguments make no call: the node is an empty reference, which the method
  // that receives it refuses.
  if (arguments.size() > 9)
    return Variant(DispatchPtr());
  Variant node = pa::callMethod(query, methodName, std::span<Variant>(arguments));
  // The result becomes an argument of the enclosing description or the root given to AddObject, so
  // a plain value or empty reference is refused here.
  if (!node.isObject() || !node.object())
    throw pa::KsError(pa::err::TypeMismatch, "Strandel.QDL",
                      methodName + " did not give a description element");
  return node;
}

// Recurses once per nested list, so inner nodes are built before the node that holds them.
Variant BuildQueryNode(const DispatchPtr& query, const Variant& components,
                       std::string_view defaultName) {
  std::string methodName;
  std::vector<Variant> arguments;
  if (!components.isArray())
    throw pa::KsError(pa::err::TypeMismatch, "Strandel.QDL",
                      "The components of a query description are not a list");
  for (const Variant& element : components.array()) {
    // An empty method name marks the first element; this works because the defaults passed in are
    // not empty.
    if (methodName.empty()) {
      // A nested list cannot name the method, and is no value a method takes in first place.
      if (isDescription(element))
        throw pa::KsError(pa::err::InvalidCall, "Strandel.QDL",
                          "A query description starts with a keyword or a value, not a list");
      if (!QueryMethodName(methodName, element, defaultName))
        arguments.push_back(element);
    } else if (!isDescription(element)) {
      arguments.push_back(element);
    } else {
      // The default alternates with depth: in ("obj", "RULE", ("R_PRODUCE", ("RULE"))) the inner
      // lists are read as Related, then Object.
      std::string_view nested = pa::equalsIgnoreCase(methodName, "Object") ? "Related" : "Object";
      arguments.push_back(
          BuildQueryNode(query, pa::getProperty(element.object(), "Components"), nested));
    }
  }
  // Reached with an empty list. The default method is then called without arguments, which
  // NormalizeQueryArguments refuses for both Object and Related.
  if (methodName.empty())
    methodName = defaultName;
  return CallQueryMethod(query, methodName, arguments);
}

DispatchPtr Executor::BuildQDL(const std::string& folderName, const Variant& description) {
  std::string scope = folderName.empty() ? std::string() : FolderScope(folderName);
  DispatchPtr query = pa::callMethod(Repository(), "NewQuery").toObject();
  // Clearing comes before the building, since the description methods are called on this same
  // query object.
  pa::callMethod(query, "Clear");
  if (!isDescription(description))
    throw pa::KsError(pa::err::TypeMismatch, "Strandel.QDL",
                      "A query description is a list such as (\"obj\", \"CL\", \"Name\")");
  Variant root =
      BuildQueryNode(query, pa::getProperty(description.object(), "Components"), "Object");
  pa::callMethod(query, "AddObject", {root});
  // The root must be added before this call; the caller receives a query that has already been
  // executed.
  pa::callMethod(query, "Execute", {Variant(scope)});
  return query;
}

} // namespace strandel::commands

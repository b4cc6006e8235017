// Object selection: the status words and the conditions they stand for, and the executor members
// that build object-ID collections (Collect, Merge, SelectObjects). Conditions go to the
// repository as text, which parses them into parameterised SQL; nothing here pastes them into SQL.
#include "strandel/commands/Executor.h"
#include "strandel/commands/TextTrim.h"

#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "strandel/workspace/ServiceHelpers.h"
#include "suite/services/FileServices.h"
#include "suite/services/StringUtility.h"

#include <charconv>

namespace strandel::commands {

using namespace platform::automation;
using suite::services::StringUtility;

namespace {

using detail::trimBlanks;

bool isOneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (equalsIgnoreCase(word, w))
      return true;
  return false;
}

bool isAnyWord(std::string_view w) {
  return isOneOf(w, {"*", "A", "All"});
}
bool isUnverifiedWord(std::string_view w) {
  return isOneOf(w, {"!", "U", "Unverified"});
}

// The status number of one of the eleven words; -2 for any other text.
int32_t wordNumber(std::string_view w) {
  if (isAnyWord(w))
    return status::Any;
  if (w.empty() || isUnverifiedWord(w))
    return status::Unverified;
  if (isOneOf(w, {"S", "Successful"}))
    return status::Successful;
  if (isOneOf(w, {"E", "Error"}))
    return status::Error;
  if (isOneOf(w, {"R", "Relaxed"}))
    return status::Relaxed;
  return -2;
}

} // namespace

bool BracketsBalanced(std::string_view condition) {
  int depth = 0;
  char quote = 0;
  for (char c : condition) {
    if (quote) {
      if (c == quote)
        quote = 0; // a doubled quote closes and opens again
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth < 0) {
      return false;
    }
  }
  return depth == 0 && quote == 0;
}

void SelectionNote(std::string_view entity, std::string_view reason) {
  host::LogNote("*Error* No " + std::string(entity) +
                " objects are selected: " + std::string(reason));
}

int32_t StatusNumber(std::string_view word) {
  int32_t n = wordNumber(trimBlanks(word));
  return n == -2 ? status::Unverified : n;
}

std::string StatusCondition(std::string_view word) {
  int32_t n = wordNumber(word);
  if (n == -2)
    return std::string(word);
  if (n == status::Any || word.empty())
    return "";
  if (n == status::Unverified)
    return "(ParseStatus = 0 or ParseStatus = null)";
  return "ParseStatus = " + std::to_string(n);
}

std::string CollectCondition(std::string_view word) {
  int32_t n = wordNumber(word);
  if (n == -2)
    return std::string(word);
  if (n == status::Any || word.empty())
    return "";
  return "ParseStatus = " + std::to_string(n);
}

bool StatusValueMatches(const Variant& parseStatus, int32_t number) {
  if (number == status::Any)
    return true;
  if (parseStatus.isNull() || parseStatus.isOmitted())
    return number == 0;
  if (parseStatus.isNumeric() && !parseStatus.isString()) {
    double v = parseStatus.toDouble();
    return v == static_cast<double>(number);
  }
  // A text: "0" in front, so that "" reads as 0; anything but a whole number matches nothing.
  std::string text = "0" + trimBlanks(parseStatus.toText());
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    return false;
  return value == number;
}

std::vector<std::string> Executor::CollectIds(const DispatchPtr& cursor) {
  std::vector<std::string> ids;
  while (!getProperty(cursor, "EOF").toBool()) {
    ids.push_back(getProperty(getProperty(cursor, "Current").toObject(), "Id").toText());
    callMethod(cursor, "MoveNext");
  }
  return ids;
}

bool Executor::MatchesStatus(const DispatchPtr& object, int32_t number) {
  if (number == status::Any)
    return true;
  return StatusValueMatches(callMethod(object, "Value", {Variant("ParseStatus")}), number);
}

std::shared_ptr<Collection> Executor::Collect(const std::string& entity, const std::string& cond) {
  EchoScriptLine();
  auto collection = Collection::make();
  if (!cond.empty() && cond.front() == '@') {
    // A list file: lines that name no object, and a missing file, give fewer IDs and no message.
    try {
      DispatchPtr repository = Repository();
      for (const std::string& line : suite::services::FileServices::ReadLines(cond.substr(1))) {
        try {
          std::string type = entity, name = line;
          if (entity == "*") {
            std::string rest;
            StringUtility::SplitFirst(trimBlanks(line), " ", type, rest);
            name = rest;
          }
          DispatchPtr object = callMethod(repository, "FindObject",
                                          {Variant(type), Variant(trimBlanks(name)), Variant(0)})
                                   .toObject();
          std::string id = getProperty(object, "Id").toText();
          collection->addUnique(Variant(id), id);
        } catch (const std::exception&) {
          // an object that cannot be found is left out
        }
      }
    } catch (const std::exception&) {
      // no repository or no list file: nothing is collected
    }
    return collection;
  }
  auto selectWithStatus = [&](const std::string& type) {
    std::string condition = CollectCondition(cond);
    DispatchPtr repository = Repository();
    DispatchPtr cursor =
        condition.empty()
            ? callMethod(repository, "Objects", {Variant(type), Variant(""), Variant("")})
                  .toObject()
            : callMethod(repository, "ObjectsWhere",
                         {Variant(type), Variant(condition), Variant("")})
                  .toObject();
    strandel::workspace::AppendRecords(*collection, cursor);
  };
  if (equalsIgnoreCase(entity, "*")) {
    for (const std::string& type : VerifiableTypes())
      selectWithStatus(type);
  } else {
    selectWithStatus(entity);
  }
  return collection;
}

std::shared_ptr<Collection> Executor::Merge(std::shared_ptr<Collection>& dst, const Variant& src) {
  if (!dst)
    dst = Collection::make();
  DispatchPtr object = src.isObject() ? src.toObject() : nullptr;
  if (object && equalsIgnoreCase(object->typeName(), "Collection")) {
    auto source = std::dynamic_pointer_cast<Collection>(object);
    if (source) {
      strandel::workspace::AppendCollection(*dst, *source);
      return dst;
    }
  }
  if (object && equalsIgnoreCase(object->typeName(), "tsnQuery")) {
    strandel::workspace::AppendRecords(*dst, object);
    return dst;
  }
  throw KsError(err::RepositoryInit, "Executer.Merge", "Incorrect type of the second argument");
}

void Executor::SelectObjects(std::shared_ptr<Collection>& collection, const std::string& entity,
                             const std::string& condition, const std::string& projectId) {
  std::string cond = StatusCondition(condition);
  if (!collection)
    collection = Collection::make();
  if (entity == "*") {
    for (const std::string& type : VerifiableTypes())
      SelectObjects(collection, type, cond, "");
    return;
  }
  DispatchPtr repository = Repository(); // without one there is nothing to select from
  // A condition the repository rejects gives an empty selection, as does an unknown type; the
  // note tells why, so that a mistyped condition does not pass for an empty one.
  try {
    DispatchPtr cursor =
        cond.empty()
            ? callMethod(repository, "Objects", {Variant(entity), Variant(projectId), Variant("")})
                  .toObject()
            : callMethod(repository, "ObjectsWhere",
                         {Variant(entity), Variant(cond), Variant(projectId)})
                  .toObject();
    if (!cursor)
      return;
    while (!getProperty(cursor, "EOF").toBool()) {
      try {
        DispatchPtr object = getProperty(cursor, "Current").toObject();
        DispatchPtr type = getProperty(object, "EntityType").toObject();
        std::string main = getProperty(type, "MainAttributeName").toText();
        Variant value = callMethod(object, "Value", {Variant(main)});
        if (!value.isNull() && !value.toText().empty()) {
          std::string id = getProperty(object, "Id").toText();
          collection->addUnique(Variant(id), id);
        }
      } catch (const std::exception&) {
        // an object whose main attribute cannot be read is not selected
      }
      callMethod(cursor, "MoveNext");
    }
  } catch (const std::exception& e) {
    auto* ks = dynamic_cast<const KsError*>(&e);
    SelectionNote(entity, ks ? ks->description() : std::string(e.what()));
  }
}

} // namespace strandel::commands

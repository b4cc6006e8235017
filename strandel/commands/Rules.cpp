// The business rules commands: ValidateRules and ExportRules through the rule caller component,
// ImportRules of ERD files through the ERD importer after preparing each document for its action.
#include "strandel/commands/Rules.h"
#include "strandel/commands/Executor.h"
#include "strandel/commands/StepHelpers.h"
#include "strandel/commands/TextTrim.h"

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/KsError.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "suite/components/erd/ErdImporter.h"
#include "suite/services/FileServices.h"
#include "suite/services/StringUtility.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace strandel::commands {

using namespace platform::automation;
using suite::services::FileServices;
using suite::services::StringUtility;
namespace host = strandel::host;

namespace {

constexpr const char* kRuleCaller = "Glemvar.Caller";
constexpr const char* kSource = "Executor.ImportRules";

// The process-wide state of one ImportRules command: the stamp prefix and counter, and the code
// of the R_PRODUCE relation kind.
struct ProduceState {
  std::string prefix;
  // The last number given out. It is 0 after a restart, so the first renamed object gets a stamp
  // ending in ".1".
  int64_t counter = 0;
  int32_t produceCode = 0;
};
ProduceState& produceState() {
  static ProduceState state;
  return state;
}

std::string errorText(const std::exception& e) {
  if (auto* ks = dynamic_cast<const KsError*>(&e))
    return ks->description();
  return e.what();
}

pugi::xml_node objectsOf(pugi::xml_document& document) {
  return document.child("ERD").child("Repository").child("Objects");
}

// Entity tells a reference from an object's own element, whose type is its tag. Without Entity the
// answer is no; a missing Name reads as an empty text and so matches only an empty name.
bool isReference(const pugi::xml_node& n, const std::string& type, const std::string& name) {
  pugi::xml_attribute entity = n.attribute("Entity");
  return entity && type == entity.value() && name == n.attribute("Name").value();
}

// The elements below the node (not the node itself) that refer to the type and name, in
// document order; a matching element's own children are not searched, as removing it removes
// them.
void collectReferences(const pugi::xml_node& below, const std::string& type,
                       const std::string& name, std::vector<pugi::xml_node>& out) {
  // Walked without recursion: a file may nest elements as deep as it likes.
  pugi::xml_node n = below.first_child();
  // Each turn goes to the first child, or else to the next sibling, climbing as far as needed to
  // find one. The walk ends when the climb arrives back at the start node, so siblings of that
  // node are not visited.
  while (n) {
    bool descend = false;
    if (n.type() == pugi::node_element) {
      // A match is not entered, so no collected node lies inside another and a caller can remove
      // them one after another.
      if (isReference(n, type, name))
        out.push_back(n);
      else
        descend = bool(n.first_child());
    }
    if (descend) {
      n = n.first_child();
      continue;
    }
    while (n && n != below && !n.next_sibling())
      n = n.parent();
    if (!n || n == below)
      break;
    n = n.next_sibling();
  }
}

// Returns a list of handles, not a live range, so callers can change the document while they go
// through it. A document without ERD, Repository or Objects gives an empty list.
std::vector<pugi::xml_node> objectElements(pugi::xml_document& document, const std::string& type) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node n : objectsOf(document).children(type.c_str()))
    out.push_back(n);
  return out;
}

// Returns the first match or a null node, which tests as false; callers use that to see that an
// object has already been taken out.
pugi::xml_node findObjectElement(pugi::xml_document& document, const std::string& type,
                                 const std::string& name) {
  for (pugi::xml_node n : objectsOf(document).children(type.c_str()))
    if (name == n.attribute("Name").value())
      return n;
  return {};
}

enum class Action { Creating, Replacing, Updating, Unknown };

// Takes a full word, a sign or a letter, whatever the case: "updating", "!" and "u" all mean
// Updating. The whole word must match, so "Update" is Unknown, and so is an empty action.
Action actionOf(const std::string& word) {
  for (const char* w : {"Creating", "+", "C", "Originating"})
    if (equalsIgnoreCase(word, w))
      return Action::Creating;
  for (const char* w : {"Replacing", "*", "R"})
    if (equalsIgnoreCase(word, w))
      return Action::Replacing;
  for (const char* w : {"Updating", "!", "U"})
    if (equalsIgnoreCase(word, w))
      return Action::Updating;
  return Action::Unknown;
}

// The relation side of the entity type named by the side name; raises when the type has none.
DispatchPtr relationSide(const DispatchPtr& model, const std::string& type,
                         const std::string& sideName) {
  auto entityTypes =
      std::dynamic_pointer_cast<Collection>(getProperty(model, "EntityTypes").toObject());
  if (!entityTypes || !entityTypes->hasKey(type))
    throw KsError(err::InvalidCall, kSource, "'" + type + "' is no entity type");
  DispatchPtr entityType = entityTypes->item(type).toObject();
  auto sides = std::dynamic_pointer_cast<Collection>(
      getProperty(entityType, "RelationSides").toObject());
  if (!sides || !sides->hasKey(sideName))
    throw KsError(err::InvalidCall, kSource,
                  "'" + sideName + "' is no relation side of " + type);
  return sides->item(sideName).toObject();
}

// Index tells the direction: DropRule asks for 0 on the sides of a rule, for what the rule
// produces, and for 1 on the sides of other objects, for those that produce the rule.
bool isProduceSide(const DispatchPtr& side, int32_t produceCode, int32_t index) {
  DispatchPtr definition = getProperty(side, "Definition").toObject();
  return getProperty(definition, "Kind").toInt32() == produceCode &&
         getProperty(side, "Index").toInt32() == index;
}

// Line number (from 1) of a byte offset of the text.
int64_t lineOf(const std::string& text, ptrdiff_t offset) {
  int64_t line = 1;
  for (ptrdiff_t i = 0; i < offset && i < static_cast<ptrdiff_t>(text.size()); ++i)
    if (text[i] == '\n')
      ++line;
  return line;
}

} // namespace

namespace rules {

// With restart it sets a new prefix from the current date and returns number 0; otherwise it
// returns the next number. The counter runs on through all files of a command, so two files never
// receive the same stamp.
std::string ProduceStamp(bool restart) {
  ProduceState& s = produceState();
  if (restart) {
    s.prefix = "n" + StringUtility::DateStamp(nowDate());
    s.counter = 0;
  } else {
    ++s.counter;
  }
  return s.prefix + "." + std::to_string(s.counter);
}

// Gives each object of the type a new stamp and carries it to the references that used the old
// name, so links inside the document still hold. A file with two RULE objects and one RULEIO,
// imported first, gets the numbers 1 and 2, then 3.
void RenameErdObjects(pugi::xml_document& document, const std::string& type) {
  pugi::xml_node repository = document.child("ERD").child("Repository");
  for (pugi::xml_node object : objectElements(document, type)) {
    // A copy, because set_value below replaces the attribute's text while the old name is still
    // needed to find the references.
    std::string oldName = object.attribute("Name").value();
    std::string stamp = ProduceStamp(false);
    if (!object.attribute("Name"))
      object.append_attribute("Name");
    object.attribute("Name").set_value(stamp.c_str());
    std::vector<pugi::xml_node> references;
    // The search starts at Repository, one level above Objects, so references held outside the
    // object list are renamed too.
    collectReferences(repository, type, oldName, references);
    for (pugi::xml_node ref : references)
      ref.attribute("Name").set_value(stamp.c_str());
  }
}

void RenameRuleObjects(pugi::xml_document& document) {
  // References to objects of other types keep their names, so the renamed rules still point to the
  // same objects.
  for (const char* type : {"RULE", "RULEIO", "RULELOG", "RULECOND", "RULESETCALL"})
    RenameErdObjects(document, type);
}

// Removes the object's own elements and then what refers to it, so nothing left under Objects
// points to a missing object. An object that held such a reference stays and loses only that
// element. A name that is not found changes nothing.
void RemoveErdObject(pugi::xml_document& document, const std::string& type,
                     const std::string& name) {
  pugi::xml_node objects = objectsOf(document);
  // Every list is taken whole before a node of it is removed.
  std::vector<pugi::xml_node> doomed;
  for (pugi::xml_node n : objects.children(type.c_str()))
    if (name == n.attribute("Name").value())
      doomed.push_back(n);
  for (pugi::xml_node n : doomed)
    n.parent().remove_child(n);
  // The handles are dead once their nodes are removed, so the list is emptied before it is used
  // again. The search also runs only now, so it cannot return nodes that went with the object.
  doomed.clear();
  collectReferences(objects, type, name, doomed);
  for (pugi::xml_node n : doomed)
    n.parent().remove_child(n);
}

namespace {
void removeElementObject(pugi::xml_document& document, const pugi::xml_node& element) {
  pugi::xml_attribute entity = element.attribute("Entity");
  std::string type = entity ? entity.value() : element.name();
  RemoveErdObject(document, type, element.attribute("Name").value());
}

// Type and name as copied text. Unlike a node handle, a key stays usable after other removals have
// deleted the element it was read from.
struct Key {
  std::string type, name;
};
// Works for both kinds of element: a reference names its type in Entity, an object's own element
// by its tag. An element <X Entity="RULEIO" Name="A"> gives RULEIO and A.
Key keyOf(const pugi::xml_node& element) {
  pugi::xml_attribute entity = element.attribute("Entity");
  return {entity ? entity.value() : element.name(), element.attribute("Name").value()};
}
} // namespace

// Takes a rule out of the document together with what it produces, the objects that produce it and
// its documents. The rule goes last because the steps before it read its children and the
// references to it. Each step collects keys first and removes afterwards, since removal would
// break the walk.
void DropRule(const DispatchPtr& model, pugi::xml_document& document, const std::string& ruleName,
              int32_t produceCode) {
  // 1-2: the objects the rule produces.
  std::vector<Key> produced;
  // Every element child of the rule must bear the name of a relation side of RULE; relationSide
  // raises for any other, and that ends the import.
  if (pugi::xml_node rule = findObjectElement(document, "RULE", ruleName))
    for (pugi::xml_node child : rule.children())
      if (child.type() == pugi::node_element &&
          isProduceSide(relationSide(model, "RULE", child.name()), produceCode, 0))
        produced.push_back(keyOf(child));
  for (const Key& k : produced)
    RemoveErdObject(document, k.type, k.name);
  // 3: the objects that hold a producing reference to the rule.
  std::vector<pugi::xml_node> references;
  collectReferences(objectsOf(document), "RULE", ruleName, references);
  std::vector<Key> producers;
  // The parent of a reference is the object that holds it, so the side is looked up under the
  // parent's type, and it is the parent that is removed.
  for (pugi::xml_node ref : references)
    if (isProduceSide(relationSide(model, ref.parent().name(), ref.name()), produceCode, 1))
      producers.push_back(keyOf(ref.parent()));
  for (const Key& k : producers)
    RemoveErdObject(document, k.type, k.name);
  // 4: its documents.
  std::vector<Key> documents;
  // The rule is looked up again because the removals above may have deleted it or some of its
  // children. If it is gone, the loop has nothing to do.
  if (pugi::xml_node rule = findObjectElement(document, "RULE", ruleName))
    for (pugi::xml_node child : rule.children())
      if (std::string_view(child.attribute("Entity").value()) == "DOCUMENT")
        documents.push_back(keyOf(child));
  for (const Key& k : documents)
    RemoveErdObject(document, k.type, k.name);
  // 5: the rule.
  RemoveErdObject(document, "RULE", ruleName);
}

// Prepares an Updating import: a rule that the repository changed at or after the file's Validated
// time is dropped from the document, so the repository's copy stands. Rules that are older there,
// or not there at all, stay in the document.
void DropNewerRules(const DispatchPtr& repository, pugi::xml_document& document,
                    int32_t produceCode) {
  DispatchPtr model = getProperty(repository, "Model").toObject();
  std::vector<std::string> names;
  // Names are kept instead of nodes, because dropping one rule can delete the element of another
  // that is still to come.
  for (pugi::xml_node rule : objectElements(document, "RULE"))
    names.push_back(rule.attribute("Name").value());
  for (const std::string& name : names) {
    pugi::xml_node rule = findObjectElement(document, "RULE", name);
    if (!rule)
      continue; // taken out with an earlier rule
    // A rule that is new to the repository has nothing to be compared with, so it is kept, even
    // without a Validated attribute.
    if (!callMethod(repository, "ObjectExists", {Variant("RULE"), Variant(name)}).toBool())
      continue;
    DispatchPtr object =
        callMethod(repository, "FindObject", {Variant("RULE"), Variant(name), Variant(0)})
            .toObject();
    pugi::xml_attribute validatedText = rule.attribute("Validated");
    if (!validatedText)
      throw KsError(err::InvalidCall, kSource,
                    "The rule '" + name + "' has no Validated attribute");
    double validated = StringUtility::TextToDate(validatedText.value());
    Variant modified = callMethod(object, "Value", {Variant("Modified")});
    // Equal times count as newer. With Validated at 10:00, a Modified of 10:00 or 11:00 drops the
    // rule and 09:00 keeps it; a null Modified keeps it as well.
    if (!modified.isNull() && modified.toDate() >= validated)
      DropRule(model, document, name, produceCode);
  }
}

} // namespace rules

// Errors are logged and not passed on, so one project that fails does not end the walk over all
// projects in ValidateBusinessRules.
void Executor::ValidateProjectRules(const std::string& projectId) {
  try {
    DispatchPtr caller = ComponentRegistry::instance().create(kRuleCaller);
    std::vector<Variant> args{Variant(Ws().Handle()), Variant(projectId), Variant("")};
    callMethod(caller, "BatchRuleValidation", std::span<Variant>(args));
    // The component writes its message into the third argument, which is why the arguments are a
    // named vector that can be read after the call.
    std::string message = args[2].toText();
    if (!message.empty())
      host::LogLine(message);
  } catch (const std::exception& e) {
    host::LogLine("ERROR: " + errorText(e));
  }
}

// An empty text validates the current project, a name switches to that project first and leaves it
// current, and "*" goes through all FOLDER objects, passing each id without switching.
void Executor::ValidateBusinessRules(const std::string& rest) {
  auto& ws = Ws();
  if (rest != "*") {
    if (!rest.empty()) {
      std::string name = rest;
      ws.ChangeProject(name);
    }
    ValidateProjectRules(ws.ProjectID());
    return;
  }
  DispatchPtr repository = Repository();
  DispatchPtr cursor = detail::objectOrNull(
      callMethod(repository, "Objects", {Variant("FOLDER"), Variant(""), Variant("")}));
  if (!cursor)
    return;
  // Validation writes: the loop walks the ids read first.
  for (const std::string& id : CollectIds(cursor)) {
    DispatchPtr folder = callMethod(repository, "ObjectFromId", {Variant(id)}).toObject();
    host::LogLine("Project " + callMethod(folder, "Value", {Variant("Name")}).toText());
    ValidateProjectRules(id);
    // A stop seen inside the validation was logged as its error; it ends the walk.
    if (host::Globals().StopRequested)
      break;
  }
}

// Unlike validation, this catches nothing: an error raised by the component reaches the caller. A
// failure that the component returns as a code is stored in the workspace and logged with its text
// and message.
void Executor::ExportBusinessRules(const std::string& fileName) {
  auto& ws = Ws();
  DispatchPtr caller = ComponentRegistry::instance().create(kRuleCaller);
  std::vector<Variant> args{Variant(ws.Handle()), Variant(fileName), Variant("")};
  Variant result = callMethod(caller, "BatchRuleExport", std::span<Variant>(args));
  ws.SetReturnCode(result.toInt32());
  int32_t code = ws.ReturnCode();
  if (code == 0)
    host::LogLine(fileName + " has been prepared");
  else
    host::LogLine(fileName + " (" + ws.TranslateReturnCode() + ") " + args[2].toText());
}

// Loads one file, changes the document as the action asks and imports it. A file that does not
// parse is counted as -1 and the next one goes on, while an exception leaves here and ends the
// whole command.
void Executor::ImportRuleFile(const DispatchPtr& self, const std::string& path,
                              std::string& action, host::Counter& counter) {
  // 1: the document.
  std::string text;
  {
    // Binary mode keeps the bytes as they are on disk, and the text is kept beside the document
    // because lineOf needs it to turn the parser's offset into a line.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
  }
  pugi::xml_document document;
  pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
  if (!parsed) {
    host::LogLine("Unable to load file '" + path + "': " + parsed.description() +
                  " Line: " + std::to_string(lineOf(text, parsed.offset)));
    counter.Count(-1);
    return;
  }
  // 2: its preparation.
  switch (actionOf(action)) {
  case Action::Creating:
    rules::RenameRuleObjects(document);
    break;
  case Action::Replacing:
    break;
  case Action::Updating:
    rules::DropNewerRules(Repository(), document, produceState().produceCode);
    break;
  case Action::Unknown:
    host::LogLine("Unknown import action: '" + action + "'. Assume 'Replacing'.");
    // The action belongs to the caller, so the replacement holds for the files that follow and the
    // notice is logged once per command, not once per file. A command given only a pattern comes
    // this way too, with an empty action.
    action = "Replacing";
    break;
  }
  // 3: the import.
  static std::once_flag registered;
  // The importer must be registered before create can find it, and once per process is enough.
  std::call_once(registered,
                 [] { suite::components::RegisterErdImporter(ComponentRegistry::instance()); });
  auto importer = std::dynamic_pointer_cast<suite::components::ErdImporter>(
      ComponentRegistry::instance().create(suite::components::ErdImporter::ClassName));
  if (!importer)
    throw KsError(err::InvalidCall, kSource, "The ERD importer is not available");
  // Overwrite is on for every action. The actions differ only in what the preparation left in the
  // document: new names for Creating, fewer rules for Updating.
  importer->Overwrite = true;
  importer->SetWorkspace(Ws().Handle());
  importer->ImportDocument(document, self);
  int32_t code = importer->ReturnCode();
  counter.Count(code);
  // 4-5: the lines.
  host::LogLine(std::filesystem::path(path).filename().string());
  if (code < 0)
    host::LogLine("Failed. " + importer->Message());
}

// Sets up the shared state, splits the text into action and pattern, and imports the matching
// files one by one. Both the produce code and the stamp restart must come before the first file,
// since preparing a document depends on them.
void Executor::ImportBusinessRules(const DispatchPtr& self, const std::string& rest) {
  // 1: the produce code; an error here reaches the dispatcher.
  DispatchPtr model = getProperty(Repository(), "Model").toObject();
  DispatchPtr kinds = getProperty(model, "RelationKinds").toObject();
  produceState().produceCode = callMethod(kinds, "Item", {Variant("R_PRODUCE")}).toInt32();
  // 2: the action and the file pattern.
  std::string action, pattern;
  StringUtility::SplitFirst(rest, " ", action, pattern);
  pattern = detail::trimBlanks(pattern);
  if (pattern.empty()) {
    pattern = action;
    action.clear();
  }
  // 3-4.
  rules::ProduceStamp(true);
  host::Counter counter;
  // 5: the files, by name.
  std::string path;
  try {
    std::string folder;
    // The listed names carry no folder, so it is cut from the pattern with its slash and put back
    // in front: "in/r*.xml" gives "in/". Without a slash the names are used as they are.
    size_t slash = pattern.find_last_of('/');
    if (slash != std::string::npos)
      folder = pattern.substr(0, slash + 1);
    // An empty pattern names no file (not every file of the current folder).
    std::vector<std::string> names;
    if (!pattern.empty())
      names = FileServices::ListEntries(pattern, FileServices::Files);
    for (const std::string& name : names) {
      std::error_code ec;
      // The error_code form does not throw, so a file that has vanished since the listing is
      // skipped like any other entry that is not a regular file.
      if (!std::filesystem::is_regular_file(folder + name, ec))
        continue; // a FIFO or a device is no ERD file
      path = folder + name;
      ImportRuleFile(self, path, action, counter);
    }
  } catch (const std::exception& e) {
    if (!path.empty())
      host::LogLine(path + " ...");
    host::LogLine("Fail to import: " + errorText(e));
    // Files imported before the error stay imported, the remaining ones are not tried, and the
    // summary is left out.
    return;
  }
  // 6: the summary.
  if (counter.IsZero()) {
    Notify("There is nothing to import");
  } else {
    Notify("Status of the Import step:");
    counter.Notify(*this, "");
  }
}

} // namespace strandel::commands

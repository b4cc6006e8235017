// Query files: finding and reading QDL files, expanding their bracketed expressions, and running
// their queries into output files.
#include "strandel/commands/QueryFiles.h"

#include "platform/automation/Home.h"
#include "platform/automation/KsError.h"
#include "platform/xml/Xml.h"
#include "strandel/commands/Executor.h"
#include "strandel/commands/QueryOutputs.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "suite/repository/ObjectRepository.h"
#include "suite/services/FileServices.h"

#include <cstdlib>
#include <filesystem>
#include <unordered_set>

namespace strandel::commands {

namespace pa = platform::automation;
namespace fs = std::filesystem;
namespace host = strandel::host;
using pa::KsError;
using pa::Variant;
using suite::services::FileServices;

namespace {

constexpr int32_t kNoSuchQuery = static_cast<int32_t>(0x80040204);
const char* kSource = "Strandel.QDL";

std::string errorText(const std::exception& e) {
  if (auto* ks = dynamic_cast<const KsError*>(&e))
    return ks->description();
  return e.what();
}

// The element after this one in document order within root, or null; files may nest deeply, so
// every walk here is a loop, not a recursion.
pugi::xml_node nextElement(pugi::xml_node node, const pugi::xml_node& root) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element)
      return child;
  for (; node && node != root; node = node.parent())
    for (pugi::xml_node sibling = node.next_sibling(); sibling; sibling = sibling.next_sibling())
      if (sibling.type() == pugi::node_element)
        return sibling;
  return {};
}

bool holdsBracket(std::string_view text) {
  return text.find('[') != std::string_view::npos;
}

// The elements of the subtree whose own text (attributes, text, comments) holds a "[", marked
// on every ancestor up to root: those are the elements whose XML text holds one.
std::unordered_set<const void*> elementsWithBracket(const pugi::xml_node& root) {
  std::unordered_set<const void*> marked;
  for (pugi::xml_node e = root; e; e = nextElement(e, root)) {
    bool own = false;
    for (pugi::xml_attribute a : e.attributes())
      own = own || holdsBracket(a.value());
    for (pugi::xml_node child : e.children())
      own = own || (child.type() != pugi::node_element && holdsBracket(child.value()));
    for (pugi::xml_node up = e; own && up; up = up == root ? pugi::xml_node() : up.parent())
      if (!marked.insert(up.internal_object()).second)
        break; // its ancestors are marked already
  }
  return marked;
}

} // namespace

std::string FindQDLFile(const std::string& fileName) {
  std::string extension;
  FileServices::SplitPath(fileName, nullptr, nullptr, &extension);
  std::string name = extension.empty() ? fileName + ".qdl" : fileName;
  if (FileServices::FileExists(name))
    return name;
  // The search folders only take a relative name: an absolute one names its file itself.
  if (!fs::path(name).is_absolute()) {
    if (const char* folder = std::getenv("StrandelQdl"); folder && *folder) {
      fs::path candidate = fs::path(folder) / name;
      if (FileServices::FileExists(candidate))
        return candidate.string();
    }
    fs::path candidate = pa::productHome() / "Scripts" / "GTV" / "QDL" / name;
    if (FileServices::FileExists(candidate))
      return candidate.string();
  }
  return name;
}

std::string QueryNameOf(const pugi::xml_node& query) {
  return query.attribute("name").value();
}

std::vector<pugi::xml_node> QueriesOf(const pugi::xml_document& doc) {
  std::vector<pugi::xml_node> queries;
  for (pugi::xml_node e = doc.document_element(); e; e = nextElement(e, doc))
    if (std::string_view(e.name()) == "query")
      queries.push_back(e);
  return queries;
}

pugi::xml_node ChooseQuery(const pugi::xml_document& doc, std::string_view queryName) {
  for (const pugi::xml_node& query : QueriesOf(doc))
    if (queryName.empty() || QueryNameOf(query) == queryName)
      return query;
  if (queryName.empty())
    throw KsError(kNoSuchQuery, kSource, "The QDL file holds no query");
  throw KsError(kNoSuchQuery, kSource,
                "The QDL file holds no query named '" + std::string(queryName) + "'");
}

std::string ScriptTextLiteral(std::string_view value) {
  std::string literal = "\"";
  for (char c : value) {
    literal += c;
    if (c == '"')
      literal += '"';
  }
  literal += '"';
  return literal;
}

void ExpandExpressions(pugi::xml_node element, const TextEvaluator& eval) {
  // An element is expanded when its XML text holds a "[": its attributes that hold a "]", in
  // order, then its child elements in order, which is document order. Expanding an element
  // changes only its own attributes, so which elements qualify is known before the first.
  std::unordered_set<const void*> marked = elementsWithBracket(element);
  for (pugi::xml_node e = element; e; e = nextElement(e, element)) {
    if (!marked.count(e.internal_object()))
      continue;
    for (pugi::xml_attribute a : e.attributes()) {
      std::string_view value = a.value();
      if (value.find(']') != std::string_view::npos)
        a.set_value(eval(ScriptTextLiteral(value)).c_str());
    }
  }
}

// ---- the executor's query-file members ----

bool Executor::RunQDLFile(const std::string& fileName, const std::string& queryName,
                          std::string outputName, const std::string& folderName, bool expand) {
  try {
    std::string path = FindQDLFile(fileName);
    pugi::xml_document doc;
    platform::xml::LoadResult loaded = platform::xml::loadFile(doc, path);
    if (!loaded) {
      host::LogLine("Unable to load xml-file '" + path + "':");
      host::LogNote(loaded.reason);
      if (loaded.line >= 1)
        host::LogNote("Line: " + std::to_string(loaded.line));
      return false;
    }
    if (outputName.empty())
      outputName = path + (queryName == "*" ? ".*.csv" : ".csv");
    if (queryName != "*") {
      pugi::xml_node query = ChooseQuery(doc, queryName);
      RunQDLQuery(query, QueryNameOf(query), outputName, folderName, expand);
      return true;
    }
    int number = 0;
    for (const pugi::xml_node& query : QueriesOf(doc)) {
      std::string output = outputName;
      std::string n = std::to_string(++number);
      for (size_t star; (star = output.find('*')) != std::string::npos;)
        output.replace(star, 1, n);
      RunQDLQuery(query, QueryNameOf(query), output, folderName, expand);
    }
    return true;
  } catch (const std::exception& e) {
    // A stop ends the job line where it was raised; the dispatcher knows what to do with it.
    if (auto* ks = dynamic_cast<const KsError*>(&e); ks && ks->number() == pa::err::StopRequest)
      throw;
    host::LogLine("*FAIL* " + errorText(e));
    return false;
  }
}

bool Executor::RunQDLQuery(const pugi::xml_node& queryElement, const std::string& queryName,
                           const std::string& outputName, const std::string& folderName,
                           bool expand) {
  auto repository = std::dynamic_pointer_cast<suite::repository::ObjectRepository>(Repository());
  if (!repository)
    throw KsError(pa::err::ObjectRequired, kSource, "The workspace has no repository");
  std::shared_ptr<suite::repository::tsnQuery> query = repository->newQuery();
  for (pugi::xml_node object : queryElement.children("object")) {
    if (expand)
      ExpandExpressions(object, [](const std::string& literal) { return EvalScriptText(literal); });
    query->addObject(object);
  }
  std::string scope = folderName.empty() ? Ws().ProjectID() : FolderScope(folderName);
  if (query->execute(scope) == 0) {
    host::LogLine("Nothing to fetch");
    query->clear();
    return false;
  }
  WriteQueryOutput(*query, outputName, queryName);
  host::LogLine(outputName + " has been prepared");
  query->clear();
  return true;
}

std::string Executor::FolderScope(const std::string& folderName) const {
  auto repository = std::dynamic_pointer_cast<suite::repository::ObjectRepository>(Repository());
  if (!repository)
    throw KsError(pa::err::ObjectRequired, kSource, "The workspace has no repository");
  return suite::repository::MakeObjectId("FOLDER", repository->folderNumericId(folderName));
}

std::string Executor::EvalScriptText(const std::string& literal) {
  pa::DispatchPtr engine = host::Globals().ScriptEngine;
  if (!engine)
    throw KsError(pa::err::ObjectRequired, kSource,
                  "No script engine is there to expand bracketed expressions");
  return pa::callMethod(engine, "Eval", {Variant(literal)}).toText();
}

} // namespace strandel::commands

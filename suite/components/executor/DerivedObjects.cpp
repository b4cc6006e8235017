// The verification stand-in's derived objects: scans of the source text and their repository
// objects and relations.
#include "suite/components/executor/DerivedObjects.h"

#include "analysis/engine/cl/ClNodes.h"
#include "analysis/engine/cl/ClSourceReader.h"
#include "analysis/engine/rpg/RpgSourceReader.h"
#include "suite/repository/ObjectRepository.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <regex>

namespace suite::components {

using namespace platform::automation;

namespace {

std::string upper(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void addOnce(std::vector<std::string>& list, std::string name) {
  name = upper(std::move(name));
  if (!name.empty() && std::find(list.begin(), list.end(), name) == list.end())
    list.push_back(std::move(name));
}

// The lines of a text, without their line ends.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos)
      break;
    start = end + 1;
  }
  return out;
}

void scanLines(std::string_view text, const std::regex& pattern, std::vector<std::string>& into,
               bool (*comment)(std::string_view)) {
  for (std::string_view line : lines(text)) {
    if (comment && comment(line))
      continue;
    std::string s(line);
    for (std::sregex_iterator it(s.begin(), s.end(), pattern), end; it != end; ++it)
      addOnce(into, (*it)[(*it).size() - 1].str());
  }
}

// A fixed-form COBOL comment or debugging line has '*', '/' or 'D' in column 7.
bool cobolComment(std::string_view line) {
  return line.size() > 6 && (line[6] == '*' || line[6] == '/');
}
bool jclComment(std::string_view line) {
  return line.substr(0, 3) == "//*";
}
bool sqlComment(std::string_view line) {
  size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line.substr(first, 2) == "--";
}
// An assembler comment line starts with '*'.
bool asmComment(std::string_view line) {
  return !line.empty() && line[0] == '*';
}

// The program a CL call expression names: a literal or a (qualified) name. A variable names
// nothing that can be read here.
std::string clTarget(krnl::CNode* expr) {
  using namespace krnl;
  if (auto* name = KindAs<CclName>(expr)) {
    std::string text = name->GetValue().str();
    size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
  }
  if (auto* constant = KindAs<CclConst>(expr)) {
    std::string text = constant->GetValue().str();
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
      text = text.substr(1, text.size() - 2);
    size_t slash = text.rfind('/');
    text = slash == std::string::npos ? text : text.substr(slash + 1);
    // Blanks pad a literal; a name with blanks inside is no program name.
    while (!text.empty() && text.back() == ' ')
      text.pop_back();
    return text.find_first_of(" '") == std::string::npos ? text : "";
  }
  // LIB/PGM: the library is the left side.
  if (auto* qualified = KindAs<CclBinExpr>(expr))
    return KindAs<CclName>(qualified->GetLeft()) ? clTarget(qualified->GetRight()) : "";
  return "";
}

void scanCl(std::string_view fileName, std::string_view text, std::vector<std::string>& calls) {
  std::unique_ptr<krnl::ClProgram> program;
  try {
    program = krnl::ClSourceReader::Read(text, krnl::String(fileName));
  } catch (const std::exception&) {
    return; // a program the reader does not understand derives no calls
  }
  for (krnl::CclCommand* command : program->GetCommands()) {
    krnl::CNode* target = nullptr;
    if (auto* call = krnl::KindAs<krnl::CclCALL>(command))
      target = call->GetPGM();
    else if (auto* transfer = krnl::KindAs<krnl::CclTFRCTL>(command))
      target = transfer->GetPGM();
    if (target)
      addOnce(calls, clTarget(target));
  }
}

// The program a literal names: its text up to the first blank, "" for anything else.
std::string rpgLiteral(krnl::CNode* expr) {
  auto* literal = krnl::RpgAs<krnl::CrpgConst>(expr);
  if (!literal)
    return "";
  std::string text = literal->GetValue().str();
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  size_t slash = text.rfind('/');
  text = slash == std::string::npos ? text : text.substr(slash + 1);
  return text.find_first_of(" '") == std::string::npos ? text : "";
}

// CALL 'X' and the CALLP of a prototype whose EXTPGM is a literal; CALLB binds a procedure.
void scanRpg(std::string_view fileName, std::string_view text, std::vector<std::string>& calls) {
  std::unique_ptr<krnl::RpgTree> tree;
  try {
    tree = krnl::RpgSourceReader::Read(text, krnl::String(fileName));
  } catch (const std::exception&) {
    return; // a program the reader does not understand derives no calls
  }
  for (krnl::CrpgStatement* statement : tree->GetStatements()) {
    auto* call = krnl::RpgAs<krnl::CrpgStmtCall>(statement);
    if (!call)
      continue;
    std::string op = upper(call->GetName().str());
    if (op == "CALL") {
      addOnce(calls, rpgLiteral(call->GetProcedure()));
    } else if (op == "CALLP") {
      // The target of a program prototype is its EXTPGM name (the prototype's own name when the
      // keyword names none); a procedure prototype calls no program.
      krnl::NodeRef* prototype = call->GetPrototype();
      auto* pr =
          prototype ? krnl::RpgAs<krnl::CrpgDeclareProcedureSpecifiers>(prototype->node) : nullptr;
      if (pr && pr->IsExtPgm())
        addOnce(calls, rpgLiteral(call->GetProcedure()));
    }
  }
}

constexpr auto kIcase = std::regex::ECMAScript | std::regex::icase;

using suite::repository::ObjectRepository;
using suite::repository::RepositoryObject;
using ObjectPtr = std::shared_ptr<RepositoryObject>;
using Partners = std::vector<RepositoryObject::PartnerId>;

// The object of that type and name, made when missing.
ObjectPtr findOrCreate(ObjectRepository& repository, const std::string& type,
                       const std::string& name) {
  ObjectPtr object = repository.findObjectOrNull(type, name);
  return object ? object : repository.createObject(name, type);
}

void clearRelations(RepositoryObject& object, const std::string& relation, int64_t keep = 0) {
  // The ids first: the statement is not walked while its rows change.
  for (const auto& partner : object.relatedIds(relation))
    if (partner.id != keep)
      object.removeRelation(relation, partner.id);
}

// A derived object stands in the projects of its source.
void joinProjects(RepositoryObject& object, const Partners& projects) {
  for (const auto& project : projects)
    object.addRelation("BelongsTo", project.id, project.type);
}

// Each name's object, made when missing, related to the object.
void relateAll(ObjectRepository& repository, RepositoryObject& object, const std::string& relation,
               const std::string& type, const std::vector<std::string>& names,
               const Partners& projects, const std::string& sid = "") {
  for (const std::string& name : names) {
    ObjectPtr other = findOrCreate(repository, type, name);
    if (!sid.empty()) {
      other->beginUpdate();
      other->setValue("Sid", Variant(sid));
      other->update();
    }
    joinProjects(*other, projects);
    object.addRelation(relation, other->numericId(), other->type().id);
  }
}

} // namespace

bool IsProgramSource(std::string_view type) {
  for (const char* t : {"CL", "RPG", "COBOL", "PLI", "NATURAL"})
    if (equalsIgnoreCase(type, t))
      return true;
  return false;
}

std::string ProgramName(std::string_view sourcePath) {
  std::string path(sourcePath);
  std::replace(path.begin(), path.end(), '\\', '/');
  return upper(std::filesystem::path(path).stem().string());
}

DerivedNames ScanSource(std::string_view type, std::string_view fileName, std::string_view text) {
  DerivedNames names;
  // The engine's readers keep state of the process: one source at a time is read through them,
  // whichever thread scans it.
  static std::mutex engine;
  if (equalsIgnoreCase(type, "CL")) {
    std::lock_guard lock(engine);
    scanCl(fileName, text, names.calls);
  } else if (equalsIgnoreCase(type, "RPG")) {
    std::lock_guard lock(engine);
    scanRpg(fileName, text, names.calls);
  } else if (equalsIgnoreCase(type, "COBOL") || equalsIgnoreCase(type, "PLI")) {
    static const std::regex call(R"re((?:^|[^A-Za-z0-9_-])CALL\s+(?:'([^'\s]+)'|"([^"\s]+)"))re",
                                 kIcase);
    for (std::string_view line : lines(text)) {
      if (equalsIgnoreCase(type, "COBOL") && cobolComment(line))
        continue;
      std::string s(line);
      for (std::sregex_iterator it(s.begin(), s.end(), call), end; it != end; ++it)
        addOnce(names.calls, (*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    }
  } else if (equalsIgnoreCase(type, "JCL")) {
    static const std::regex exec(R"(\bEXEC\s+PGM=([A-Za-z0-9$#@]+))", kIcase);
    scanLines(text, exec, names.runs, jclComment);
  } else if (equalsIgnoreCase(type, "DDL")) {
    // A name may be qualified (the table's name is the last part) and quoted.
    static const std::regex table(
        R"re(\bCREATE\s+TABLE\s+(?:[A-Za-z0-9_$#@"]+\.)?"?([A-Za-z0-9_$#@]+))re", kIcase);
    static const std::regex references(
        R"re(\bREFERENCES\s+(?:[A-Za-z0-9_$#@"]+\.)?"?([A-Za-z0-9_$#@]+))re", kIcase);
    scanLines(text, table, names.tables, sqlComment);
    scanLines(text, references, names.references, sqlComment);
  } else if (equalsIgnoreCase(type, "BMS")) {
    static const std::regex map(R"(^([A-Za-z0-9$#@]+)\s+DFHMDI\b)", kIcase);
    scanLines(text, map, names.maps, asmComment);
  }
  return names;
}

void DeriveObjects(const DispatchPtr& repositoryObject, const DispatchPtr& sourceObject,
                   const std::string& type, const std::string& sourcePath, std::string_view text,
                   const DerivedNames* scanned) {
  if (!IsProgramSource(type) && !equalsIgnoreCase(type, "JCL") && !equalsIgnoreCase(type, "DDL") &&
      !equalsIgnoreCase(type, "BMS"))
    return;
  auto repositoryPtr = std::dynamic_pointer_cast<ObjectRepository>(repositoryObject);
  auto sourcePtr = std::dynamic_pointer_cast<RepositoryObject>(sourceObject);
  if (!repositoryPtr || !sourcePtr)
    throw KsError(err::InvalidCall, "Verification",
                  "Derived objects are written only into a repository of this system");
  ObjectRepository& repository = *repositoryPtr;
  RepositoryObject& source = *sourcePtr;
  std::string sid = source.idText();
  Partners projects = source.relatedIds("BelongsTo");
  DerivedNames names =
      scanned ? *scanned
              : ScanSource(type, std::filesystem::path(sourcePath).filename().string(), text);
  if (IsProgramSource(type)) {
    std::string name = ProgramName(sourcePath);
    if (name.empty())
      return;
    // The program was read with its source: it counts as verified as the source does. A program
    // made now has no relations yet and takes its values as it is made.
    ObjectPtr program = repository.findObjectOrNull("PROGRAM", name);
    clearRelations(source, "Produces", program ? program->numericId() : 0);
    if (program) {
      clearRelations(*program, "Calls");
      program->beginUpdate();
      program->setValue("Language", Variant(upper(type)));
      program->setValue("Sid", Variant(sid));
      program->setValue("ParseStatus", Variant(int32_t(1)));
      program->update();
    } else {
      program = repository.createObject(name, "PROGRAM",
                                        {{"Language", Variant(upper(type))},
                                         {"Sid", Variant(sid)},
                                         {"ParseStatus", Variant(int32_t(1))}});
    }
    joinProjects(*program, projects);
    source.addRelation("Produces", program->numericId(), program->type().id);
    relateAll(repository, *program, "Calls", "PROGRAM", names.calls, projects);
  } else if (equalsIgnoreCase(type, "JCL")) {
    clearRelations(source, "Runs");
    relateAll(repository, source, "Runs", "PROGRAM", names.runs, projects);
  } else if (equalsIgnoreCase(type, "DDL")) {
    clearRelations(source, "DefinesTable");
    clearRelations(source, "RefersTo");
    relateAll(repository, source, "DefinesTable", "TABLE", names.tables, projects, sid);
    relateAll(repository, source, "RefersTo", "TABLE", names.references, projects);
  } else if (equalsIgnoreCase(type, "BMS")) {
    clearRelations(source, "Produces");
    relateAll(repository, source, "Produces", "MAP", names.maps, projects, sid);
  }
}

} // namespace suite::components

/*
 * Answers requests for the constant values of variables and writes the answers back into the XML
 * options file that lists the requests. CalcValues is the way in: it opens the file and builds the
 * program model, ParseEntries turns the entry texts into pairs of a variable and an optional
 * declaration, and ComputeValues runs constant propagation once and fills the entry nodes. Pairs
 * and entry nodes are matched by position alone, so both lists must keep the same order. The file
 * is written at the very end, so an entry that fails to parse leaves it unchanged.
 */
#include "analysis/plinthar/RD/ValueOnDemand.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <list>
#include <system_error>

#include "analysis/engine/kernel/Assert.h"
#include "analysis/engine/kernel/Config.h"
#include "analysis/engine/kernel/DFAPool.h"
#include "analysis/engine/kernel/ErrorTable.h"
#include "analysis/engine/kernel/PrintCode.h"
#include "analysis/plinthar/DFA/TreeInfo.h"
#include "analysis/plinthar/ProgDFAInfo.h"

namespace plinthar {

using krnl::CNode;
using krnl::CrpgDeclare;
using krnl::CrpgVar;
using krnl::String;

namespace {

bool IsVar(const CNode* node) {
  return node && node->IsKindOf(krnl::CrpgNode::iFamily + 65);
}
bool IsDecl(const CNode* node) {
  return node && node->IsKindOf(krnl::CrpgNode::iFamily + 40);
}
CrpgDeclare* AsDecl(CNode* node) {
  return RpgCast<CrpgDeclare>(node, "node->IsKindOf( MrpgDeclare() )");
}
CrpgDeclare* DeclOf(CrpgVar* var) {
  krnl::NodeRef* ref = var->GetDeclaration();
  return ref && ref->node ? AsDecl(ref->node) : nullptr;
}

// Writes the document next to its file and renames it over the file, so that a failed write
// leaves the file as it was.
void SaveReplacing(KSXML::CXMLDocument& doc, const String& file) {
  std::filesystem::path target(file.str());
  std::filesystem::path temp = target;
  // The process id keeps two processes that save the same file from sharing a temporary file, and
  // staying in the target's folder keeps the rename within one folder.
  temp += ".tmp" + std::to_string(::getpid());
  std::error_code ec;
  if (!doc.Save(String(temp.string()))) {
    std::filesystem::remove(temp, ec);
    throw std::runtime_error("cannot write " + temp.string());
  }
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    throw std::runtime_error("cannot replace " + target.string());
  }
}

} // namespace

CRpgOnDemandOptions::CRpgOnDemandOptions(const String& path, CNode* program)
    : COnDemandOptions(path, false),
      m_program(std::make_unique<krnl::RpgProgram>(
          RpgCast<krnl::CrpgProgram>(program, "node->IsKindOf( MrpgProgram() )"))) {}

CRpgOnDemandOptions::~CRpgOnDemandOptions() = default;

// Drops the first byte, whatever it is, and reads the rest in base 36: "V1Z" gives 1 * 36 + 35 =
// 71. Texts under two bytes and texts that do not parse give 0.
long IdFromText(const String& text) {
  if (text.size() < 2)
    return 0;
  bool ok = false;
  long long id = text.ByteSubstr(1).toInt(36, &ok);
  return ok ? static_cast<long>(id) : 0;
}

// Climbs the parent references from inner until it meets outer or runs out. A null inner gives
// false at once, even for a null outer.
bool IsEnclosingDeclaration(CrpgDeclare* inner, CrpgDeclare* outer) {
  for (CrpgDeclare* d = inner; d;) {
    if (d == outer)
      return true;
    krnl::NodeRef* parent = d->GetParent();
    d = parent && parent->node ? AsDecl(parent->node) : nullptr;
  }
  return false;
}

bool CRpgOnDemandOptions::ParseEntries() {
  for (const String& text : m_entries) {
    size_t colon = text.str().find(':');
    // "V1Z:D20" asks for variable 71 within declaration 72. A text that starts with a colon is no
    // pair: it goes to the single-id branch, where the colon is the byte dropped.
    if (colon != std::string::npos && colon > 0) {
      CNode* var = tessagram::GetNodeByTGID(IdFromText(text.ByteSubstr(0, colon)));
      CNode* decl = tessagram::GetNodeByTGID(IdFromText(text.ByteSubstr(colon + 1)));
      if (!IsVar(var)) {
        krnl::ErrorTable.Error(var, kNotAVariable);
        return false;
      }
      if (!IsDecl(decl)) {
        krnl::ErrorTable.Error(decl, kNotAVariable);
        return false;
      }
      // A variable without a declaration has no enclosing one, so it is rejected here and reported
      // with an empty name.
      CrpgDeclare* own = DeclOf(static_cast<CrpgVar*>(var));
      if (!IsEnclosingDeclaration(own, static_cast<CrpgDeclare*>(decl))) {
        krnl::ErrorTable.Error(var, kNotEnclosing,
                               {static_cast<CrpgDeclare*>(decl)->GetName(),
                                own ? own->GetName() : String()});
        return false;
      }
      m_requests.emplace_back(var, decl);
      continue;
    }
    CNode* var = tessagram::GetNodeByTGID(IdFromText(text));
    if (!IsVar(var)) {
      krnl::ErrorTable.Error(var, kNotAVariable);
      return false;
    }
    m_requests.emplace_back(var, nullptr);
  }
  return true;
}

// An absolute fileName replaces the project folder, as operator/ of std::filesystem::path does.
String OptionsPath(const String& project, const String& fileName) {
  if (project.empty())
    return fileName;
  return String((std::filesystem::path(project.str()) / fileName.str()).string());
}

void ComputeValues(CRpgOnDemandOptions& options) {
  KSXML::CXMLDocument* doc = options.GetXMLDocument();
  std::vector<KSXML::CXMLNode>& nodes = options.GetEntryNodes();
  auto cursor = nodes.begin();
  {
    // The block ends the life of the factory, and then of this object, before the document is
    // saved.
    CfgFlagsCleared cleared;
    krnl::DFAPoolCreate();
    auto dfa = std::make_unique<ProgDFAInfo>();
    krnl::ProgCPInfo* cp = dfa->ExecCP(options.GetProgram()->getProgramNode());
    for (auto [varNode, declNode] : options.GetRequests()) {
      if (cursor == nodes.end()) {
        _KS_ASSERT("RD\\ValueOnDemand", 0, "it != xmlNodes->end()");
        break;
      }
      // The cursor moves before the type test below, so that a skipped request still uses up its
      // entry node and later requests stay aligned.
      KSXML::CXMLNode entry = *cursor++;
      auto* var = static_cast<CrpgVar*>(varNode);
      CrpgDeclare* decl = declNode ? static_cast<CrpgDeclare*>(declNode) : DeclOf(var);
      krnl::CType* type = decl ? decl->GetVarType().Get() : nullptr;
      // A skipped entry keeps the values element it already had.
      if (type && type->IsKindOf(krnl::CrpgNode::iFamily + 17))
        continue;
      CNode* statement = options.GetProgram()->GetVarStmtMap()[var];
      std::list<String> values;
      bool dead = false;
      // A variable that no statement holds has no value there.
      bool ok = statement && CollectDecisionValues(cp, statement, var, values, dead);
      // A second run's values replace the first's.
      while (pugi::xml_node old = entry.Raw().child("values"))
        entry.Raw().remove_child(old);
      KSXML::CXMLNode element = AddChild(doc, entry, "values");
      // When collecting fails the element is still written, with completed false and whatever
      // values were gathered.
      element.SetAttribute("completed", ok ? "true" : "false");
      std::unique_ptr<krnl::VarInfo> varInfo, declInfo;
      if (declNode) {
        varInfo.reset(krnl::GetVarInfo(var));
        declInfo.reset(krnl::GetVarInfo(declNode));
      }
      for (String v : values) {
        if (declNode) {
          long pos = (declInfo->second - varInfo->second) / 8;
          long len = (varInfo->first - declInfo->first) / 8;
          // Only a part that lies inside the value is cut out; else the value stands whole.
          if (pos >= 0 && len > 0)
            v = v.ByteSubstr(static_cast<size_t>(pos), static_cast<size_t>(len));
        }
        std::printf("%s\n", v.c_str());
        AddChild(doc, element, "item").SetAttribute("value", krnl::PrintCode(v));
      }
    }
  }
  // Flushed first, so that the printed values are out even if saving throws.
  std::fflush(stdout);
  SaveReplacing(*doc, options.GetFileName());
}

} // namespace plinthar

krnl::CNode* CalcValues(krnl::CNode* program, char* file_name) {
  plinthar::RunReported(program, [program, file_name] {
    if (!program || !program->IsKindOf(krnl::CrpgNode::iFamily + 3))
      return;
    krnl::String path = plinthar::OptionsPath(krnl::cfg.GetProjectPath(),
                                        krnl::String(file_name ? file_name : ""));
    std::unique_ptr<plinthar::CRpgOnDemandOptions> options;
    // An unreadable file is reported here with its path; other exceptions pass out of the lambda
    // to RunReported.
    try {
      options = std::make_unique<plinthar::CRpgOnDemandOptions>(path, program);
    } catch (const KSXML::CXMLError&) {
      krnl::ErrorTable.Error(nullptr, plinthar::kOptionsUnreadable, {path});
      return;
    }
    if (!options->IsUsable())
      return;
    if (!options->ParseEntries())
      return;
    std::printf("Value on demand analysis started..\n");
    plinthar::ComputeValues(*options);
  });
  return program;
}

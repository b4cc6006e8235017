// The initial values of RPG constant propagation.
//
// InitialValues seeds the entry of each live procedure: every declaration the entry sees starts
// from its INZ value or else its type's default (blanks, zeros, an empty varying field, *OFF,
// *NULL), a data structure without INZ from blanks (its numeric subfields from nothing known), a
// named constant from its value, and a parameter (*ENTRY PARM, DCL-PI) from nothing known. The
// mainline sees the program's declarations and its own; a subprocedure its own declarations and
// parameters (a STATIC one keeps what the last call left: nothing known). A value list that is
// empty means "no known initial value".
//
// RpgProgCPInfo::SetInitials matches the keys of such a map (node ids) to the def-use sites of a
// procedure and records, per site, whether it starts from initial values, per key whether its
// list holds any value, and for definition sites a lattice value per statement and variable.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "analysis/engine/dfa/DataFlow.h"
#include "analysis/engine/kernel/Storage.h"
#include "analysis/plinthar/DFA/TreeInfo.h"

namespace plinthar {

// Node id (GetUID) to the value nodes it may start with; a null list is no entry at all.
using ValueList = std::vector<CNode*>;
using InitialValueMap = std::map<unsigned, std::shared_ptr<ValueList>>;

class InitialValues {
public:
  // Seeds every procedure of the list (the program's live procedures).
  InitialValues(krnl::CrpgProgram* program, const std::vector<CNode*>& procedures);
  InitialValues(const InitialValues&) = delete;
  InitialValues& operator=(const InitialValues&) = delete;
  ~InitialValues();

  // The map of a procedure's entry, or null for a procedure that was not seeded.
  const InitialValueMap* Get(CNode* procedure) const;
  // The values of a declaration at a procedure's entry, or null when it has no entry there.
  const ValueList* Values(CNode* procedure, CNode* declaration) const;

private:
  void Seed(InitialValueMap& map, krnl::CrpgDeclare* decl, bool local, int structure);
  CNode* TypeDefault(krnl::CType* type);
  // A character literal of that many blanks (*BLANKS when the length is not known).
  CNode* Blanks(long length);
  // A character literal padded to the length of the character field it initialises.
  CNode* FitToField(CNode* value, krnl::CType* type);
  static constexpr long kMaxBlanks = 65535;
  // The value of an INZ keyword: null for one without a value, the unknown marker for INZ(*SYS)
  // and its kind, else the value node.
  CNode* InzValue(krnl::CrpgKeyword* inz);

  std::unique_ptr<krnl::Pool> m_pool; // the default values made
  std::unordered_map<CNode*, InitialValueMap> m_maps;
};

class RpgProgCPInfo : public krnl::ProgCPInfo {
public:
  RpgProgCPInfo(krnl::CommonDFA* dfa, int type) : ProgCPInfo(dfa, type), m_dfa(dfa) {}
  ~RpgProgCPInfo() override;

  // A procedure's entry starts from the seeded initial values, turned into constants by the
  // interpreter; a declaration without a known value starts as not a constant.
  bool EntryValue(CNode* proc, CNode* var, krnl::LatticeValue& value) override;
  // The seeds of the program's live procedures (made on first use).
  const InitialValues* GetInitialValues();

  // What SetInitials records for one procedure.
  struct InitialState {
    std::unordered_map<const krnl::DefUseSite*, bool> siteFlags;
    // Per statement, the definition sites with a lattice value, in step with their values.
    std::unordered_map<CNode*, std::vector<const krnl::DefUseSite*>> siteLists;
    std::unordered_map<CNode*, std::vector<std::unique_ptr<krnl::LatticeValue>>> latticeLists;
  };
  using NodeFlags = std::unordered_map<CNode*, bool>;

  // The kind of a site: 6 for a definition, 0 for a use.
  static int SiteKind(const krnl::DefUseSite* site) { return site->IsDef() ? 6 : 0; }

  void SetInitials(const std::list<krnl::DefUseSite*>& sites, InitialState& state,
                   const InitialValueMap& initials, NodeFlags& nodeFlags);

  // A parameter declaration that is the declaration of the site's variable.
  bool FindParamInitial(CNode* node, const krnl::DefUseSite* site);
  // A declaration whose outermost declaration is the site's variable.
  void FindDeclInitial(CNode* node, const krnl::DefUseSite* site, CNode** found);
  // A variable or array element reference that holds the site's variable, climbing through the
  // references that enclose it.
  void FindExprInitial(CNode* node, const krnl::DefUseSite* site, CNode** found);

private:
  void EnsureLattice(InitialState& state, const krnl::DefUseSite* site);

  krnl::CommonDFA* m_dfa;
  std::unique_ptr<InitialValues> m_initials;
};

} // namespace plinthar

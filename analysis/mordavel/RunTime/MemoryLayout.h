// The RPG memory layout: an RPG declaration laid out as a tree of layout nodes with sizes and
// offsets in bits. The outermost declaration that encloses a declaration is laid out once, with
// its subfields at the offsets that the tree gives them (so overlaid subfields share storage as
// the program declares) and its sizes from the tree (RPG's storage sizes); where the tree has none
// (a declaration made by an analysis), the sizes follow from the types and subfields follow one
// another.
//
// An array declaration is three nodes: the declaration's node, an array node (operation 5) with
// the element count, and the one element laid out under it, which becomes the declaration's node.
#pragma once

#include "analysis/engine/dfa/Runtime.h"

namespace rpg {

using krnl::CNode;
using krnl::CType;
using krnl::MemoryLayoutNode;
using krnl::String;

class MemoryLayout : public krnl::CmnMemoryLayout {
public:
  explicit MemoryLayout(krnl::DeclSeqMap* declSequences) : CmnMemoryLayout(declSequences) {}
  void AddDeclaration(CNode* declaration) override;
  String GetDeclName(CNode* declaration) override;
  // RPG storage is the program's own: false for every declaration.
  bool IsExternal(CNode* declaration) override;
  ~MemoryLayout() override = default;

  // Lays out a declaration under parent at a bit offset; with a type given (an array's element)
  // that type is laid out in place of the declaration's own.
  MemoryLayoutNode* LayOut(CNode* declaration, MemoryLayoutNode* parent, long offset, CType* type);

private:
  // Sizes an array node and the declaration's node above it from the element laid out.
  void FinishArrayConstruction(MemoryLayoutNode* element, CNode* declaration);
  // Aligns a laid-out tree: answers the bits before the declaration (first) and its alignment.
  void AlignTree(MemoryLayoutNode* node, long* first, long* second);
  // Lays out subfields or parameters under n; answers the size they span.
  long LayOutParts(krnl::CSequence* parts, MemoryLayoutNode* n, bool atTreeOffsets);

  // Nesting of the declaration being laid out: a tree that nests deeper than any program (a
  // structure that holds itself) is cut off.
  int m_depth = 0;
};

} // namespace rpg

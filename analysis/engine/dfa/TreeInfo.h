// The tree information of the current analysis run: the language's answers to the questions that
// the language-independent framework asks about nodes. A language library derives its tree info
// from this base; the run makes one current with SetInstance. The base answers for no language:
// false, null, the empty text, or the node handed in.
#pragma once

#include "analysis/engine/kernel/Node.h"
#include "analysis/engine/kernel/String.h"

namespace krnl {

class CmnTreeInfo {
public:
  CmnTreeInfo() = default;
  CmnTreeInfo(const CmnTreeInfo&) = delete;
  CmnTreeInfo& operator=(const CmnTreeInfo&) = delete;
  // Clears the current instance when it is this one.
  virtual ~CmnTreeInfo();

  // The node unchanged, without the casts that a language may wrap around an expression.
  virtual CNode* StripCasts(CNode* node) { return node; }
  virtual bool IsDeclaration(CNode*) { return false; }
  virtual bool IsStatement(CNode*) { return false; }
  virtual bool IsVariable(CNode*) { return false; }
  virtual bool IsExpression(CNode*) { return false; }
  // The name that a declaration declares.
  virtual String GetDeclName(CNode*) { return String(); }
  // The declaration of a variable reference, or of a declaration itself.
  virtual CNode* GetVarDeclare(CNode*) { return nullptr; }
  // The outermost declaration that a declaration's storage belongs to.
  virtual CNode* GetUpperDeclare(CNode* node) { return node; }

  static CmnTreeInfo* GetInstance();
  static void SetInstance(CmnTreeInfo* info);
};

} // namespace krnl

// The embedded-SQL nodes: the statements of EXEC SQL and their host variables.
//
// Kinds are marks on the SQL family base CSQLNode::iFamily. Every statement is a CSQLQuery (mark
// 3) with its statement text, its verb and the host variables it reads (GetInputParameters) and
// sets (GetOutputParameters, the INTO of SELECT, FETCH, VALUES and SET); a host variable wraps the
// RPG variable reference it names (GetExpr) and its indicator variable. Every accessor answers a
// part of the node or null; a part the reader does not fill (a SELECT's column list, say) is null.
#pragma once

#include "analysis/engine/kernel/Node.h"

namespace krnl {

class CSQLNode : public CNode {
public:
  static int iFamily;
  static const KindInfo& ClassKind();

protected:
  explicit CSQLNode(const KindInfo& kind) : CNode(kind) {}
};

class CSQLCommunicationArea : public CSQLNode {
public:
  static const KindInfo& ClassKind();
  CSQLCommunicationArea();
  void SetPart(const char* name, CNode* node) { CNode::SetPart(name, node); }
  CNode* GetSQLCODE() const;
  CNode* GetSQLCA() const;
  CNode* GetSQLSTATE() const;
};

class CSQLQuery : public CSQLNode {
public:
  static const KindInfo& ClassKind();
  // verb: the statement's first words in upper case ("SELECT", "DECLARE CURSOR"); text: the whole
  // statement as written, joined onto one line.
  CSQLQuery(const String& verb, const String& text);
  String GetVerb() const;
  String GetText() const;
  CNode* GetPart(const char* name) const { return CNode::GetPart(name); }
  void SetPart(const char* name, CNode* node) { CNode::SetPart(name, node); }
  CNode* GetInputParameters() const;
  CNode* GetOutputParameters() const;
  CNode* GetSQLCA() const;

protected:
  CSQLQuery(const KindInfo& kind, const String& verb, const String& text);
};

class CSQLCommit : public CSQLQuery {
public:
  static const KindInfo& ClassKind();
  CSQLCommit(const String& verb, const String& text);
};

class CSQLRollback : public CSQLQuery {
public:
  static const KindInfo& ClassKind();
  CSQLRollback(const String& verb, const String& text);
};

class CSQLSelectStatement : public CSQLQuery {
public:
  static const KindInfo& ClassKind();
  CSQLSelectStatement(const String& verb, const String& text);
  CNode* GetModifier() const;
  CNode* GetSelectList() const;
  CNode* GetColumns() const;
  CNode* GetHostVariables() const;
  CNode* GetRecordSets() const;
  CNode* GetWhereCondition() const;
  CNode* GetGroupByList() const;
  CNode* GetHavingCondition() const;
  CNode* GetOrderByList() const;
  CNode* GetValues() const;
  CNode* GetUnions() const;
  CNode* GetOptimize() const;
  CNode* GetReadType() const;
  CNode* GetWith() const;
};

class CSQLHostVariable : public CSQLNode {
public:
  static const KindInfo& ClassKind();
  CSQLHostVariable();
  void SetPart(const char* name, CNode* node) { CNode::SetPart(name, node); }
  CNode* GetIndicatorExpr() const;
  CNode* GetColumnToBind() const;
  CNode* GetTableNameToBind() const;
  CNode* GetExpr() const;
};

class CSQLAllocateCursorStatement : public CSQLQuery {
public:
  static const KindInfo& ClassKind();
  CSQLAllocateCursorStatement(const String& verb, const String& text);
  CNode* GetCursorName() const;
  CNode* GetRsLocatorVar() const;
};

class CSQLDirective : public CSQLQuery {
public:
  static const KindInfo& ClassKind();
  CSQLDirective(const String& verb, const String& text);
};

class CSQLDeclareCursorForSelectStatement : public CSQLQuery {
public:
  static const KindInfo& ClassKind();
  CSQLDeclareCursorForSelectStatement(const String& verb, const String& text);
  CNode* GetAppliedTo() const;
  CNode* GetTimes() const;
  CNode* GetCursorName() const;
  CNode* GetStatementName() const;
  CNode* GetColumnNames() const;
};

class CSQLFetchStatement : public CSQLQuery {
public:
  static const KindInfo& ClassKind();
  CSQLFetchStatement(const String& verb, const String& text);
  CNode* GetCursorName() const;
  CNode* GetHostVariables() const;
  CNode* GetRowPosition() const;
  CNode* GetRows() const;
};

class CSQLPrepareStatement : public CSQLQuery {
public:
  static const KindInfo& ClassKind();
  CSQLPrepareStatement(const String& verb, const String& text);
  CNode* GetHostVariable() const;
};

class CSQLConnectStatement : public CSQLQuery {
public:
  static const KindInfo& ClassKind();
  CSQLConnectStatement(const String& verb, const String& text);
  CNode* GetDB() const;
  CNode* GetUser() const;
  CNode* GetPassword() const;
};

class CSQLSetStatement : public CSQLQuery {
public:
  static const KindInfo& ClassKind();
  CSQLSetStatement(const String& verb, const String& text);
};

class CSQLHandler : public CSQLNode {
public:
  static const KindInfo& ClassKind();
  CSQLHandler();
  void SetPart(const char* name, CNode* node) { CNode::SetPart(name, node); }
};

class CSQLSetPair : public CSQLNode {
public:
  static const KindInfo& ClassKind();
  CSQLSetPair();
  void SetPart(const char* name, CNode* node) { CNode::SetPart(name, node); }
  CNode* GetSrc() const;
  CNode* GetDest() const;
};

class CSQLCallStatement : public CSQLQuery {
public:
  static const KindInfo& ClassKind();
  CSQLCallStatement(const String& verb, const String& text);
};

class CSQLCall : public CSQLNode {
public:
  static const KindInfo& ClassKind();
  CSQLCall();
  void SetPart(const char* name, CNode* node) { CNode::SetPart(name, node); }
  CNode* GetValue() const;
  CNode* GetDescriptor() const;
  CNode* GetArguments() const;
};

class CSQLDescribeStatement : public CSQLQuery {
public:
  static const KindInfo& ClassKind();
  CSQLDescribeStatement(const String& verb, const String& text);
  CNode* GetWhat() const;
  CNode* GetInto() const;
};

} // namespace krnl

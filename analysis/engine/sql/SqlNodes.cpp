// Kinds and accessors of the embedded-SQL nodes.
#include "analysis/engine/sql/SqlNodes.h"

#include <memory>

namespace krnl {

// Gives the embedded-SQL node classes their runtime kinds and their access to child nodes. A kind
// joins the family base with a local mark and points to its parent kind, which forms a tree with
// the SQL node at its root and the statements below the query kind. A constructor hands its
// class's kind up to CNode, and the accessors later test that kind before they look up a child by
// name. Verb and statement text are no children: the query constructor stores them in the node
// itself. An accessor's null can therefore mean the wrong kind of node or a part that was not set.
int CSQLNode::iFamily = 4000;

namespace {
// Root of the SQL kinds, hung under the kernel's kKindNode so that SQL nodes count as general
// nodes too. The entries hold the address of iFamily and a relative mark: with a base of 4000,
// mark 86 stands for 4086. A parent has to be declared above its children, which take its address.
const KindInfo kNode{&CSQLNode::iFamily, 0, &kKindNode, "CSQLNode"};
const KindInfo kCommunicationArea{&CSQLNode::iFamily, 1, &kNode, "CommunicationArea"};
// Parent of the statement kinds, so a test for kQuery also accepts a commit, a fetch or a select.
// That is what lets the CSQLQuery accessors work on nodes of derived classes.
const KindInfo kQuery{&CSQLNode::iFamily, 3, &kNode, "Query"};
const KindInfo kCommit{&CSQLNode::iFamily, 57, &kQuery, "Commit"};
const KindInfo kRollback{&CSQLNode::iFamily, 58, &kQuery, "Rollback"};
const KindInfo kSelectStatement{&CSQLNode::iFamily, 67, &kQuery, "SelectStatement"};
// Hangs under kNode, not kQuery: a host variable has no verb or text, and the query accessors
// answer null or empty for it.
const KindInfo kHostVariable{&CSQLNode::iFamily, 72, &kNode, "HostVariable"};
const KindInfo kAllocateCursorStatement{&CSQLNode::iFamily, 80, &kQuery, "AllocateCursorStatement"};
const KindInfo kDirective{&CSQLNode::iFamily, 81, &kQuery, "Directive"};
const KindInfo kDeclareCursorForSelectStatement{&CSQLNode::iFamily, 83, &kQuery,
                                                "DeclareCursorForSelectStatement"};
const KindInfo kFetchStatement{&CSQLNode::iFamily, 86, &kQuery, "FetchStatement"};
const KindInfo kPrepareStatement{&CSQLNode::iFamily, 92, &kQuery, "PrepareStatement"};
const KindInfo kConnectStatement{&CSQLNode::iFamily, 94, &kQuery, "ConnectStatement"};
const KindInfo kSetStatement{&CSQLNode::iFamily, 95, &kQuery, "SetStatement"};
const KindInfo kHandler{&CSQLNode::iFamily, 165, &kNode, "Handler"};
const KindInfo kSetPair{&CSQLNode::iFamily, 171, &kNode, "SetPair"};
const KindInfo kCallStatement{&CSQLNode::iFamily, 264, &kQuery, "CallStatement"};
// Not to be confused with kCallStatement, mark 264: that one is a query, this one is a plain node
// with the call's value, descriptor and arguments.
const KindInfo kCall{&CSQLNode::iFamily, 265, &kNode, "Call"};
const KindInfo kDescribeStatement{&CSQLNode::iFamily, 272, &kQuery, "DescribeStatement"};
} // namespace

// The kind objects are local to this file, so other code gets at a class's kind through this
// static method. Each class returns its own object, by reference, because the parent links work by
// address.
const KindInfo& CSQLNode::ClassKind() {
  return kNode;
}
const KindInfo& CSQLCommunicationArea::ClassKind() {
  return kCommunicationArea;
}
CSQLCommunicationArea::CSQLCommunicationArea() : CSQLNode(kCommunicationArea) {}
// The pattern of the accessors below: the node's runtime kind is tested first, so a pointer cast
// to the wrong class yields null instead of another node's part. The part name must match the one
// given to SetPart letter for letter; a misspelling still compiles and simply reads as null.
CNode* CSQLCommunicationArea::GetSQLCODE() const {
  return IsKindOf(kCommunicationArea) ? CNode::GetPart("SQLCODE") : nullptr;
}
// CSQLQuery has an accessor and a part of the same name, but the two classes are not related and
// each one tests its own kind.
CNode* CSQLCommunicationArea::GetSQLCA() const {
  return IsKindOf(kCommunicationArea) ? CNode::GetPart("SQLCA") : nullptr;
}
CNode* CSQLCommunicationArea::GetSQLSTATE() const {
  return IsKindOf(kCommunicationArea) ? CNode::GetPart("SQLSTATE") : nullptr;
}
const KindInfo& CSQLQuery::ClassKind() {
  return kQuery;
}
// For statements without a class of their own: the node gets the general kQuery kind and passes
// none of the narrower tests.
CSQLQuery::CSQLQuery(const String& verb, const String& text) : CSQLQuery(kQuery, verb, text) {}
// Derived statements come through here with their own kind, so the node carries the narrow kind
// from the start while verb and text are stored in one place.
CSQLQuery::CSQLQuery(const KindInfo& kind, const String& verb, const String& text)
    : CSQLNode(kind) {
  // Despite its name m_text holds the verb; the statement's text goes into the payload.
  m_text = verb;
  // The payload is a String of its own, shared by pointer. GetText casts it back to exactly this
  // type, so the two must change together.
  m_payload = std::make_shared<String>(text);
}
String CSQLQuery::GetVerb() const {
  return IsKindOf(kQuery) ? m_text : String();
}
// Both tests come before the dereference, as && binds tighter than ?:. A node of another kind may
// carry a payload of another type, so the kind must be known before the cast; a missing payload
// gives an empty string.
String CSQLQuery::GetText() const {
  return IsKindOf(kQuery) && m_payload ? *static_cast<const String*>(m_payload.get()) : String();
}
// Guarded by kQuery alone, so it serves a plain query and the derived statements alike.
CNode* CSQLQuery::GetInputParameters() const {
  return IsKindOf(kQuery) ? CNode::GetPart("InputParameters") : nullptr;
}
CNode* CSQLQuery::GetOutputParameters() const {
  return IsKindOf(kQuery) ? CNode::GetPart("OutputParameters") : nullptr;
}
CNode* CSQLQuery::GetSQLCA() const {
  return IsKindOf(kQuery) ? CNode::GetPart("SQLCA") : nullptr;
}
const KindInfo& CSQLCommit::ClassKind() {
  return kCommit;
}
// Adds nothing but the kind; verb, text and parameters are read through CSQLQuery.
CSQLCommit::CSQLCommit(const String& verb, const String& text) : CSQLQuery(kCommit, verb, text) {}
const KindInfo& CSQLRollback::ClassKind() {
  return kRollback;
}
CSQLRollback::CSQLRollback(const String& verb, const String& text)
    : CSQLQuery(kRollback, verb, text) {}
const KindInfo& CSQLSelectStatement::ClassKind() {
  return kSelectStatement;
}
// The node is then both a select and a query: the accessors below need kSelectStatement, the
// inherited ones are content with kQuery.
CSQLSelectStatement::CSQLSelectStatement(const String& verb, const String& text)
    : CSQLQuery(kSelectStatement, verb, text) {}
CNode* CSQLSelectStatement::GetModifier() const {
  return IsKindOf(kSelectStatement) ? CNode::GetPart("Modifier") : nullptr;
}
CNode* CSQLSelectStatement::GetSelectList() const {
  return IsKindOf(kSelectStatement) ? CNode::GetPart("SelectList") : nullptr;
}
CNode* CSQLSelectStatement::GetColumns() const {
  return IsKindOf(kSelectStatement) ? CNode::GetPart("Columns") : nullptr;
}
// A fetch has a part of this name too, but this accessor answers null for a fetch node; use
// CSQLFetchStatement's for that.
CNode* CSQLSelectStatement::GetHostVariables() const {
  return IsKindOf(kSelectStatement) ? CNode::GetPart("HostVariables") : nullptr;
}
CNode* CSQLSelectStatement::GetRecordSets() const {
  return IsKindOf(kSelectStatement) ? CNode::GetPart("RecordSets") : nullptr;
}
CNode* CSQLSelectStatement::GetWhereCondition() const {
  return IsKindOf(kSelectStatement) ? CNode::GetPart("WhereCondition") : nullptr;
}
CNode* CSQLSelectStatement::GetGroupByList() const {
  return IsKindOf(kSelectStatement) ? CNode::GetPart("GroupByList") : nullptr;
}
CNode* CSQLSelectStatement::GetHavingCondition() const {
  return IsKindOf(kSelectStatement) ? CNode::GetPart("HavingCondition") : nullptr;
}
CNode* CSQLSelectStatement::GetOrderByList() const {
  return IsKindOf(kSelectStatement) ? CNode::GetPart("OrderByList") : nullptr;
}
CNode* CSQLSelectStatement::GetValues() const {
  return IsKindOf(kSelectStatement) ? CNode::GetPart("Values") : nullptr;
}
CNode* CSQLSelectStatement::GetUnions() const {
  return IsKindOf(kSelectStatement) ? CNode::GetPart("Unions") : nullptr;
}
CNode* CSQLSelectStatement::GetOptimize() const {
  return IsKindOf(kSelectStatement) ? CNode::GetPart("Optimize") : nullptr;
}
CNode* CSQLSelectStatement::GetReadType() const {
  return IsKindOf(kSelectStatement) ? CNode::GetPart("ReadType") : nullptr;
}
CNode* CSQLSelectStatement::GetWith() const {
  return IsKindOf(kSelectStatement) ? CNode::GetPart("With") : nullptr;
}
const KindInfo& CSQLHostVariable::ClassKind() {
  return kHostVariable;
}
// Starts without parts; whoever builds the node adds them with SetPart.
CSQLHostVariable::CSQLHostVariable() : CSQLNode(kHostVariable) {}
// The indicator is a part apart from the variable: for ":amt :ind" the reference to amt belongs
// under Expr and ind under IndicatorExpr.
CNode* CSQLHostVariable::GetIndicatorExpr() const {
  return IsKindOf(kHostVariable) ? CNode::GetPart("IndicatorExpr") : nullptr;
}
CNode* CSQLHostVariable::GetColumnToBind() const {
  return IsKindOf(kHostVariable) ? CNode::GetPart("ColumnToBind") : nullptr;
}
CNode* CSQLHostVariable::GetTableNameToBind() const {
  return IsKindOf(kHostVariable) ? CNode::GetPart("TableNameToBind") : nullptr;
}
CNode* CSQLHostVariable::GetExpr() const {
  return IsKindOf(kHostVariable) ? CNode::GetPart("Expr") : nullptr;
}
const KindInfo& CSQLAllocateCursorStatement::ClassKind() {
  return kAllocateCursorStatement;
}
CSQLAllocateCursorStatement::CSQLAllocateCursorStatement(const String& verb, const String& text)
    : CSQLQuery(kAllocateCursorStatement, verb, text) {}
// Three classes keep a part called CursorName: this one, the cursor declaration and the fetch.
// Each accessor accepts only its own kind, so code that handles all three must pick by kind or use
// CSQLQuery::GetPart, which makes no kind test.
CNode* CSQLAllocateCursorStatement::GetCursorName() const {
  return IsKindOf(kAllocateCursorStatement) ? CNode::GetPart("CursorName") : nullptr;
}
CNode* CSQLAllocateCursorStatement::GetRsLocatorVar() const {
  return IsKindOf(kAllocateCursorStatement) ? CNode::GetPart("RsLocatorVar") : nullptr;
}
const KindInfo& CSQLDirective::ClassKind() {
  return kDirective;
}
CSQLDirective::CSQLDirective(const String& verb, const String& text)
    : CSQLQuery(kDirective, verb, text) {}
const KindInfo& CSQLDeclareCursorForSelectStatement::ClassKind() {
  return kDeclareCursorForSelectStatement;
}
CSQLDeclareCursorForSelectStatement::CSQLDeclareCursorForSelectStatement(const String& verb,
                                                                         const String& text)
    : CSQLQuery(kDeclareCursorForSelectStatement, verb, text) {}
CNode* CSQLDeclareCursorForSelectStatement::GetAppliedTo() const {
  return IsKindOf(kDeclareCursorForSelectStatement) ? CNode::GetPart("AppliedTo") : nullptr;
}
CNode* CSQLDeclareCursorForSelectStatement::GetTimes() const {
  return IsKindOf(kDeclareCursorForSelectStatement) ? CNode::GetPart("Times") : nullptr;
}
// Same part name as in the fetch and allocate statements, but read only from a cursor declaration.
CNode* CSQLDeclareCursorForSelectStatement::GetCursorName() const {
  return IsKindOf(kDeclareCursorForSelectStatement) ? CNode::GetPart("CursorName") : nullptr;
}
CNode* CSQLDeclareCursorForSelectStatement::GetStatementName() const {
  return IsKindOf(kDeclareCursorForSelectStatement) ? CNode::GetPart("StatementName") : nullptr;
}
CNode* CSQLDeclareCursorForSelectStatement::GetColumnNames() const {
  return IsKindOf(kDeclareCursorForSelectStatement) ? CNode::GetPart("ColumnNames") : nullptr;
}
const KindInfo& CSQLFetchStatement::ClassKind() {
  return kFetchStatement;
}
CSQLFetchStatement::CSQLFetchStatement(const String& verb, const String& text)
    : CSQLQuery(kFetchStatement, verb, text) {}
// Holds the fetch's own cursor part; nothing here links it to the node that declares the cursor.
CNode* CSQLFetchStatement::GetCursorName() const {
  return IsKindOf(kFetchStatement) ? CNode::GetPart("CursorName") : nullptr;
}
CNode* CSQLFetchStatement::GetHostVariables() const {
  return IsKindOf(kFetchStatement) ? CNode::GetPart("HostVariables") : nullptr;
}
CNode* CSQLFetchStatement::GetRowPosition() const {
  return IsKindOf(kFetchStatement) ? CNode::GetPart("RowPosition") : nullptr;
}
CNode* CSQLFetchStatement::GetRows() const {
  return IsKindOf(kFetchStatement) ? CNode::GetPart("Rows") : nullptr;
}
const KindInfo& CSQLPrepareStatement::ClassKind() {
  return kPrepareStatement;
}
CSQLPrepareStatement::CSQLPrepareStatement(const String& verb, const String& text)
    : CSQLQuery(kPrepareStatement, verb, text) {}
// The part name is singular here, unlike the HostVariables of select and fetch, so the two lookups
// do not find each other's part.
CNode* CSQLPrepareStatement::GetHostVariable() const {
  return IsKindOf(kPrepareStatement) ? CNode::GetPart("HostVariable") : nullptr;
}
const KindInfo& CSQLConnectStatement::ClassKind() {
  return kConnectStatement;
}
CSQLConnectStatement::CSQLConnectStatement(const String& verb, const String& text)
    : CSQLQuery(kConnectStatement, verb, text) {}
CNode* CSQLConnectStatement::GetDB() const {
  return IsKindOf(kConnectStatement) ? CNode::GetPart("DB") : nullptr;
}
CNode* CSQLConnectStatement::GetUser() const {
  return IsKindOf(kConnectStatement) ? CNode::GetPart("User") : nullptr;
}
CNode* CSQLConnectStatement::GetPassword() const {
  return IsKindOf(kConnectStatement) ? CNode::GetPart("Password") : nullptr;
}
const KindInfo& CSQLSetStatement::ClassKind() {
  return kSetStatement;
}
// Has no accessors of its own; the variables it sets are found through the inherited
// GetOutputParameters.
CSQLSetStatement::CSQLSetStatement(const String& verb, const String& text)
    : CSQLQuery(kSetStatement, verb, text) {}
const KindInfo& CSQLHandler::ClassKind() {
  return kHandler;
}
// No named accessors: parts given to SetPart are read back with GetPart and the same name.
CSQLHandler::CSQLHandler() : CSQLNode(kHandler) {}
const KindInfo& CSQLSetPair::ClassKind() {
  return kSetPair;
}
CSQLSetPair::CSQLSetPair() : CSQLNode(kSetPair) {}
// Source and destination are separate parts, so a pair can be half filled; check each for null.
CNode* CSQLSetPair::GetSrc() const {
  return IsKindOf(kSetPair) ? CNode::GetPart("Src") : nullptr;
}
CNode* CSQLSetPair::GetDest() const {
  return IsKindOf(kSetPair) ? CNode::GetPart("Dest") : nullptr;
}
const KindInfo& CSQLCallStatement::ClassKind() {
  return kCallStatement;
}
// The statement adds only its kind. Value, descriptor and arguments are accessors of CSQLCall, a
// separate node that is no query.
CSQLCallStatement::CSQLCallStatement(const String& verb, const String& text)
    : CSQLQuery(kCallStatement, verb, text) {}
const KindInfo& CSQLCall::ClassKind() {
  return kCall;
}
CSQLCall::CSQLCall() : CSQLNode(kCall) {}
CNode* CSQLCall::GetValue() const {
  return IsKindOf(kCall) ? CNode::GetPart("Value") : nullptr;
}
CNode* CSQLCall::GetDescriptor() const {
  return IsKindOf(kCall) ? CNode::GetPart("Descriptor") : nullptr;
}
CNode* CSQLCall::GetArguments() const {
  return IsKindOf(kCall) ? CNode::GetPart("Arguments") : nullptr;
}
const KindInfo& CSQLDescribeStatement::ClassKind() {
  return kDescribeStatement;
}
CSQLDescribeStatement::CSQLDescribeStatement(const String& verb, const String& text)
    : CSQLQuery(kDescribeStatement, verb, text) {}
CNode* CSQLDescribeStatement::GetWhat() const {
  return IsKindOf(kDescribeStatement) ? CNode::GetPart("What") : nullptr;
}
// A part of its own, apart from the OutputParameters that GetOutputParameters reads; filling one
// does not fill the other.
CNode* CSQLDescribeStatement::GetInto() const {
  return IsKindOf(kDescribeStatement) ? CNode::GetPart("Into") : nullptr;
}

} // namespace krnl

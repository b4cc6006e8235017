// A CL program read from text and run straight through the CL runtime's interpreter, with the
// tree queries that the runtime asks answered for CL, and the maps the engine would own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "analysis/clarune/RunTime/CLRuntime.h"
#include "analysis/clarune/RunTime/Traverser.h"
#include "analysis/engine/cl/ClSourceReader.h"
#include "analysis/engine/kernel/Assert.h"

namespace cltest {

using namespace krnl;

// The CL answers of the tree queries that the runtime uses.
class ClQueries : public CmnTreeInfo {
public:
  bool IsDeclaration(CNode* n) override { return KindAs<CclDCL>(n) != nullptr; }
  bool IsVariable(CNode* n) override { return KindAs<CclVar>(n) != nullptr; }
  bool IsExpression(CNode* n) override { return KindAs<CclExpr>(n) != nullptr; }
  bool IsStatement(CNode* n) override { return KindAs<CclCommand>(n) != nullptr; }
  String GetDeclName(CNode* n) override {
    auto* d = KindAs<CclDCL>(n);
    return d && d->GetVAR() ? d->GetVAR()->GetValue() : String();
  }
  CNode* GetVarDeclare(CNode* n) override {
    if (KindAs<CclDCL>(n))
      return n;
    auto* v = KindAs<CclVar>(n);
    return v && v->GetDecl() ? v->GetDecl()->node : nullptr;
  }
  CNode* GetUpperDeclare(CNode* n) override { return GetVarDeclare(n); }
};

inline std::string Describe(const cl::CLRTConst& c) {
  if (c.IsUndef())
    return "undef";
  if (c.IsNaN())
    return "nan";
  if (c.IsArithmetic()) {
    const cl::ArithmData& a = c.AsArithmetic();
    return Format("%.10g (%u,%d,%s)", a.value, a.digits, a.scale, a.decimal ? "dec" : "bin").str();
  }
  if (c.IsString()) {
    const cl::StringData& s = c.AsString();
    static const char* kTypes[] = {"char", "bit", "graphic"};
    return "'" + s.text.str() + "' " + kTypes[s.type] + (s.varying ? " varying" : "");
  }
  return cl::CLRTConst(c).ToString().str();
}

class ClRun {
public:
  explicit ClRun(const std::string& text)
      : m_program(ClSourceReader::Read(text, "T.clp")), m_declSeqs(CompareNodes, GetKeyFromNode) {
    CmnTreeInfo::SetInstance(&m_queries);
    m_runtime = std::make_unique<cl::CLRuntime>(&m_aliases, nullptr, &m_declSeqs, String(), "Off");
    m_interpreter.reset(static_cast<cl::CLRTInterpreter*>(
        m_runtime->AllocInterpreter(&m_exprValues, &m_memory, &m_nodeValues, &m_flags, &m_links)));
  }
  ~ClRun() {
    ReleaseValues(m_exprValues);
    ReleaseValues(m_memory);
    ReleaseValues(m_nodeValues);
    m_interpreter.reset();
    m_runtime.reset();
    CmnTreeInfo::SetInstance(nullptr);
  }

  // Interprets every command in source order, or only the declarations.
  void InterpretAll(bool declarationsOnly = false) {
    for (CclCommand* c : m_program->GetCommands()) {
      if (declarationsOnly && !KindAs<CclDCL>(c))
        continue;
      NodeRef ref(c);
      m_interpreter->Interpret(&ref);
    }
  }
  // The VALUE of command n (1-based) evaluated on the memory as it stands.
  cl::CLRTConst Evaluate(long n) {
    return Traverser()->EvaluateExpr(Command(n)->GetExprParam("VALUE"));
  }
  // The value that the memory holds for a declared variable ("&S").
  cl::CLRTConst Value(const std::string& name) {
    RTConst* v = FindValue(m_memory, m_runtime->FindVarKey(Decl(name)));
    return v ? cl::CLRTConst::CopyOf(v) : cl::CLRTConst::CreateUndef();
  }
  CclDCL* Decl(const std::string& name) {
    for (CclCommand* c : m_program->GetCommands())
      if (auto* d = KindAs<CclDCL>(c))
        if (d->GetVAR() && d->GetVAR()->GetValue() == String(name))
          return d;
    ADD_FAILURE() << "no declaration of " << name;
    return nullptr;
  }
  CclCommand* Command(long n) { return m_program->GetCommand(n); }
  cl::CLRTTraverser* Traverser() { return m_interpreter->GetDTraverser(); }

  ClProgram& Program() { return *m_program; }
  cl::CLRuntime& Runtime() { return *m_runtime; }
  cl::CLRTInterpreter& Interpreter() { return *m_interpreter; }
  NodeIntMap& Aliases() { return m_aliases; }
  DeclSeqMap& DeclSequences() { return m_declSeqs; }
  ValueMap& ExprValues() { return m_exprValues; }
  ValueMap& Memory() { return m_memory; }
  ValueMap& NodeValues() { return m_nodeValues; }

private:
  std::unique_ptr<ClProgram> m_program;
  ClQueries m_queries;
  NodeIntMap m_aliases;
  DeclSeqMap m_declSeqs;
  std::unique_ptr<cl::CLRuntime> m_runtime;
  ValueMap m_exprValues, m_memory, m_nodeValues;
  NodeFlagMap m_flags;
  NodeMap m_links;
  std::unique_ptr<cl::CLRTInterpreter> m_interpreter;
};

// Reports collected quietly for the length of a test.
class QuietReports {
public:
  QuietReports() {
    SetAssertionEcho(false);
    ClearAssertionReports();
  }
  ~QuietReports() {
    ClearAssertionReports();
    SetAssertionEcho(true);
  }
  bool Has(const std::string& text) const {
    for (const auto& r : AssertionReports())
      if (r.text == text)
        return true;
    return false;
  }
  size_t Count() const { return AssertionReports().size(); }
};

} // namespace cltest

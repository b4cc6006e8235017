// An RPG program read from text and run straight through the RPG runtime's interpreter, with the
// maps the engine would own; and the columns of fixed-form lines.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "analysis/engine/rpg/RpgSourceReader.h"
#include "analysis/mordavel/RunTime/Mordavel.h"
#include "analysis/mordavel/tests/RpgFixture.h"

namespace rpgtest {

// A fixed-form calculation: factor 1, the operation (with its extenders), factor 2 and the result
// field at their columns.
inline std::string C(const std::string& f1, const std::string& op, const std::string& f2,
                     const std::string& result = "") {
  // Indexes count from 0 while RPG columns count from 1: index 5 is column 6. Each replace
  // overwrites as many blanks as the text is long, so later fields keep their places. Factor 1 has
  // the 14 positions from 11 to 24; a longer one would be overwritten by the operation at 25.
  std::string line(80, ' ');
  line[5] = 'C';
  line.replace(11, f1.size(), f1);
  line.replace(25, op.size(), op);
  line.replace(35, f2.size(), f2);
  line.replace(49, result.size(), result);
  // The specification letter guarantees that a character other than a blank is found.
  line.erase(line.find_last_not_of(' ') + 1);
  return line + "\n";
}
// A fixed-form standalone field: length, data type, decimals and keywords at their columns.
inline std::string D(const std::string& name, const std::string& length, char type,
                     const std::string& decimals = "", const std::string& keywords = "") {
  std::string line(80, ' ');
  line[5] = 'D';
  line.replace(6, name.size(), name);
  line[23] = 'S';
  // The length is right-aligned and ends just before the type: 10 occupies indexes 37 and 38. The
  // decimals end at index 41 in the same way, and an empty text changes nothing.
  line.replace(39 - length.size(), length.size(), length);
  line[39] = type;
  line.replace(42 - decimals.size(), decimals.size(), decimals);
  line.replace(43, keywords.size(), keywords);
  line.erase(line.find_last_not_of(' ') + 1);
  return line + "\n";
}

// Holds everything a run needs. The runtime keeps working on the maps and the model owned here, so
// they have to outlive it, and the object has to stay in place while it is used.
class RpgRun {
public:
  explicit RpgRun(const std::string& text)
      : m_tree(RpgSourceReader::Read(text, "T.rpgle")), m_declSeqs(CompareNodes, GetKeyFromNode) {
    m_model = std::make_unique<RpgProgram>(m_tree->GetProgram());
    m_runtime = std::make_unique<rpg::Mordavel>(m_model.get(), &m_aliases, nullptr, &m_declSeqs,
                                                String(), "Off");
    m_interpreter.reset(static_cast<rpg::RPGRTInterpreter*>(
        m_runtime->AllocInterpreter(&m_exprValues, &m_memory, &m_nodeValues, &m_flags, &m_links)));
  }
  // The values are released while the runtime still exists, and the interpreter goes before the
  // runtime that allocated it. The tree, declared first, is destroyed last.
  ~RpgRun() {
    ReleaseValues(m_exprValues);
    ReleaseValues(m_memory);
    ReleaseValues(m_nodeValues);
    m_interpreter.reset();
    m_runtime.reset();
  }

  // Interprets every statement in source order.
  RpgRun& InterpretAll() {
    for (CrpgStatement* s : m_tree->GetStatements()) {
      NodeRef ref(s);
      // A failed statement is recorded and the remaining ones still run.
      EXPECT_TRUE(m_interpreter->Interpret(&ref));
    }
    return *this;
  }
  // The value that the memory holds for a declared variable.
  RPGRTConst Value(const std::string& name) {
    // A subfield shares the key of its structure, so asking for a subfield gives the value of the
    // whole structure. The result is undefined when the name is not declared or the memory has no
    // entry.
    CrpgDeclare* d = Decl(name);
    RTConst* v = d ? FindValue(m_memory, m_runtime->FindVarKey(d)) : nullptr;
    return v ? RPGRTConst::CopyOf(v) : RPGRTConst::CreateUndef();
  }
  CrpgDeclare* Decl(const std::string& name) {
    if (CrpgDeclare* d = Find(m_tree->GetProgram()->GetDeclarations(), String(name).Upper()))
      return d;
    ADD_FAILURE() << "no declaration of " << name;
    return nullptr;
  }
  CrpgStatement* Statement(size_t i) { return m_tree->GetStatements().at(i); }
  rpg::RPGRTTraverser* Traverser() { return m_interpreter->GetDTraverser(); }

  RpgTree& Tree() { return *m_tree; }
  rpg::Mordavel& Runtime() { return *m_runtime; }
  rpg::RPGRTInterpreter& Interpreter() { return *m_interpreter; }
  NodeIntMap& Aliases() { return m_aliases; }
  ValueMap& Memory() { return m_memory; }
  ValueMap& NodeValues() { return m_nodeValues; }
  ValueMap& ExprValues() { return m_exprValues; }

private:
  // Searches depth first and returns the first match, so a name used both in a structure and after
  // it resolves to the subfield. The name must already be in upper case.
  static CrpgDeclare* Find(CSequence* decls, const String& name) {
    for (int i = 0; decls && i < decls->GetCount(); ++i) {
      auto* d = RpgAs<CrpgDeclare>(decls->GetAt(i));
      if (!d)
        continue;
      if (d->GetUpperName() == name)
        return d;
      if (CrpgDeclare* sub = Find(d->GetSubDeclarations(), name))
        return sub;
    }
    return nullptr;
  }

  std::unique_ptr<RpgTree> m_tree;
  std::unique_ptr<RpgProgram> m_model;
  NodeIntMap m_aliases;
  DeclSeqMap m_declSeqs;
  std::unique_ptr<rpg::Mordavel> m_runtime;
  ValueMap m_exprValues, m_memory, m_nodeValues;
  NodeFlagMap m_flags;
  NodeMap m_links;
  std::unique_ptr<rpg::RPGRTInterpreter> m_interpreter;
};

} // namespace rpgtest

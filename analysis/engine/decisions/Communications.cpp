/*
 * Collects call-target decisions and flattens their resolved values into result records. Add
 * allocates a decision that the collection owns, AddResolution copies value texts into it, and
 * GenerateErdAndTessagramForResolutions then rebuilds the result list from what has been stored so
 * far. Separately, the tessagram functions share one current model with its lookup function.
 */
#include "analysis/engine/decisions/Communications.h"

CApplicationCommunications* ApplicationCommunications = nullptr;

CCommunicationInfoDecision::CCommunicationInfoDecision(krnl::CNode* statement,
                                                       krnl::CSequence* exprs)
    : m_statement(statement), m_exprs(exprs) {}

void CCommunicationInfoDecision::AddResolution(
    const std::list<std::list<krnl::String>>& resolution) {
  m_resolutions.push_back(resolution);
}

CApplicationCommunications::~CApplicationCommunications() {
  // The global is cleared only if it still points here, so destroying one collection leaves
  // another registered one in place.
  if (ApplicationCommunications == this)
    ApplicationCommunications = nullptr;
  for (CCommunicationInfoDecision* d : m_decisions)
    delete d;
}

CCommunicationInfoDecision* CApplicationCommunications::Add(krnl::CNode* statement,
                                                            krnl::CSequence* exprs) {
  auto* d = new CCommunicationInfoDecision(statement, exprs);
  m_decisions.push_back(d);
  return d;
}

void CApplicationCommunications::GenerateErdAndTessagramForResolutions() {
  m_results.clear();
  m_generated = true;
  for (const CCommunicationInfoDecision* d : m_decisions)
    for (const auto& resolution : d->GetResolutions())
      for (const auto& values : resolution)
        for (const krnl::String& v : values) {
          std::string text = v.str();
          while (!text.empty() && text.back() == ' ')
            text.pop_back();
          // Split at the first slash, after trailing blanks are gone: "LIB/PGM  " gives library
          // "LIB" and program "PGM", while "PGM" leaves the library empty.
          const size_t slash = text.find('/');
          CommunicationResult r{d, krnl::String(), krnl::String(text)};
          if (slash != std::string::npos) {
            r.library = krnl::String(text.substr(0, slash));
            r.program = krnl::String(text.substr(slash + 1));
          }
          m_results.push_back(r);
        }
}

namespace tessagram {
namespace {
const void* g_model = nullptr;
NodeLookup g_lookup = nullptr;
} // namespace
krnl::CNode* GetNodeByTGID(long id) {
  return g_model && g_lookup ? g_lookup(g_model, id) : nullptr;
}
void SetCurrentModel(const void* model, NodeLookup lookup) {
  g_model = model;
  // Without a model the lookup is dropped too, so GetNodeByTGID returns null.
  g_lookup = model ? lookup : nullptr;
}
const void* GetCurrentModel() {
  return g_model;
}
} // namespace tessagram

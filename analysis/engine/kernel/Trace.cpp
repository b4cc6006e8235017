/*
 * Routes objects to the writer registered for their tag, provided a file is set and the writer's
 * option is on. Writers enter the shared tracer when constructed and leave it when destroyed, so a
 * writer must exist before its tag is traced. Options hold only names and look them up in one
 * process-wide set.
 */
#include "analysis/engine/kernel/Trace.h"

#include <algorithm>
#include <set>

namespace Trace {

Tracer tracer;

namespace {
std::set<std::string>& Enabled() {
  // Never deleted, so it stays usable while static objects are destroyed.
  static auto* names = new std::set<std::string>();
  return *names;
}
} // namespace

void Enable(const krnl::String& name, bool on) {
  if (on)
    Enabled().insert(name.str());
  else
    Enabled().erase(name.str());
}

TraceOption::TraceOption(const char* names, const char*, const char*, int, const char*) {
  std::string all = names ? names : "";
  size_t start = 0;
  while (start <= all.size()) {
    size_t bar = all.find('|', start);
    std::string part =
        all.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    // Empty parts are dropped: A||B gives A and B.
    if (!part.empty())
      m_names.emplace_back(part);
    if (bar == std::string::npos)
      break;
    start = bar + 1;
  }
}

// Looked up at each call, so a later Enable affects existing options.
bool TraceOption::IsOn() const {
  for (const auto& n : m_names)
    if (Enabled().count(n.str()))
      return true;
  return false;
}

TraceObjectWriter::TraceObjectWriter(uint32_t tag, const TraceOption& option, int version)
    : m_tag(tag), m_option(option), m_version(version) {
  tracer.m_writers.push_back(this);
}

TraceObjectWriter::~TraceObjectWriter() {
  auto& w = tracer.m_writers;
  w.erase(std::remove(w.begin(), w.end(), this), w.end());
}

TraceObjectWriter* Tracer::Writer(uint32_t tag) const {
  // Searched newest first; once that writer is destroyed, an older one with the tag serves again.
  for (auto it = m_writers.rbegin(); it != m_writers.rend(); ++it)
    if ((*it)->GetTag() == tag)
      return *it;
  return nullptr;
}

int Tracer::Identity(const void* object) {
  if (!object)
    return 0;
  // The size is read before insertion, so the first object gets 0 + 1; a known object keeps its
  // number.
  auto [it, added] = m_identities.try_emplace(object, static_cast<int>(m_identities.size()) + 1);
  return it->second;
}

bool Tracer::Trace(uint32_t tag, const void* object) {
  TraceObjectWriter* w = Writer(tag);
  if (!w || !m_file || !w->Option().IsOn())
    return false;
  return w->Write(*m_file, object);
}

} // namespace Trace

namespace TraceLog {
bool ReferenceObject(uint32_t tag, const void* object) {
  return Trace::tracer.Trace(tag, object);
}
} // namespace TraceLog

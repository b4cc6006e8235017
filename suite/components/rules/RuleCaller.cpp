// The business-rule caller stand-in.
#include "suite/components/rules/RuleCaller.h"

#include "ostrel/ErdWriter.h"
#include "platform/automation/KsError.h"
#include "suite/repository/ObjectRepository.h"

#include <vector>

namespace suite::components {

using namespace platform::automation;
namespace repo = suite::repository;

namespace {

// The typed repository interface is needed here, so a Repository property that is empty or holds
// another kind of object ends in the same error.
std::shared_ptr<repo::ObjectRepository> repositoryOf(const DispatchPtr& workspace) {
  auto repository = std::dynamic_pointer_cast<repo::ObjectRepository>(
      getProperty(workspace, "Repository").toObject());
  if (!repository)
    throw KsError(err::InvalidCall, RuleCaller::ProgId, "The workspace has no repository");
  return repository;
}

// Reads a cursor to its end; a null cursor counts as an empty one.
std::vector<std::shared_ptr<repo::RepositoryObject>> allOf(const std::shared_ptr<repo::ObjectCursor>& c) {
  std::vector<std::shared_ptr<repo::RepositoryObject>> out;
  for (; c && !c->eof(); c->moveNext())
    out.push_back(c->current());
  return out;
}

// Why the rule is not valid, "" when it is.
std::string ruleFault(repo::RepositoryObject& rule) {
  auto programs = allOf(rule.relatedObjects("IsRuleOf", ""));
  if (programs.empty())
    return "it is the rule of no program";
  // One program with a source is enough, so the search stops at the first. The last line is
  // reached only when none of the rule's programs has one.
  for (auto& program : programs)
    if (!allOf(program->relatedObjects("IsProducedBy", "")).empty())
      return {};
  return "its program has no source";
}

} // namespace

// With five rules and two faults the message reads "3 of 5 rules validated; not valid: R1: it is
// the rule of no program; R2: its program has no source". Without rules it is "0 of 0 rules
// validated". Errors are not caught here but pass to the caller, unlike in BatchRuleExport.
void RuleCaller::BatchRuleValidation(const DispatchPtr& workspace, const std::string& projectId,
                                     std::string& message) {
  auto repository = repositoryOf(workspace);
  // The rules are read first: stamping writes.
  auto rules = allOf(repository->objects("RULE", projectId));
  size_t valid = 0;
  std::string faults;
  for (auto& rule : rules) {
    std::string fault = ruleFault(*rule);
    if (!fault.empty()) {
      faults += (faults.empty() ? "" : "; ") + rule->name() + ": " + fault;
      // An invalid rule is only reported: its Validated value stays as it was, even if an earlier
      // run had set it.
      continue;
    }
    rule->beginUpdate();
    rule->setValue("Validated", Variant::date(nowDate()));
    rule->update();
    ++valid;
  }
  message = std::to_string(valid) + " of " + std::to_string(rules.size()) + " rules validated";
  if (!faults.empty())
    message += "; not valid: " + faults;
}

// Errors from any step, opening the repository included, become -1 and a text. On success the
// message is left as the caller passed it.
int32_t RuleCaller::BatchRuleExport(const DispatchPtr& workspace, const std::string& fileName,
                                    std::string& message) {
  try {
    auto repository = repositoryOf(workspace);
    ostrel::ErdWriter writer(*repository, ostrel::currentIdentity());
    writer.CreateErdDocument(fileName);
    // Parts and documents are collected by id while the rules are written, and follow after the
    // last rule.
    ostrel::WorkList parts;
    for (auto& rule : allOf(repository->objects("RULE", ""))) {
      writer.WriteObject(*rule, nullptr);
      for (const char* side : {"ProducesRulePart", "IsDocumentedBy"})
        for (auto& part : allOf(rule->relatedObjects(side, "")))
          parts.add(part->idText());
    }
    for (size_t i = 0; i < parts.count(); ++i)
      writer.WriteObject(*repository->objectFromId(parts.at(i)), nullptr);
    // Reached only when all objects were written; an exception before it skips the save.
    writer.save();
    return 0;
  } catch (const KsError& e) {
    // A KsError gives its description as the reason, other standard exceptions their what text.
    message = e.description();
  } catch (const std::exception& e) {
    message = e.what();
  }
  return -1;
}

// Binds the script calls to the typed methods. Both take exactly three arguments, and the third is
// an output: the message is built in a local string and then stored back into the caller's
// argument. The table is static, so it is built on the first call and shared by all instances.
Variant RuleCaller::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<RuleCaller>;
  static const T table =
      T().method("BatchRuleValidation", 3, 3,
                 [](RuleCaller& c, T::Args a) {
                   std::string message;
                   c.BatchRuleValidation(a[0].toObject(), a[1].toText(), message);
                   a[2] = Variant(message);
                   return Variant();
                 })
          .method("BatchRuleExport", 3, 3, [](RuleCaller& c, T::Args a) {
            std::string message;
            int32_t rc = c.BatchRuleExport(a[0].toObject(), a[1].toText(), message);
            a[2] = Variant(message);
            return Variant(rc);
          });
  return table.invoke(*this, member, kind, args);
}

void registerRuleCaller(ComponentRegistry& registry) {
  registry.registerBuiltin(RuleCaller::ProgId, [] { return std::make_shared<RuleCaller>(); });
}

} // namespace suite::components

// Script descriptions become query method calls: a recording query shows each call with its
// arguments, in the order they are made.
#include "strandel/commands/QueryDescriptions.h"

#include "platform/automation/KsError.h"
#include "platform/script/ScriptValues.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace platform::automation;
using platform::script::ListValue;
using strandel::commands::BuildQueryNode;

// Stands in for the node that a query method returns. Its base name, "object" or "related", tells
// the builder which sort of node it holds without a real XML document, and its label lets a later
// recorded call show which earlier call produced an argument.
struct FakeNode : Dispatch {
  std::string base, label;
  FakeNode(std::string b, std::string l) : base(std::move(b)), label(std::move(l)) {}
  Variant invoke(std::string_view member, CallKind, std::span<Variant>) override {
    if (equalsIgnoreCase(member, "baseName"))
      return Variant(base);
    // Any other member raises, so a builder that asks a node for more than its base name fails the
    // test.
    raiseNotSupported("FakeNode", member);
  }
  std::string typeName() const override { return "IXMLDOMElement"; }
};

// Accepts any member name, writes the call down as text and returns a fresh node, so a test can
// compare the builder's whole sequence of calls with plain strings.
struct RecordingQuery : Dispatch {
  std::vector<std::string> calls;
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    std::string call = std::string(member) + "(";
    for (size_t i = 0; i < args.size(); ++i) {
      // A left-out argument prints as _, a null object as Nothing and a text in quotes, which
      // keeps the text 'FALSE' apart from the truth value False. The cast is unchecked, so an
      // object argument has to be a node this query returned.
      const Variant& a = args[i];
      call += i ? ", " : "";
      if (a.isMissing())
        call += "_";
      else if (a.isObject())
        call += a.object() ? static_cast<FakeNode&>(*a.object()).label : "Nothing";
      else if (a.isString())
        call += "'" + a.str() + "'";
      else
        call += a.toText();
    }
    // The call is stored before its node is labelled, so numbering starts at 1: the node of the
    // first call is #1.
    calls.push_back(call + ")");
    std::string base = equalsIgnoreCase(member, "Object") ? "object" : "related";
    return Variant(std::make_shared<FakeNode>(base, "#" + std::to_string(calls.size())));
  }
  std::string typeName() const override { return "tsnQuery"; }
};

Variant list(std::vector<Variant> elements) {
  return Variant(std::make_shared<ListValue>(std::move(elements)));
}
Variant t(const char* text) {
  return Variant(text);
}

// Takes the elements out of the list value and builds from them with Object as the default method.
// The resulting node is dropped; the recorded calls are the result.
std::vector<std::string> build(const Variant& description) {
  auto query = std::make_shared<RecordingQuery>();
  BuildQueryNode(query, getProperty(description.object(), "Components"), "Object");
  return query->calls;
}

TEST(QueryDescriptions, ListsBecomeMethodCallsInsideOut) {
  struct Case {
    const char* what;
    Variant description;
    std::vector<std::string> calls;
  };
  // In the worked example the innermost list is called first and becomes #1. Related takes an
  // object node as its third argument, so one gap is filled with _. Object gets False put in front
  // as its switch and takes a related node as its fifth argument, so two gaps are filled. In the
  // last case the numbers run depth first, left to right: #2 is HasRelated, #5 is CondOr.
  const Case cases[] = {
      {"the worked example",
       list({t("obj"), t("RULE"), list({t("rel"), t("R_PRODUCE"), list({t("obj"), t("RULE")})})}),
       {"Object(False, 'RULE')", "Related('R_PRODUCE', _, #1)", "Object(False, 'RULE', _, _, #2)"}},
      {"keywords in any case, cnt and count",
       list({t("OBJ"), t("CL"), t("Name"), t(""), list({t("Count"), t("Calls")})}),
       {"CountRelated('Calls')", "Object(False, 'CL', 'Name', '', #1)"}},
      {"no keyword: the default method, Related inside Object",
       list({t("RULE"), t("Name"), list({t("*>"), t("Type")})}),
       {"Related('*>', 'Type')", "Object(False, 'RULE', 'Name', _, #1)"}},
      {"a switch given as a truth value or a text is kept",
       list({Variant(true), t("CL")}),
       {"Object(True, 'CL')"}},
      {"", list({t("obj"), t("FALSE"), t("CL")}), {"Object('FALSE', 'CL')"}},
      {"five arguments before a related node are not padded",
       list({t("obj"), t("CL"), t("Name"), t(""), t("x"), list({t("rel"), t("Calls")})}),
       {"Related('Calls')", "Object(False, 'CL', 'Name', '', 'x', #1)"}},
      {"nested lists under has, cnt, and, or default to Object",
       list({t("and"), list({t("has"), t("Calls"), list({t("PROGRAM")})}),
             list({t("or"), list({t("cnt"), t("Uses"), list({t("TABLE"), t("Name")})})})}),
       {"Object(False, 'PROGRAM')", "HasRelated('Calls', _, #1)", "Object(False, 'TABLE', 'Name')",
        "CountRelated('Uses', _, #3)", "CondOr(#4)", "CondAnd(#2, #5)"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(build(c.description), c.calls) << c.what;
}

TEST(QueryDescriptions, TenArgumentsCallNothingAndHandOnAnEmptyReference) {
  // The keyword is not counted as an argument, so this list holds eleven elements and asks for a
  // call with ten arguments.
  std::vector<Variant> many{t("rel")};
  for (int i = 0; i < 10; ++i)
    many.push_back(t("x"));
  auto calls = build(list({t("obj"), t("CL"), list(many)}));
  // The inner list leaves no call behind. Its null reference is no related node, so it follows
  // 'CL' directly as the third argument, without padding.
  EXPECT_EQ(calls, std::vector<std::string>{"Object(False, 'CL', Nothing)"});
}

TEST(QueryDescriptions, DescriptionsThatCannotBeCalledAreDescribedErrors) {
  // The three faults are an empty list, a keyword with nothing after it, and a list that starts
  // with another list instead of a keyword, switch or type.
  EXPECT_THROW(build(list({})), KsError);
  EXPECT_THROW(build(list({t("rel")})), KsError);
  EXPECT_THROW(build(list({list({t("obj"), t("CL")})})), KsError);
}

} // namespace

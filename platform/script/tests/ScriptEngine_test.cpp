// Real scripts through the engine against a recording executor.
#include "platform/script/ScriptEngine.h"

#include "platform/automation/Collection.h"
#include "platform/automation/KsError.h"
#include "platform/script/ScriptValues.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::automation;
using platform::script::ScriptEngine;

namespace {

// Stands where the job's executor stands: Exec receives the output lines; the other members
// call back into the engine the way the batch commands do.
class Recorder : public Dispatch {
public:
  std::vector<std::string> lines;
  // Weak because the engine holds this recorder in its variable Cuter; a strong pointer back would
  // form a cycle and neither would be freed.
  std::weak_ptr<ScriptEngine> engine;
  std::string folder = "/ws";
  int stopAfter = -1; // Exec empties the program text at this many lines

  // Members are matched without regard to case. The engine pointer is null when no engine was set,
  // so only members that call back need one; plain Exec works without it.
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    auto eng = engine.lock();
    if (equalsIgnoreCase(member, "Exec")) {
      lines.push_back(args[0].toText());
      // The test is for equality, so the text is emptied once, at exactly that line, and the
      // default of -1 matches no count.
      if (static_cast<int>(lines.size()) == stopAfter)
        eng->setProgramText("");
      return true;
    }
    if (equalsIgnoreCase(member, "Echo")) {
      // Asks for the position from inside a member call, so it records what the engine reports
      // while the statement is still running.
      lines.push_back("echo " + std::to_string(eng->currentLineNumber()) + ": " +
                      eng->currentLine());
      return {};
    }
    if (equalsIgnoreCase(member, "Collect")) {
      auto c = Collection::make();
      for (const Variant& a : args)
        c->add(a, a.toText());
      return c;
    }
    if (equalsIgnoreCase(member, "Merge")) { // Dst by reference
      // A variable without an object is replaced by a new collection, which the script sees only
      // if the engine writes the argument back.
      if (!args[0].isObject())
        args[0] = Variant(Collection::make());
      // The cast is unchecked: a script that passes an object here must pass a Collection.
      auto dst = std::static_pointer_cast<Collection>(args[0].object());
      dst->addUnique(args[1], args[1].toText());
      // Returns the same collection, not a copy, so items added later show through the returned
      // value too.
      return args[0];
    }
    if (equalsIgnoreCase(member, "Fail"))
      throw KsError(err::RepositoryInit, "Executer.Merge", "Incorrect type of the second argument");
    if (equalsIgnoreCase(member, "Project")) {
      eng->updateVar("Project.Name", args[0]);
      return {};
    }
    // Adds the quotes that make the argument a text expression, so its bracketed parts are
    // evaluated with the running script's variables.
    if (equalsIgnoreCase(member, "Expand"))
      return eng->eval("\"" + args[0].toText() + "\"");
    if (equalsIgnoreCase(member, "Param")) { // asks the engine by name, as a command does
      Variant fv[2] = {args[0], Variant()};
      eng->invoke("FetchVar", CallKind::Method, fv);
      // fv[1] starts empty and is filled by FetchVar; an unknown name raises an error before this
      // line.
      return fv[1];
    }
    if (equalsIgnoreCase(member, "Nested")) { // a second engine inside a member call
      auto second = std::make_shared<ScriptEngine>();
      // shared_from_this works only because recorders are made with make_shared. The inner engine
      // writes into the same lines, so the order across both engines can be checked.
      second->updateVar("Cuter", Variant(shared_from_this()));
      second->setProgramText("S = Cuter service \"Exec\"\noutput S\n" + args[0].toText());
      second->run();
      return {};
    }
    if (equalsIgnoreCase(member, "Describe")) { // reads a list value the way query building does
      return describe(args[0]);
    }
    if (equalsIgnoreCase(member, "Option")) { // an indexed property: Option(path) = value
      if (kind == CallKind::Let || kind == CallKind::Set) {
        std::string call = "let";
        // The assigned value comes last, after the index arguments: Option("a", 2) = 3 is recorded
        // as "let a 2 3".
        for (const Variant& a : args)
          call += " " + a.toText();
        lines.push_back(call);
        return {};
      }
      return "get " + args[0].toText();
    }
    if (equalsIgnoreCase(member, "WorkspaceFolder")) {
      if (kind == CallKind::Let)
        folder = args[0].toText();
      return folder;
    }
    raiseNotSupported("Recorder", member);
  }
  std::string typeName() const override { return "Executor"; }

  // Writes nested lists with parentheses, calling itself for each element: the list (1, _, True)
  // becomes "(1 _ true)", where true is the text that Job gives the variable True.
  static std::string describe(const Variant& v) {
    if (!v.isObject())
      return v.isMissing() ? "_" : v.toText();
    EXPECT_TRUE(equalsIgnoreCase(v.object()->typeName(), "zqcollection"));
    Variant parts = getProperty(v.object(), "Components");
    std::string out = "(";
    for (size_t i = 0; i < parts.array().size(); ++i)
      out += (i ? " " : "") + describe(parts.array()[i]);
    return out + ")";
  }
};

// Puts two lines in front of the job, so job line n is program line n + 2; the line numbers
// expected in these tests include that shift.
std::string wrap(const std::string& job) {
  return "Stream = Cuter service \"Exec\"\r\noutput Stream\r\n" + job + "\r\nclose Stream";
}

// An engine with a recorder and the variables that the jobs below expect. True and False are plain
// texts here, and Nix and _ are missing values.
struct Job {
  std::shared_ptr<ScriptEngine> engine = std::make_shared<ScriptEngine>();
  std::shared_ptr<Recorder> cuter = std::make_shared<Recorder>();
  Job() {
    cuter->engine = engine;
    // Must come before the updateVar calls, since it would forget what they define.
    engine->clearMemory();
    engine->updateVar("Cuter", Variant(cuter));
    engine->updateVar("True", "true");
    engine->updateVar("False", "false");
    engine->updateVar("Nix", Variant::missing());
    engine->updateVar("_", Variant::missing());
  }
  // The recorder is not cleared between runs, so a second run on the same Job returns the earlier
  // lines as well.
  std::vector<std::string> run(const std::string& job) {
    engine->setProgramText(wrap(job));
    engine->run();
    return cuter->lines;
  }
  // Runs a job that must fail and returns its error. If it succeeds, the test is marked as failed
  // and an error with number 0 is returned, so the caller's checks can go on.
  KsError fail(const std::string& job) {
    try {
      run(job);
    } catch (const KsError& e) {
      return e;
    }
    // Some jobs are a megabyte long, so only their start is printed.
    ADD_FAILURE() << "no error for: " << job.substr(0, 80);
    return KsError(0, "", "");
  }
};

using Lines = std::vector<std::string>;

std::string repeat(const std::string& piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

TEST(ScriptEngine, WrapperSendsOutputLinesInOrderWithExpressionsInterpolated) {
  Job job;
  job.engine->updateVar("Prm.ws", "/data/ws");
  job.engine->updateVar("Prm.Count", int32_t(1));
  // Comments and blank lines give no output, and outer spaces are cut. In a line, [[ stands for
  // one bracket and a lone ] is plain text, while the ] inside the quoted "]" does not end its
  // expression. Words such as Close reach the output unless the line is a real statement.
  const std::string text = "' weekly job\r\n"
                           "REM not a line\r\n"
                           "\r\n"
                           "   Open [Prm.ws]   \r\n"
                           "Project Main\r\n"
                           "* [Prm.Count] parameter, [[literal] and a ] alone\r\n"
                           "Log [\"a\" & \"]\"] [Cuter.WorkspaceFolder]\r\n"
                           "Metering T|weekly\r\n"
                           "Close\r\n"
                           "Close the door\r\n"
                           "file.txt is a name\r\n"
                           "Define [\"=\"] value\r\n"
                           "Verify CL *";
  EXPECT_EQ(job.run(text),
            (Lines{"Open /data/ws", "Project Main", "* 1 parameter, [literal] and a ] alone",
                   "Log a] /ws", "Metering T|weekly", "Close", "Close the door",
                   "file.txt is a name", "Define = value", "Verify CL *"}));
}

TEST(ScriptEngine, StatementsAndExpressions) {
  struct Case {
    const char* job;
    Lines expected;
  };
  // Worked values: 10 to 1 step -4 gives 10, 6, 2 and stops because -2 is past the end. In the
  // nested loops exit for leaves only the inner loop, so L11 and L21 appear before the outer one
  // ends at i = 2. [1 + 2 & 3] adds first and then joins 3 and 3 to 33, and -2147483647 - 2 goes
  // beyond 32 bits without wrapping.
  const Case cases[] = {
      {"x = 2\nif x = 1 then\nA\nelseif x = 2 then\nB\nelse\nC\nend if", {"B"}},
      {"if 0 then\nA\nelse\nC\nendif", {"C"}},
      {"if \"TRUE\" then Yes [1]\nif \"0\" then No", {"Yes 1"}},
      {"for i = 1 to 3\nL[i]\nnext i", {"L1", "L2", "L3"}},
      {"for i = 10 to 1 step -4\nL[i]\nnext", {"L10", "L6", "L2"}},
      {"for i = 1 to 0\nNever\nnext", {}},
      {"for i = 0.5 to 1.5 step 0.5\nL[i]\nnext", {"L0.5", "L1", "L1.5"}},
      {"for each p in (\"a\", 2, \"c\")\nP [p]\nnext p", {"P a", "P 2", "P c"}},
      {"for each p in Cuter.Collect(\"x\", \"y\")\nP [p]\nnext", {"P x", "P y"}},
      {"n = 0\nwhile n < 3\nn = n + 1\nW[n]\nwend", {"W1", "W2", "W3"}},
      {"n = 0\nwhile True\nn = n + 1\nif n > 2 then exit while\nend while\nN[n]", {"N3"}},
      {"for i = 1 to 9\nfor j = 1 to 9\nif j = 2 then exit for\nL[i][j]\nnext\nif i = 2 then exit "
       "for\nnext",
       {"L11", "L21"}},
      {"Prm.Count = 2\nProject.Name = \"Main\"\nP [Prm.Count] [Project.Name]", {"P 2 Main"}},
      {"x = \"abc\"\nif x = \"ABC\" and not (x <> \"abc\") then Same", {"Same"}},
      {"if 10 = \"10\" and \"10\" > 9 and \"b\" > \"A\" then Numbers", {"Numbers"}},
      {"V [7 mod 3] [7 / 2] [2 * 3 - -1] [1 + 2 & 3] [-2147483647 - 2]",
       {"V 1 3.5 7 33 -2147483649"}},
      {"V [Len(\"abcd\")] [Left(\"abcd\", 2)] [Right(\"abcd\", 3)] [Mid(\"abcd\", 2, 2)] "
       "[Mid(\"abcd\", 3)]",
       {"V 4 ab bcd bc cd"}},
      {"V [UCase(\"aB\")] [LCase(\"aB\")] <[Trim(\"  x  \")]> [CStr(12)] [CLng(\"41\") + 1]",
       {"V AB ab <x> 12 42"}},
      {"V [IsEmpty(nothing)] [IsMissing(_)] [IsMissing(Nix)] [IsEmpty(1)]",
       {"V True True True False"}},
      {"s = \"q\"\nV [\"say \"\"[s]\"\" [[ok]\"]", {"V say \"q\" [ok]"}},
      {"call Cuter.Echo\n  Cuter.Echo()\nif 1 then Cuter.Echo",
       {"echo 3: call Cuter.Echo", "echo 4: Cuter.Echo()", "echo 5: if 1 then Cuter.Echo"}},
      {"Cuter.WorkspaceFolder = \"/x\"\nW [Cuter.WorkspaceFolder]", {"W /x"}},
      {"Cuter.Project \"Main\"\nP [Project.Name]", {"P Main"}},
  };
  for (const Case& c : cases) {
    // A new Job for each case, so variables and recorded lines do not carry over.
    Job job;
    SCOPED_TRACE(c.job);
    try {
      EXPECT_EQ(job.run(c.job), c.expected);
    } catch (const KsError& e) {
      // Catching here reports the failing line and lets the remaining cases run.
      ADD_FAILURE() << e.number() << " " << e.description() << " at " << job.engine->currentLine();
    }
  }
}

TEST(ScriptEngine, PlainVariablesPassedToMembersGetTheValueWrittenBack) {
  Job job;
  // c starts unbound; the first Merge creates the collection and the write-back binds it. x is
  // that same collection, so both count three after the last call, although x was assigned when it
  // held two.
  EXPECT_EQ(job.run("Cuter.Merge c, \"A\"\nx = Cuter.Merge(c, \"B\")\n"
                    "Cuter.Merge c, (\"ignored\")\nC [c.Count] [x.Count] [c.Item(2)]"),
            (Lines{"C 3 3 B"}));
  // A name that goes through an object is passed by value, and an unchanged unbound name
  // stays unbound, so Prm.x does not become a member of an empty Prm.
  Job other;
  other.engine->updateVar("Prm.x", "1");
  // Cuter.Collect gets the unbound Prm as an argument and leaves it unchanged. Prm.x must still
  // read the variable set above.
  EXPECT_EQ(other.run("Cuter.Collect Prm, Cuter.WorkspaceFolder\nX [Prm.x]"), (Lines{"X 1"}));
}

TEST(ScriptEngine, EvalReadsQuotedTextWithBracketedParts) {
  Job job;
  job.engine->updateVar("x", int32_t(5));
  job.engine->updateVar("Project.Name", "Main");
  EXPECT_EQ(job.engine->eval("\"a [x] b\"").toText(), "a 5 b");
  // With x = 5 the second bracket gives 10, and the text between the brackets is kept, so the
  // result is Main_10.csv.
  EXPECT_EQ(job.engine->eval("\"[Project.Name]_[x * 2].csv\"").toText(), "Main_10.csv");
  EXPECT_EQ(job.engine->eval("\"no brackets\"").toText(), "no brackets");
  // From a member called by a running script, with the script's variables.
  EXPECT_EQ(job.engine->eval("\"[[x] is [x]\"").toText(), "[x] is 5");
  // The text is expanded twice: the script turns "y=[[y]" into y=[y], then Expand quotes that and
  // evaluates it, which gives y=3.
  EXPECT_EQ(job.run("y = 3\nE [Cuter.Expand(\"y=[[y]\")]"), (Lines{"E y=3"}));
  try {
    job.engine->eval("\"a [x b\"");
    FAIL();
  } catch (const KsError& e) {
    EXPECT_EQ(e.number(), err::SyntaxError);
  }
}

TEST(ScriptEngine, FetchVarWritesTheValueIntoItsSecondArgument) {
  Job job;
  job.engine->updateVar("Prm.slices", "S1");
  // The stored name is Prm.slices, so this also checks that names are found without regard to
  // case.
  EXPECT_EQ(job.run("P [Cuter.Param(\"prm.SLICES\")]"), (Lines{"P S1"}));
  Variant args[2] = {Variant("nosuch"), Variant()};
  try {
    job.engine->invoke("FetchVar", CallKind::Method, args);
    FAIL();
  } catch (const KsError& e) {
    EXPECT_EQ(e.number(), 500);
  }
  job.engine->clearMemory();
  // The typed call reports a forgotten variable as nullopt, where the late-bound FetchVar above
  // raises error 500.
  EXPECT_FALSE(job.engine->fetchVar("Prm.slices"));
}

TEST(ScriptEngine, ListValuesAreZQCollectionsWithComponents) {
  Job job;
  // Parentheses around one expression give just its value, so (("x")) prints x, while () is an
  // empty list. l(1) goes through the default member and counts from 1.
  EXPECT_EQ(job.run("D [Cuter.Describe((\"obj\", \"RULE\", (\"rel\", \"R_PRODUCE\", (\"obj\", "
                    "\"RULE\"))))]\n"
                    "D [Cuter.Describe(())] [Cuter.Describe((\"x\"))] [Cuter.Describe((1, _, "
                    "True))]\n"
                    "l = (\"a\", \"b\")\nD [l.Count] [l.Item(2)] [l(1)]"),
            (Lines{"D (obj RULE (rel R_PRODUCE (obj RULE)))", "D () x (1 _ true)", "D 2 b a"}));
}

TEST(ScriptEngine, SettingProgramTextEndsTheRunAfterTheCurrentStatement) {
  Job job;
  // B is recorded before Exec empties the text, so it appears, and C is the first statement not
  // run.
  job.cuter->stopAfter = 2;
  EXPECT_EQ(job.run("A\nB\nC\nD"), (Lines{"A", "B"}));
  Job loop;
  loop.cuter->stopAfter = 5;
  // The loop condition stays true, so only the emptied text can end this run.
  EXPECT_EQ(loop.run("while 1\nTick\nwend").size(), 5u);
  Job nested;
  nested.cuter->stopAfter = 3;
  // The third line is written in the inner loop; that neither loop goes on shows that the stop
  // reaches through all levels.
  EXPECT_EQ(nested.run("for i = 1 to 5\nfor j = 1 to 5\nL[i][j]\nnext\nnext"),
            (Lines{"L11", "L12", "L13"}));
  // The next run parses the new text afresh.
  nested.engine->setProgramText(wrap("After"));
  nested.engine->run();
  // After is the fourth recorded line, so stopAfter = 3 does not match again and the new text runs
  // to its end.
  EXPECT_EQ(nested.cuter->lines.back(), "After");
}

TEST(ScriptEngine, MemberWithArgumentsTakesAnAssignedValueAsItsLet) {
  Job job;
  // An argument list followed by = is an assignment, with or without a space before the
  // parenthesis. The right side is evaluated first, so 1 + 2 arrives as 3.
  EXPECT_EQ(job.run("Cuter.Option(\"Registration/DefSourceDir\") = \"/x\"\n"
                    "Cuter.Option(\"a\", 2) = 1 + 2\n"
                    "v = Cuter.Option(\"b\")\n"
                    "Got [v]\n"
                    "Cuter.Option (\"c\") = \"d\""),
            (Lines{"let Registration/DefSourceDir /x", "let a 2 3", "Got get b", "let c d"}));
  // Without an object on the way there is nothing to call the let of.
  EXPECT_EQ(job.fail("Nobody.Option(\"p\") = 1").number(), err::ObjectRequired);
}

TEST(ScriptEngine, PollHookRunsEveryFewStepsAndMayEndTheRun) {
  Job job;
  int polls = 0;
  job.engine->setPollHook([&] { ++polls; }, 10);
  job.run("for i = 1 to 100\nx = i\nnext");
  // 100 statements in the body and 100 loop turns, plus the wrapper's lines.
  EXPECT_GE(polls, 20);
  EXPECT_LE(polls, 21);
  // A loop without any batch line ends when the hook empties the program text, as a stop does.
  Job loop;
  int turns = 0;
  loop.engine->setPollHook(
      [&] {
        // Emptying the text at the third poll must end the run before After is written.
        if (++turns == 3)
          loop.engine->setProgramText("");
      },
      100);
  EXPECT_EQ(loop.run("while 1\ni = i + 1\nwend\nAfter"), Lines{});
  // Exactly three: once the run has ended, no further poll may follow.
  EXPECT_EQ(turns, 3);
  // Three polls are 300 steps, and one round takes two (the statement and the loop turn), so i is
  // near 150 by then.
  EXPECT_GT(loop.engine->fetchVar("i")->toInt32(), 100);
  // What the hook raises ends the run unchanged.
  Job failing;
  failing.engine->setPollHook([] { throw KsError(err::StopRequest, "StopRequest", "StopRequest"); },
                              5);
  KsError e = failing.fail("while 1\nwend");
  // Number and source both have to survive, so that a host can tell its own stop request from a
  // script error.
  EXPECT_EQ(e.number(), err::StopRequest);
  EXPECT_EQ(e.source(), "StopRequest");
}

TEST(ScriptEngine, StepLimitEndsLoopsWithoutStatements) {
  Job job;
  job.engine->setStepLimit(1000);
  // The loop body is empty, so only counting the loop turns can reach the limit.
  EXPECT_EQ(job.fail("while 1\nwend").number(), err::InvalidCall);
  EXPECT_EQ(job.engine->currentLineNumber(), 3);
  // The first job used up its allowance; setting the limit again restarts the count.
  job.engine->setStepLimit(1000);
  // A step of 0 would never reach 10, so this loop too ends only through the limit.
  EXPECT_EQ(job.fail("for i = 1 to 10 step 0\nnext").number(), err::InvalidCall);
}

TEST(ScriptEngine, ErrorsKeepTheirNumberSourceAndThePositionOfTheFailingLine) {
  Job job;
  // The failing call sits inside a block and is indented: the position must name the inner
  // statement, not the if, and currentLine must come back trimmed.
  KsError e = job.fail("A\nif 1 then\n   Cuter.Fail 1, 2\nend if\nB");
  EXPECT_EQ(e.number(), err::RepositoryInit);
  EXPECT_EQ(e.source(), "Executer.Merge");
  EXPECT_EQ(e.description(), "Incorrect type of the second argument");
  EXPECT_EQ(job.engine->currentLineNumber(), 5); // two wrapper lines above the job's line 3
  EXPECT_EQ(job.engine->currentLine(), "Cuter.Fail 1, 2");
  // A ran before the failure and B did not run after it.
  EXPECT_EQ(job.cuter->lines, (Lines{"A"}));

  struct Case {
    const char* job;
    int32_t number;
    int32_t line;
  };
  // Lines are program lines, two more than in the job: the failing fifth line of the while case is
  // expected as 7, which also shows that the position moves on after a loop.
  const Case cases[] = {
      {"A\nif \"maybe\" then X", err::TypeMismatch, 4},
      {"x = 1 / 0", 11, 3},
      {"n = 0\nwhile n < 2\nn = n + 1\nwend\nx = Nothing.Member(1)", err::ObjectRequired, 7},
      {"for each x in 5\nnext", 451, 3},
      {"x = Cuter.NoSuchMember", err::NotSupported, 3},
      {"x = Unknown(1)", err::TypeMismatch, 3},
      {"x = Left(\"a\")", err::WrongArgCount, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    Job j;
    KsError err = j.fail(c.job);
    EXPECT_EQ(err.number(), c.number);
    // Errors raised by the script itself start without a source; the engine must have filled in
    // its own.
    EXPECT_FALSE(err.source().empty());
    EXPECT_EQ(j.engine->currentLineNumber(), c.line);
  }
}

TEST(ScriptEngine, ScriptNameStaysAfterTheWrappedTextIsSet) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("script_name_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "job.sj").string();
  // The temporary stream is closed at the end of this statement, so the whole file is written
  // before it is loaded.
  std::ofstream(path) << "\xEF\xBB\xBF" << "A\r\nCuter.Fail\r\n";
  Job job;
  job.engine->loadProgram(path);
  // The three bytes of the byte order mark are gone, but the CR LF line ends are kept.
  EXPECT_EQ(job.engine->programText(), "A\r\nCuter.Fail\r\n");
  job.engine->setProgramText(wrap(job.engine->programText()));
  EXPECT_THROW(job.engine->run(), KsError);
  EXPECT_EQ(job.engine->currentScriptName(), path);
  EXPECT_EQ(job.engine->currentLineNumber() - 2, 2);
  EXPECT_THROW(job.engine->loadProgram((dir / "missing.sj").string()), KsError);
  std::filesystem::remove_all(dir);
}

TEST(ScriptEngine, SyntaxErrorsRunNothingAndNameTheLine) {
  struct Case {
    std::string job;
    int32_t line; // in the job text
    const char* description;
  };
  // 150 nested blocks are more than the parser's bound of 100, so the error is expected at the
  // 101st if.
  const std::string deepIf = [] {
    std::string s;
    for (int i = 0; i < 150; ++i)
      s += "if 1 then\n";
    return s;
  }();
  // An unclosed block is reported at the line that opens it, not at the end of the text. The
  // megabyte cases must end in an error without exhausting the stack: even the flat chain of +1
  // counts as nesting. The brackets are odd in number, so they pair up as literal ones and the
  // last opens an expression that is not closed.
  const Case cases[] = {
      {"A\nx = \"open text", 2, "unterminated text"},
      {"A\nLog [x", 2, "unterminated bracket"},
      {"A\nLog [x y]", 2, "']' expected"},
      {"A\nif 1 then\nB", 2, "'if' without 'end if'"},
      {"for i = 1 to 2\nB", 1, "'for' without 'next'"},
      {"A\n\nwhile 1\nB", 3, "'while' without 'wend'"},
      {"A\nnext", 2, "'next' without 'for'"},
      {"end if", 1, "'end if' without 'if'"},
      {"for i = 1 to 2\nnext j", 2, "does not match"},
      {"exit for", 1, "outside a 'for' loop"},
      {"x = (1, 2", 1, "')' expected"},
      {"x = ", 1, "expression expected"},
      {"if x then\nelse\nelse\nend if", 3, "'else' without 'if'"},
      {deepIf, 101, "nested too deep"},
      {"x = " + std::string(1 << 20, '('), 1, "nesting too deep"},
      {"x = 1" + repeat("+1", 1 << 19), 1, "nesting too deep"},
      {"Log " + std::string((1 << 20) + 1, '[') + "x", 1, "unterminated bracket"},
      {"x = \"" + std::string(1 << 20, 'a'), 1, "unterminated text"},
      {"x = " + repeat("a.", 1 << 19) + "a", 1, "too many parts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job.substr(0, 60));
    Job job;
    // Before comes first so that a program run only up to the error would leave a line behind; the
    // check on empty lines below would catch it.
    KsError e = job.fail("Before\n" + c.job);
    EXPECT_EQ(e.number(), err::SyntaxError);
    EXPECT_NE(e.description().find("Syntax error"), std::string::npos);
    EXPECT_NE(e.description().find(c.description), std::string::npos) << e.description();
    // Three lines precede the case: two from the wrapper and Before.
    EXPECT_EQ(job.engine->currentLineNumber() - 3, c.line);
    EXPECT_TRUE(job.cuter->lines.empty());
  }
}

TEST(ScriptEngine, LongLinesRun) {
  Job job;
  const std::string text(1 << 20, 'x');
  // The 6 extra bytes are "Log " and " 1", the evaluated bracket with its space.
  EXPECT_EQ(job.run("Log " + text + " [1]").at(0).size(), text.size() + 6);
  // The first run's line is still recorded, so this one is read from the back.
  EXPECT_EQ(job.run("s = \"" + text + "\"\nL [Len(s)]").back(), "L 1048576");
}

TEST(ScriptEngine, MembersMayRunASecondEngine) {
  Job job;
  // The outer script already expands the bracket inside its text, so the inner engine receives the
  // finished line Inner 2.
  EXPECT_EQ(job.run("A\nCuter.Nested \"Inner [1 + 1]\"\nB"), (Lines{"A", "Inner 2", "B"}));
  // An error of the inner engine reaches the outer script with the outer line as position.
  KsError e = job.fail("Cuter.Nested \"x = \"\"open\"");
  // The doubled quotes stand for one each, so the inner engine gets x = "open and fails to parse
  // it, while the outer script itself is valid.
  EXPECT_EQ(e.number(), err::SyntaxError);
  EXPECT_EQ(job.engine->currentLine(), "Cuter.Nested \"x = \"\"open\"");
}

TEST(ScriptEngine, IsACreatableComponentWithLateBoundMembers) {
  ComponentRegistry registry;
  platform::script::registerScriptEngine(registry);
  // The registry is local to this test, and the ProgID is looked up without regard to case.
  DispatchPtr engine = registry.create("zelvaqornocx.ZELVAQORN");
  // This recorder has no engine pointer, so the script may use only members that do not call back.
  auto cuter = std::make_shared<Recorder>();
  callMethod(engine, "ClearMemory");
  callMethod(engine, "UpdateVar", {Variant("Cuter"), Variant(cuter)});
  callMethod(engine, "UpdateVar", {Variant("n"), Variant(int32_t(2))});
  letProperty(engine, "ProgramText", wrap("N [n]"));
  EXPECT_EQ(getProperty(engine, "ProgramText").toText(), wrap("N [n]"));
  callMethod(engine, "Run");
  EXPECT_EQ(cuter->lines, (Lines{"N 2"}));
  EXPECT_EQ(getProperty(engine, "CurrentLineNumber").toInt32(), 4);
  EXPECT_EQ(getProperty(engine, "CurrentLine").toText(), "close Stream");
  // Eval takes a bare expression as well as quoted text, and n still has its value after the run.
  EXPECT_EQ(callMethod(engine, "Eval", {Variant("n + 1")}).toInt32(), 3);

  // CreateObject goes through the process's registry.
  platform::script::registerScriptEngine(ComponentRegistry::instance());
  Job job;
  // The created engine has its own variables: k is set to 4 there, and its Eval gives 4 * 2 = 8.
  EXPECT_EQ(job.run("e = CreateObject(\"ZelvaQornOCX.ZelvaQorn\")\ne.UpdateVar \"k\", 4\n"
                    "K [e.Eval(\"k * 2\")]"),
            (Lines{"K 8"}));
}

TEST(ScriptEngine, OutputAndCloseOnlyTakeStreams) {
  Job job;
  // Output report.txt names no stream, so it is an ordinary output line. After the close, output
  // Stream makes the same stream current again.
  EXPECT_EQ(job.run("Output report.txt\nclose Stream\noutput Stream\nAgain"),
            (Lines{"Output report.txt", "Again"}));
  Job closed;
  // Closing is no error in itself; the next output line fails because it has nowhere to go.
  KsError e = closed.fail("close Stream\nLost");
  EXPECT_EQ(closed.engine->currentLine(), "Lost");
  EXPECT_NE(e.description().find("No output stream"), std::string::npos);
}

} // namespace

TEST(ScriptEngine, TextsLongerThanTheLimitAreOutOfStringSpace) {
  EXPECT_EQ(ScriptEngine().stringLimit(), size_t(256) << 20);
  // Doubling a text forty times: an error of the job, long before memory runs out.
  for (const char* doubling : {"x = x & x", "x = \"[x][x]\"", "x = x & \"\" & x"}) {
    Job job;
    // The limit is 65536 bytes. x starts with 2 and doubles on each turn, so turn 15 reaches
    // exactly 65536, which is still allowed, and turn 16 fails.
    job.engine->setStringLimit(1 << 16);
    KsError e = job.fail(std::string("x = \"ab\"\nfor i = 1 to 40\n") + doubling + "\nnext");
    EXPECT_EQ(e.number(), 14) << doubling;
    EXPECT_EQ(e.description(), "Out of string space") << doubling;
    // The last text within the limit is still there.
    EXPECT_EQ(job.engine->fetchVar("x")->toText().size(), size_t(1) << 16) << doubling;
  }
  Job job;
  job.engine->setStringLimit(6); // "A abab" is the longest text this job builds
  // A text exactly as long as the limit must pass; only a longer one is an error.
  EXPECT_EQ(job.run("x = \"ab\"\nx = x & x\nA [x]"), Lines{"A abab"});
}

TEST(ScriptEngine, TheStringLimitIsASettingOfTheInstallation) {
  auto home = std::filesystem::temp_directory_path() / ("kestrion-home-" + std::to_string(getpid()));
  std::filesystem::create_directories(home / "Data");
  std::ofstream(home / "Data" / "Registry.ini") << "[Script]\nStringLimit=1000\n";
  const char* before = std::getenv("KESTRION_HOME");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  std::string saved = before ? before : "";
  ::setenv("KESTRION_HOME", home.c_str(), 1);
  // The constructor reads the setting, so the engine has to be created while the variable points
  // at the test folder.
  size_t limit = ScriptEngine().stringLimit();
  // Puts the environment back, removing the variable if it was not set before, so that later tests
  // are not affected.
  before ? ::setenv("KESTRION_HOME", saved.c_str(), 1) : ::unsetenv("KESTRION_HOME");
  std::filesystem::remove_all(home);
  EXPECT_EQ(limit, 1000u);
}

TEST(ScriptEngine, AProgramThatIsNoRegularFileIsRefusedAtOnce) {
  auto dir = std::filesystem::temp_directory_path() / ("kestrion-fifo-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "folder.sj");
  // Opening a FIFO for reading blocks until someone writes, so without the check in loadProgram
  // this test would hang instead of failing.
  ASSERT_EQ(::mkfifo((dir / "pipe.sj").c_str(), 0600), 0);
  // A folder also exists without being a regular file, so it must give the same error as the pipe.
  for (const char* name : {"pipe.sj", "folder.sj"}) {
    ScriptEngine engine;
    try {
      engine.loadProgram((dir / name).string());
      ADD_FAILURE() << name;
    } catch (const KsError& e) {
      EXPECT_EQ(e.number(), 75);
      EXPECT_EQ(e.description(), "Not a regular file: " + (dir / name).string());
    }
  }
  std::filesystem::remove_all(dir);
}

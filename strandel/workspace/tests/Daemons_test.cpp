/*
 * Drives Daemons with recording components and checks which of their members are called and in
 * what order. The fixture registers one factory per tag, and load wraps a test's CASE entries in
 * an options document, so it has to come before the first use of Daemons. All recorders write into
 * one event list, which makes the order across daemons visible. That list belongs to the fixture
 * and outlives the Daemons object local to each test.
 */
#include "strandel/workspace/Daemons.h"

#include "platform/automation/ComponentRegistry.h"
#include "platform/xml/Xml.h"

#include <gtest/gtest.h>

using namespace strandel::workspace;
using namespace platform::automation;

namespace {
// Writes "<tag>.Start" and "<tag>.DeInit" into a shared event list.
class RecordingDaemon : public Dispatch {
public:
  RecordingDaemon(std::string tag, std::vector<std::string>& events, bool failing)
      : tag_(std::move(tag)), events_(events), failing_(failing) {}
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    // Recorded before the failure below is thrown, so the calls a failing daemon received show up
    // in the events as well.
    events_.push_back(tag_ + "." + std::string(member));
    if (equalsIgnoreCase(member, "Start")) {
      EXPECT_EQ(args.size(), 1u);
      // EXPECT_EQ reports a wrong count but does not stop the function, so the access needs its
      // own guard.
      if (!args.empty())
        startedWith = args[0].isObject() ? args[0].object() : nullptr;
    }
    if (failing_)
      throw KsError(5, tag_, "daemon failure");
    return {};
  }
  std::string typeName() const override { return "RecordingDaemon"; }
  DispatchPtr startedWith;

private:
  std::string tag_;
  std::vector<std::string>& events_;
  bool failing_;
};

// Raises on every member, so it serves only as an identity: tests compare the pointer a daemon was
// started with.
class Workspace : public Dispatch {
public:
  Variant invoke(std::string_view m, CallKind, std::span<Variant>) override {
    raiseNotSupported("Workspace", m);
  }
  std::string typeName() const override { return "Workspace"; }
};

struct DaemonsTest : ::testing::Test {
  std::vector<std::string> events;
  pugi::xml_document doc;
  DispatchPtr workspace = std::make_shared<Workspace>();
  std::vector<std::string> progIds;

  void SetUp() override {
    for (const char* tag : {"A", "B", "S", "F"}) {
      std::string progId = std::string("DaemonsTest.") + tag;
      bool failing = std::string(tag) == "F";
      // The factory captures the fixture by pointer, which is why TearDown has to unregister it
      // before the fixture is gone. Copying tag is enough, since it points to a string literal.
      ComponentRegistry::instance().registerFactory(progId, [this, tag, failing] {
        return std::make_shared<RecordingDaemon>(tag, events, failing);
      });
      progIds.push_back(progId);
    }
  }
  void TearDown() override {
    for (const auto& p : progIds)
      ComponentRegistry::instance().unregisterFactory(p);
  }
  void load(const char* daemonCases) {
    // The second list holds an entry X with a working component, so a lookup that strayed outside
    // the Daemons list would start a daemon and be noticed.
    std::string text = std::string("<KSOPTIONS><LIST ID=\"Daemons\">") + daemonCases +
                       "</LIST><LIST ID=\"Other\"><CASE NAME=\"X\"><TEXT NAME=\"ActiveX\" "
                       "VALUE=\"DaemonsTest.A\"/></CASE></LIST></KSOPTIONS>";
    ASSERT_TRUE(platform::xml::loadText(doc, text));
  }
};

// Covers the three forms of OnDemand: absent for Alpha, true for Search, false for Beta. Only true
// keeps a daemon from starting with CallDaemons.
const char* kTwoAndOnDemand =
    R"(<CASE NAME="Alpha"><TEXT NAME="ActiveX" VALUE="DaemonsTest.A"/></CASE>)"
    R"(<CASE NAME="Search"><TEXT NAME="ActiveX" VALUE="DaemonsTest.S"/>)"
    R"(<BOOL NAME="OnDemand" VALUE="true"/></CASE>)"
    R"(<CASE NAME="Beta"><TEXT NAME="ActiveX" VALUE="DaemonsTest.B"/>)"
    R"(<BOOL NAME="OnDemand" VALUE="false"/></CASE>)";
} // namespace

TEST_F(DaemonsTest, StartOnceInOrderAndOnDemandOnlyWhenAsked) {
  load(kTwoAndOnDemand);
  Daemons d;
  d.CallDaemons(doc, workspace);
  d.CallDaemons(doc, workspace);
  // One Start each after two calls: daemons already running are not started again.
  EXPECT_EQ(events, (std::vector<std::string>{"A.Start", "B.Start"}));

  EXPECT_EQ(d.Daemon("search", doc, workspace), nullptr); // exact in the options
  DispatchPtr search = d.Daemon("Search", doc, workspace);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(static_cast<RecordingDaemon&>(*search).startedWith, workspace);
  EXPECT_EQ(d.Daemon("SEARCH", doc, workspace), search); // any case once running
  EXPECT_EQ(d.running(), 3u);

  d.KillDaemons();
  // Daemons end in reverse order of their start, so Search, started last on request, gets DeInit
  // first.
  EXPECT_EQ(events, (std::vector<std::string>{"A.Start", "B.Start", "S.Start", "S.DeInit",
                                              "B.DeInit", "A.DeInit"}));
  EXPECT_EQ(d.running(), 0u);
  // The list is gone with them: the next open starts the daemons again.
  events.clear();
  d.CallDaemons(doc, workspace);
  EXPECT_EQ(events, (std::vector<std::string>{"A.Start", "B.Start"}));
  EXPECT_EQ(d.running(), 2u);
}

TEST_F(DaemonsTest, DaemonAskedForBeforeTheFirstOpenIsKeptAndTheOthersStillStart) {
  load(kTwoAndOnDemand);
  Daemons d;
  DispatchPtr beta = d.Daemon("Beta", doc, workspace);
  ASSERT_NE(beta, nullptr);
  d.CallDaemons(doc, workspace);
  // Beta keeps its early start and gets no second one; CallDaemons adds only Alpha, although Alpha
  // stands first in the options.
  EXPECT_EQ(events, (std::vector<std::string>{"B.Start", "A.Start"}));
  d.KillDaemons();
  // Beta ends last because it started first; the start order counts here, not the order in the
  // options.
  EXPECT_EQ(events.back(), "B.DeInit");
}

TEST_F(DaemonsTest, UnknownNamesAndComponentsGiveNothing) {
  load(R"(<CASE NAME="Gone"><TEXT NAME="ActiveX" VALUE="DaemonsTest.NoSuchComponent"/></CASE>)"
       R"(<CASE NAME="Alpha"><TEXT NAME="ActiveX" VALUE="DaemonsTest.A"/></CASE>)");
  Daemons d;
  d.CallDaemons(doc, workspace);
  // The entry whose component cannot be created is passed over and does not hold up Alpha behind
  // it.
  EXPECT_EQ(events, (std::vector<std::string>{"A.Start"}));
  EXPECT_EQ(d.Daemon("Gone", doc, workspace), nullptr);
  EXPECT_EQ(d.Daemon("Nobody", doc, workspace), nullptr);
  // Names are literals: no quote in a name reaches the other list.
  EXPECT_EQ(d.Daemon("x' or @NAME='X", doc, workspace), nullptr);
  EXPECT_EQ(d.Daemon("X", doc, workspace), nullptr);
  EXPECT_EQ(d.running(), 1u);
}

TEST_F(DaemonsTest, FailingDaemonsAreKeptAndEndedQuietly) {
  load(R"(<CASE NAME="Fails"><TEXT NAME="ActiveX" VALUE="DaemonsTest.F"/></CASE>)");
  Daemons d;
  d.CallDaemons(doc, workspace);
  // Start raised, yet the daemon counts as running, and so it still receives DeInit below.
  EXPECT_EQ(d.running(), 1u);
  EXPECT_NO_THROW(d.KillDaemons());
  EXPECT_EQ(events, (std::vector<std::string>{"F.Start", "F.DeInit"}));
}

TEST_F(DaemonsTest, EntryWithoutNameFailsAfterTheDaemonsBeforeIt) {
  load(R"(<CASE NAME="Alpha"><TEXT NAME="ActiveX" VALUE="DaemonsTest.A"/></CASE>)"
       R"(<CASE><TEXT NAME="ActiveX" VALUE="DaemonsTest.B"/></CASE>)");
  Daemons d;
  // The second entry names a component that exists, so the error comes from the missing NAME
  // alone. It is raised before B starts, while A has already been started.
  EXPECT_THROW(d.CallDaemons(doc, workspace), KsError);
  EXPECT_EQ(events, (std::vector<std::string>{"A.Start"}));
  d.KillDaemons();
}

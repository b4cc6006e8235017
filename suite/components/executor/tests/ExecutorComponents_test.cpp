// The verification stand-in's text checks and source paths; the options stand-in's paths.
#include "suite/components/executor/ExecutorComponents.h"
#include "suite/components/executor/SourceReadAhead.h"

#include "suite/services/OptionsManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace suite::components;
using namespace platform::automation;
namespace fs = std::filesystem;

namespace {

// The third case holds two-, three- and four-byte sequences, so each lead byte form is accepted
// once; the refusals below it each break a different rule.
TEST(Verification, ReadableTextIsUtf8WithoutNul) {
  struct Case {
    std::string bytes;
    bool text;
  } cases[] = {
      {"", true},
      {"PGM\r\nENDPGM\r\n", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {std::string("a\0b", 3), false},
      {"\xC3", false},             // cut short
      {"\xC0\xAF", false},         // overlong
      {"\xED\xA0\x80", false},     // surrogate
      {"\xF4\x90\x80\x80", false}, // past the last code point
      {"\xFF", false},
      {"caf\xE9", false}, // a single-byte code page
  };
  // The bytes are printed on failure because the table rows have no names.
  for (const Case& c : cases)
    EXPECT_EQ(IsReadableText(c.bytes), c.text) << c.bytes;
}

TEST(Verification, LinesCountALastLineWithoutLineEnd) {
  EXPECT_EQ(CountLines(""), 0);
  EXPECT_EQ(CountLines("a"), 1);
  // CR LF must not count twice, and the final line end must not open a third line.
  EXPECT_EQ(CountLines("a\r\nb\r\n"), 2);
  EXPECT_EQ(CountLines("a\nb"), 2);
}

// A workspace whose one object has the given Source; records the return code it is given. The
// object's type derives nothing.
struct FakeType : Dispatch {
  Variant invoke(std::string_view, CallKind, std::span<Variant>) override {
    return Variant("DOCUMENT");
  }
  std::string typeName() const override { return "EntityType"; }
};
struct FakeObject : Dispatch {
  std::string source;
  // Holds "name=value" in call order, so a test can check both what was stored and in which order.
  std::vector<std::string> sets;
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    if (equalsIgnoreCase(member, "EntityType"))
      return Variant(std::static_pointer_cast<Dispatch>(std::make_shared<FakeType>()));
    if (equalsIgnoreCase(member, "Value"))
      return Variant(source);
    if (equalsIgnoreCase(member, "SetValue"))
      sets.push_back(args[0].toText() + "=" + args[1].toText());
    // BeginUpdate and Update end here and, as the repository hands out this object as its database
    // too, so do BeginTrans and CommitTrans.
    return {};
  }
  std::string typeName() const override { return "RepositoryObject"; }
};
struct FakeRepository : Dispatch {
  std::shared_ptr<FakeObject> object = std::make_shared<FakeObject>();
  // Answers any member with the one object: ObjectFromId whatever the id, and also the Database
  // property that Run asks for.
  Variant invoke(std::string_view, CallKind, std::span<Variant>) override {
    return Variant(object);
  }
  std::string typeName() const override { return "ObjectRepository"; }
};
struct FakeWorkspace : Dispatch {
  std::string dir;
  std::shared_ptr<FakeRepository> repository = std::make_shared<FakeRepository>();
  // Run does not return 99, so a match with the expected code proves that ReturnCode was written.
  int32_t rc = 99;
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    if (equalsIgnoreCase(member, "Repository"))
      return Variant(repository);
    if (equalsIgnoreCase(member, "WorkspaceDir"))
      return Variant(dir);
    // Only a Let is recorded, which is how Run reports its code through letProperty.
    if (equalsIgnoreCase(member, "ReturnCode") && kind == CallKind::Let)
      rc = args[0].toInt32();
    return {};
  }
  std::string typeName() const override { return "KSWorkSpace"; }
};

TEST(Verification, SourcesAreReadOnlyFromInsideTheWorkspace) {
  // The process id keeps test runs that overlap from sharing a folder.
  fs::path dir = fs::temp_directory_path() / ("kvs-" + std::to_string(::getpid()));
  fs::create_directories(dir / "Sources/CL");
  std::ofstream(dir / "Sources/CL/A.clp") << "PGM\nENDPGM\n";
  // This file exists, so the case that names it by its absolute path is refused for the form of
  // the path and not because the file is missing.
  std::ofstream(dir / "outside.clp") << "PGM\n";
  // A FIFO or a folder in a source's place is no source: refused at once, never waited on.
  ASSERT_EQ(::mkfifo((dir / "Sources/CL/Fifo.clp").c_str(), 0600), 0);
  fs::create_directories(dir / "Sources/CL/Folder.clp");
  struct Case {
    std::string source;
    int32_t rc;
    std::string message; // the start of ErrMsg
  } cases[] = {
      {"Sources/CL/A.clp", 0, ""},
      {"Sources/CL/Missing.clp", -1,
       "Source file not found: " + (dir / "Sources/CL/Missing.clp").string()},
      {"Sources/CL/Fifo.clp", -1,
       "Source file not found: " + (dir / "Sources/CL/Fifo.clp").string()},
      {"Sources/CL/Folder.clp", -1,
       "Source file not found: " + (dir / "Sources/CL/Folder.clp").string()},
      {"Sources/../../outside.clp", -1, "Source path is not inside the workspace: "},
      {(dir / "outside.clp").string(), -1, "Source path is not inside the workspace: "},
      {"", -1, "Source path is not inside the workspace: "},
  };
  // Each case gets a new workspace and object, so the recorded sets and the return code cannot
  // come from an earlier one. No read-ahead is alive here, so Run reads the files itself.
  for (const Case& c : cases) {
    auto ws = std::make_shared<FakeWorkspace>();
    ws->dir = dir.string();
    ws->repository->object->source = c.source;
    Verification v;
    EXPECT_EQ(v.Run(ws, "VerifyAll", "CL#1"), c.rc) << c.source;
    EXPECT_EQ(ws->rc, c.rc) << c.source;
    // Only the start is compared, since Run appends the source to the workspace message. For the
    // successful case the expected start is empty, so this checks nothing there.
    EXPECT_EQ(v.ErrMsg().substr(0, c.message.size()), c.message) << c.source;
    // A.clp has two lines, and Lines is set before ParseStatus. A refused source must leave the
    // object untouched, because Run turns it down before it begins the transaction.
    if (c.rc == 0)
      EXPECT_EQ(ws->repository->object->sets,
                (std::vector<std::string>{"Lines=2", "ParseStatus=1"}));
    else
      EXPECT_TRUE(ws->repository->object->sets.empty()) << c.source;
  }
  Verification v;
  // Neither a folder nor a source is set, since the method name is checked before anything is read
  // from the workspace.
  auto ws = std::make_shared<FakeWorkspace>();
  EXPECT_EQ(v.Run(ws, "ParseAll", "CL#1"), -1);
  EXPECT_EQ(v.ErrMsg(), "Unknown verification method: ParseAll");
  fs::remove_all(dir);
}

TEST(SourceReadAhead, GivesAReadOnlyForTheFileAsItWasRead) {
  fs::path dir = fs::temp_directory_path() / ("ksra-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The stream is a temporary, closed at the end of its statement, so the file is complete on disk
  // before its path is returned. Writing an existing name replaces its content.
  auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  };
  fs::path a = write("A.clp", "PGM\nCALL PGM(LIB/B)\nENDPGM\n");
  fs::path b = write("B.clp", "PGM\nENDPGM\n");
  // The explicit length keeps the NUL, which would otherwise end the literal after three
  // characters.
  fs::path binary = write("C.clp", std::string("PGM\0", 4));
  EXPECT_FALSE(SourceReadAhead::Take(a)); // none under way
  {
    // From here to the end of the block this is the current read-ahead, which the static Take
    // asks.
    SourceReadAhead ahead;
    ahead.Add(a, "CL", "Sources/CL/A.clp");
    ahead.Add(binary, "CL", "Sources/CL/C.clp");
    ahead.Add(dir / "Missing.clp", "CL", "Sources/CL/Missing.clp");
    ahead.Add(b, "CL", "Sources/CL/B.clp");
    // Needs no sleep: Take waits until the helper thread has finished with this file.
    auto read = SourceReadAhead::Take(a);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->bytes, "PGM\nCALL PGM(LIB/B)\nENDPGM\n");
    EXPECT_TRUE(read->scanned);
    EXPECT_EQ(read->type, "CL");
    // The call names LIB/B, and the scan keeps the program without its library.
    EXPECT_EQ(read->names.calls, std::vector<std::string>{"B"});
    // Not text: read, not scanned. Missing: left to the verification.
    read = SourceReadAhead::Take(binary);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->scanned);
    EXPECT_FALSE(SourceReadAhead::Take(dir / "Missing.clp"));
    // Taken once.
    EXPECT_TRUE(SourceReadAhead::Take(b));
    EXPECT_FALSE(SourceReadAhead::Take(b));

    // A file taken later drops the ones before it.
    ahead.Add(a, "CL", "Sources/CL/A.clp");
    ahead.Add(b, "CL", "Sources/CL/B.clp");
    // Finding B erases A, which stands in front of it in the queue, so the next Take finds no A.
    EXPECT_TRUE(SourceReadAhead::Take(b));
    EXPECT_FALSE(SourceReadAhead::Take(a));

    // A file changed since it was read ahead is never given as it was.
    ahead.Add(a, "CL", "Sources/CL/A.clp");
    // Gives the helper time to read the old 27 bytes before the file is rewritten with 11. The
    // timing is not certain, so the check below accepts either outcome: no read at all, or a read
    // of the new text, but not the old text.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    write("A.clp", "PGM\nENDPGM\n");
    read = SourceReadAhead::Take(a);
    EXPECT_TRUE(!read || read->bytes == "PGM\nENDPGM\n");
    ahead.Add(b, "CL", "Sources/CL/B.clp"); // left untaken when the walk ends
  }
  // The destructor put back the previous read-ahead, here none, so B is not found although it was
  // added and never taken.
  EXPECT_FALSE(SourceReadAhead::Take(b));
  fs::remove_all(dir);
}

TEST(MirvoOptions, ReadsAndSetsEntriesOfOpenDocuments) {
  fs::path file = fs::temp_directory_path() / ("kmo-" + std::to_string(::getpid()) + ".xml");
  std::ofstream(file) << "<KSOPTIONS><CASE ID=\"GTV\"><TEXT NAME=\"Slice\" VALUE=\"a\"/>"
                         "<BOOL NAME=\"Deep\" CHECKED=\"0\"/></CASE></KSOPTIONS>";
  // Registered under "Options" plus the kind, the name that the component builds from "Workspace".
  suite::services::OptionsManager::instance().Document("OptionsWorkspace", file);
  MirvoOptions o;
  EXPECT_TRUE(o.Exists("Workspace"));
  EXPECT_FALSE(o.Exists("Project"));
  EXPECT_EQ(o.Option("Workspace", "GTV/Slice"), "a");
  EXPECT_EQ(o.Option("Workspace", "GTV/Deep"), "0");
  // The name holds both kinds of quote, and an XPath 1.0 literal has no escape for them. It has to
  // be looked up as plain text and match nothing, giving empty text and not an XPath error.
  EXPECT_EQ(o.Option("Workspace", "GTV/No'such\"name"), "");
  // Deep has only CHECKED, so that attribute is rewritten and no VALUE is added.
  o.SetOption("Workspace", "GTV/Deep", "1");
  EXPECT_EQ(o.Option("Workspace", "GTV/Deep"), "1");
  EXPECT_THROW(o.Option("Project", "GTV/Slice"), KsError);
  // The manager is one instance for the whole process, so a document left open would still be
  // there for later tests.
  suite::services::OptionsManager::instance().DropDocument("OptionsWorkspace");
  fs::remove(file);
}

} // namespace

/*
 * Checks how a component name is turned into a live object. Each test gets its own registry,
 * pointed at a scratch folder that holds Components.ini and, where needed, a copy of a real shared
 * library. Objects then come from a registered factory, from the ini file or from a builtin, and
 * are called by member name. Echo stands in for a component and reports which source made it.
 */
#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace platform::automation;
namespace fs = std::filesystem;

namespace {

struct Echo : Dispatch {
  std::string name;
  explicit Echo(std::string n) : name(std::move(n)) {}
  Variant invoke(std::string_view member, CallKind, std::span<Variant>) override {
    if (equalsIgnoreCase(member, "Name")) return Variant(name);
    raiseNotSupported(typeName(), member);
  }
  std::string typeName() const override { return "Echo"; }
};

class ComponentRegistryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("kestrion-registry-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    registry.setComponentFolder(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void writeIni(const std::string& text) { std::ofstream(dir / "Components.ini") << text; }

  fs::path dir;
  ComponentRegistry registry;
};

TEST_F(ComponentRegistryTest, PluginNamedInIniIsCreatedAndCalledByName) {
  fs::copy_file(fs::path(TEST_COMPONENT_DIR) / "libautomation_test_component.so",
                dir / "libdoubler.so");
  writeIni("[Test.Doubler]\r\nlibrary=libdoubler.so\r\nfactory=CreateDoubler\r\n");
  DispatchPtr obj = registry.create("test.DOUBLER");
  ASSERT_TRUE(obj);
  // The arguments need a named vector: invoke gets a span over it, and the component puts the
  // doubled number into args[0]. The return value is just True.
  std::vector<Variant> args{Variant(int32_t(21))};
  Variant result = obj->invoke("double", CallKind::Method, args);
  EXPECT_TRUE(result.toBool());
  EXPECT_EQ(args[0].toInt64(), 42); // written back by reference
}

TEST_F(ComponentRegistryTest, OrderIsFactoryThenIniThenBuiltin) {
  fs::copy_file(fs::path(TEST_COMPONENT_DIR) / "libautomation_test_component.so",
                dir / "libdoubler.so");
  writeIni("[Some.Thing]\nlibrary=libdoubler.so\nfactory=CreateDoubler\n");
  registry.registerBuiltin("Some.Thing", [] { return std::make_shared<Echo>("builtin"); });
  EXPECT_EQ(registry.create("Some.Thing")->typeName(), "Doubler");
  // Registered in another letter case than the ini section and the builtin, yet it must take over
  // from both.
  registry.registerFactory("SOME.THING", [] { return std::make_shared<Echo>("fake"); });
  EXPECT_EQ(getProperty(registry.create("some.thing"), "Name").toText(), "fake");
  registry.unregisterFactory("Some.Thing");
  // With the factory gone and the ini emptied only the builtin is left. The same registry is asked
  // again, so the rewritten file has to take effect without a new object.
  writeIni("");
  EXPECT_EQ(getProperty(registry.create("Some.Thing"), "Name").toText(), "builtin");
}

TEST_F(ComponentRegistryTest, ErrorsCarryAutomationNumbers) {
  try {
    registry.create("No.Such");
    FAIL();
  } catch (const KsError& e) {
    EXPECT_EQ(e.number(), 429);
    EXPECT_EQ(e.description(), "Cannot create object No.Such");
  }
  writeIni("[Bad.Path]\nlibrary=../evil.so\nfactory=X\n");
  EXPECT_THROW(registry.create("Bad.Path"), KsError);

  registry.registerFactory("E", [] { return std::make_shared<Echo>("e"); });
  auto e = registry.create("E");
  try {
    // Echo knows only "Name", so this call ends in raiseNotSupported.
    callMethod(e, "Missing");
    FAIL();
  } catch (const KsError& err) {
    EXPECT_EQ(err.number(), 438);
  }
}

} // namespace

// Two plug-ins, each with its own static diagnostics object, loaded into one process: the first
// takes the process role, the second only records its own module.
#include "analysis/diagnostics/dbg_util.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <unistd.h>

using namespace analysis::diagnostics;

namespace {

class Plugin {
public:
  explicit Plugin(const char* path) : handle_(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~Plugin() { unload(); }
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  const dbg_util& diagnostics() const {
    using Probe = const dbg_util* (*)();
    auto probe = reinterpret_cast<Probe>(::dlsym(handle_, "diagnosticsProbe"));
    return *probe();
  }
  void unload() {
    if (handle_)
      ::dlclose(handle_);
    handle_ = nullptr;
  }

private:
  void* handle_;
};

std::string processMutex() {
  return processMutexName(static_cast<unsigned>(::getpid()));
}

} // namespace

TEST(ModuleRoles, FirstLoadedPluginTakesTheProcessRoleTheSecondLoadsOnlyItsOwnModule) {
  ASSERT_FALSE(ProcessMutexes::instance().exists(processMutex()));
  Plugin a(DIAGNOSTICS_PROBE_A);
  ASSERT_TRUE(a.loaded()) << ::dlerror();
  Plugin b(DIAGNOSTICS_PROBE_B);
  ASSERT_TRUE(b.loaded()) << ::dlerror();

  const dbg_util& first = a.diagnostics();
  const dbg_util& second = b.diagnostics();
  ASSERT_NE(&first, &second);
  EXPECT_TRUE(ProcessMutexes::instance().exists(processMutex()));

  EXPECT_TRUE(first.holdsProcessMutex());
  EXPECT_TRUE(first.initialisedSymbols());
  EXPECT_FALSE(first.ownModule());
  // The plug-in folder is among the module folders of the search path.
  std::string pluginFolder(folderOf(DIAGNOSTICS_PROBE_A));
  EXPECT_NE(first.searchPath().find(";" + pluginFolder), std::string::npos) << first.searchPath();

  EXPECT_FALSE(second.holdsProcessMutex());
  EXPECT_FALSE(second.initialisedSymbols());
  ASSERT_TRUE(second.ownModule());
  EXPECT_EQ(second.ownModule()->path, DIAGNOSTICS_PROBE_B);
  EXPECT_EQ(second.ownModuleName(), fileNameOf(DIAGNOSTICS_PROBE_B));

  for (const dbg_util* object : {&first, &second}) {
    EXPECT_EQ(object->symbolStatusA(), 1);
    EXPECT_EQ(object->symbolStatusB(), 2);
    EXPECT_EQ(fileNameOf(object->reportPath()), "CrashReport.txt");
  }

  // Each plug-in keeps its own module-level values.
  EXPECT_NE(first.reportPath().data(), second.reportPath().data());

  // Unloading the first gives the mutex back: a plug-in loaded afterwards is first again.
  a.unload();
  EXPECT_FALSE(ProcessMutexes::instance().exists(processMutex()));
  b.unload();
  Plugin again(DIAGNOSTICS_PROBE_B);
  ASSERT_TRUE(again.loaded()) << ::dlerror();
  EXPECT_TRUE(again.diagnostics().holdsProcessMutex());
  EXPECT_FALSE(again.diagnostics().ownModule());
}

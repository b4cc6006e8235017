// ProductEnvironment: the installation (home folder, build texts, the installation's registry
// file <home>/Data/Registry.ini) and the per-user settings ($XDG_CONFIG_HOME/Kestrion/Settings.ini).
#pragma once

#include "suite/services/ProjectFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace suite::services {

struct WindowPlacement {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
};

class ProductEnvironment {
public:
  static constexpr uint32_t LocalMachine = 0x80000002u;

  // The section of Registry.ini that holds the product's values.
  static std::string RegistryKey();
  static std::string BuildText();
  static std::filesystem::path ProductHome();
  // True and the value when <home>/Data/Registry.ini has it under [key]. The root is accepted for
  // the callers' sake; there is one installation file for it.
  static bool ReadRegistryValue(uint32_t root, std::string_view key, std::string_view name,
                                std::string& value);
  static void SaveWindowPlacement(const WindowPlacement& placement, std::string_view title);
  static std::optional<WindowPlacement> RestoreWindowPlacement(std::string_view title);
  // "CurrentBuild" (Registry.ini's CurrentBuild, else the build of the programs) and "Release";
  // "" for other names.
  static std::string ValueByName(std::string_view name);
  // Whether the installation runs in enhanced mode (Registry.ini: EnhancedMode=1).
  static bool ModeFlag(ProjectFile& flags);
  static std::string GetSetting(std::string_view app, std::string_view section,
                                std::string_view key, std::string_view fallback);
  static void SaveSetting(std::string_view app, std::string_view section, std::string_view key,
                          std::string_view value);
};

} // namespace suite::services

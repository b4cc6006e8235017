// Where the installation and the per-user settings are.
#include "platform/automation/Home.h"

#include <cstdlib>
#include <unistd.h>

namespace platform::automation {

// Locates the installation and the per-user settings folder from environment variables, falling
// back to the running program's own path and to conventional folders.
std::filesystem::path executablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

std::filesystem::path productHome() {
  if (const char* env = std::getenv("KESTRION_HOME"); env && *env) {
    // "/opt/k/" has no file name and is cut to "/opt/k"; a bare "/" has no relative part, which
    // ends the loop.
    std::filesystem::path p(env);
    // A trailing separator is tolerated.
    while (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
    return p;
  }
  // Two steps up: /opt/k/Bin/app gives /opt/k.
  return executablePath().parent_path().parent_path();
}

std::filesystem::path userConfigFolder() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::filesystem::path(home) / ".config";
  else
    base = std::filesystem::temp_directory_path() / ("kestrion-" + std::to_string(::getuid()));
  auto folder = base / "Kestrion";
  std::error_code ec;
  // A failure here does not throw, so the returned folder may not exist.
  std::filesystem::create_directories(folder, ec);
  return folder;
}

} // namespace platform::automation

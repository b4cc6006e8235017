// The product home: KESTRION_HOME when set, else the folder above the running executable's folder
// (programs live in <home>/Bin). The per-user folder is $XDG_CONFIG_HOME/Kestrion.
#pragma once

#include <filesystem>

namespace platform::automation {

std::filesystem::path productHome();
std::filesystem::path executablePath();
// $XDG_CONFIG_HOME/Kestrion (default ~/.config/Kestrion), created when missing.
std::filesystem::path userConfigFolder();

} // namespace platform::automation

// The installation and the per-user settings.
#include "suite/services/ProductEnvironment.h"

#include "platform/automation/Home.h"
#include "platform/automation/IniFile.h"

#include "KestrionVersion.h"

#include <cstdio>

namespace suite::services {

using platform::automation::IniFile;

namespace {
std::filesystem::path settingsFile() { return platform::automation::userConfigFolder() / "Settings.ini"; }
// The app alone names the section when the second part is empty; otherwise a backslash joins them,
// so "Immediate" and "Placement" give "Immediate\Placement".
std::string settingsSection(std::string_view app, std::string_view section) {
  std::string s(app);
  if (!section.empty()) s += "\\" + std::string(section);
  return s;
}
// A setting keeps its line breaks and its outer blanks, which a settings line cannot hold as they
// are: they and the backslash are written as escapes.
std::string encodeSetting(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // Only the first and last characters count as outer blanks; inner blanks are written as they
    // are. " padded " becomes "\spadded\s", and a value of one blank, being first and last at
    // once, becomes "\s".
    bool edge = i == 0 || i + 1 == value.size();
    // Doubling the backslash keeps a real one apart from an escape: the path "C:\new" is stored as
    // "C:\\new", so decodeSetting does not read a line break in it.
    if (c == '\\') out += "\\\\";
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == ' ' && edge) out += "\\s";
    else out += c;
  }
  return out;
}

// The reverse of encodeSetting. It reads from left to right and consumes both characters of an
// escape together, so the second backslash of a pair can't start another escape.
std::string decodeSetting(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
    case 'r': out += '\r'; break;
    case 'n': out += '\n'; break;
    case 't': out += '\t'; break;
    case 's': out += ' '; break;
    case '\\': out += '\\'; break;
    default: out += '\\'; out += text[i]; break; // not ours: kept as written
    }
  }
  return out;
}
} // namespace

std::string ProductEnvironment::RegistryKey() {
  return std::string("Software\\Kestrion\\") + KESTRION_RELEASE_TEXT;
}

std::string ProductEnvironment::BuildText() { return KESTRION_BUILD_TEXT; }

std::filesystem::path ProductEnvironment::ProductHome() {
  return platform::automation::productHome();
}

bool ProductEnvironment::ReadRegistryValue(uint32_t, std::string_view key, std::string_view name,
                                           std::string& value) {
  // The file is loaded again on each call, so a change to it is seen by the next call.
  IniFile ini = IniFile::load(ProductHome() / "Data" / "Registry.ini");
  auto v = ini.get(key, name);
  if (!v) return false;
  // Line breaks are stored as \n in the file.
  std::string out;
  // Only the pair \n is translated, and it becomes CR LF; a backslash before another character
  // stays. This is a different rule from decodeSetting, which serves the user settings.
  for (size_t i = 0; i < v->size(); ++i) {
    if ((*v)[i] == '\\' && i + 1 < v->size() && (*v)[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += (*v)[i];
    }
  }
  // The caller's string is assigned only here, so it keeps its former content when the entry is
  // missing.
  value = out;
  return true;
}

// The five numbers are stored as one text, such as "10,20,300,200,1", which RestoreWindowPlacement
// reads in the same order. A change to one format needs the same change to the other.
void ProductEnvironment::SaveWindowPlacement(const WindowPlacement& p, std::string_view title) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d,%d,%d,%d,%d", p.left, p.top, p.width, p.height,
                p.maximized ? 1 : 0);
  SaveSetting(title, "Placement", "Window", buf);
}

std::optional<WindowPlacement> ProductEnvironment::RestoreWindowPlacement(std::string_view title) {
  std::string text = GetSetting(title, "Placement", "Window", "");
  WindowPlacement p;
  int maximized = 0;
  // All five numbers must be read. A placement never saved gives the empty fallback text, which
  // yields no numbers and so no placement.
  if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%d", &p.left, &p.top, &p.width, &p.height,
                  &maximized) != 5)
    return std::nullopt;
  p.maximized = maximized != 0;
  return p;
}

std::string ProductEnvironment::ValueByName(std::string_view name) {
  if (name == "CurrentBuild") {
    // The installed build is a setting of the installation; the build's own text stands in
    // while the installation names none.
    std::string installed;
    try {
      if (ReadRegistryValue(LocalMachine, RegistryKey(), "CurrentBuild", installed) &&
          !installed.empty())
        return installed;
    } catch (const std::exception&) {
      // an unreadable settings file names no build
    }
    return KESTRION_BUILD_TEXT;
  }
  if (name == "Release") return KESTRION_RELEASE_TEXT;
  return {};
}

bool ProductEnvironment::ModeFlag(ProjectFile&) {
  std::string v;
  // Only the exact text "1" turns the mode on; a missing entry or another text leaves it off.
  return ReadRegistryValue(LocalMachine, RegistryKey(), "EnhancedMode", v) && v == "1";
}

std::string ProductEnvironment::GetSetting(std::string_view app, std::string_view section,
                                           std::string_view key, std::string_view fallback) {
  std::optional<std::string> value =
      IniFile::load(settingsFile()).get(settingsSection(app, section), key);
  // The fallback is returned as given, without decoding, since it never went through
  // encodeSetting.
  return value ? decodeSetting(*value) : std::string(fallback);
}

void ProductEnvironment::SaveSetting(std::string_view app, std::string_view section,
                                     std::string_view key, std::string_view value) {
  auto file = settingsFile();
  // The current file is loaded first and written back whole, so that the settings already in it
  // are kept beside the new one.
  IniFile ini = IniFile::load(file);
  ini.set(settingsSection(app, section), key, encodeSetting(value));
  ini.save(file);
}

} // namespace suite::services

// Settings files of sections and entries.
#include "platform/automation/IniFile.h"

#include "platform/automation/Dispatch.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace platform::automation {

namespace {
// Reads settings text into ordered sections of name and value entries, answers lookups without
// regard to letter case, and writes the result back. Loading reads the whole file and hands it to
// parse, which trims each line and files entries under the latest header. Changes made through set
// and removeSection stay in memory until save writes the output of text to disk. Comments and
// lines without "=" are not stored, so saving does not reproduce them.
std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}
} // namespace

IniFile IniFile::parse(std::string_view text) {
  IniFile ini;
  Section* current = nullptr;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = trim(text.substr(pos, nl == std::string_view::npos ? text.npos : nl - pos));
    // Without a final newline the position moves past size(), which ends the loop; size() itself
    // still allows one last empty line.
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      // A repeated header returns the section already present, so its entries are merged there.
      current = &ini.ensureSection(trim(line.substr(1, line.size() - 2)));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Entries ahead of the first header go to a section with an empty name.
    if (!current) current = &ini.ensureSection("");
    // Splits at the first "=", so "a=b=c" gives name "a" and value "b=c". Repeated names are all
    // kept, and get and set use the first.
    current->entries.push_back({std::string(trim(line.substr(0, eq))), std::string(trim(line.substr(eq + 1)))});
  }
  return ini;
}

IniFile IniFile::load(const std::filesystem::path& path) {
  std::error_code ec;
  // A missing file counts as empty settings, while one that exists but cannot be opened raises.
  if (!std::filesystem::exists(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read " + path.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return parse(ss.str());
}

IniFile::Section* IniFile::section(std::string_view name) {
  for (auto& s : sections_)
    if (equalsIgnoreCase(s.name, name)) return &s;
  return nullptr;
}

const IniFile::Section* IniFile::section(std::string_view name) const {
  for (const auto& s : sections_)
    if (equalsIgnoreCase(s.name, name)) return &s;
  return nullptr;
}

IniFile::Section& IniFile::ensureSection(std::string_view name) {
  if (Section* s = section(name)) return *s;
  sections_.push_back({std::string(name), {}});
  return sections_.back();
}

std::optional<std::string> IniFile::get(std::string_view sectionName, std::string_view name) const {
  const Section* s = section(sectionName);
  if (!s) return std::nullopt;
  for (const auto& e : s->entries)
    if (equalsIgnoreCase(e.name, name)) return e.value;
  return std::nullopt;
}

std::string IniFile::get(std::string_view sectionName, std::string_view name,
                         std::string_view fallback) const {
  auto v = get(sectionName, name);
  return v ? *v : std::string(fallback);
}

void IniFile::set(std::string_view sectionName, std::string_view name, std::string_view value) {
  Section& s = ensureSection(sectionName);
  for (auto& e : s.entries)
    if (equalsIgnoreCase(e.name, name)) {
      e.value = std::string(value);
      return;
    }
  s.entries.push_back({std::string(name), std::string(value)});
}

bool IniFile::removeSection(std::string_view name) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it)
    if (equalsIgnoreCase(it->name, name)) {
      sections_.erase(it);
      return true;
    }
  return false;
}

std::string IniFile::text() const {
  std::string out;
  bool first = true;
  for (const auto& s : sections_) {
    if (!first) out += "\r\n";
    first = false;
    // The unnamed section needs no header when it comes first; further down it is written as "[]",
    // or its entries would be read back into the section above.
    if (!s.name.empty() || &s != &sections_.front()) out += "[" + s.name + "]\r\n";
    for (const auto& e : s.entries) out += e.name + "=" + e.value + "\r\n";
  }
  return out;
}

void IniFile::save(const std::filesystem::path& path) const {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::filesystem::path tmp = path;
  // The temporary file lies beside the target so that the rename stays within one file system and
  // replaces the old file in one step. The process id keeps two saving processes from sharing it.
  tmp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Cannot write " + path.string());
    out << text();
    // Checked before the rename, so a failed write leaves the old settings in place.
    if (!out.flush()) throw std::runtime_error("Cannot write " + path.string());
  }
  std::filesystem::rename(tmp, path);
}

} // namespace platform::automation

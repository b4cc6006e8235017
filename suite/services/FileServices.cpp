// File-system helpers.
#include "suite/services/FileServices.h"

#include <algorithm>
#include <atomic>
#include <fnmatch.h>
#include <unistd.h>
#include <fstream>
#include <stdexcept>

namespace suite::services {

namespace fs = std::filesystem;

std::vector<std::string> FileServices::ListEntries(std::string_view pathWithPattern, int mask) {
  std::string folder, pattern;
  size_t slash = pathWithPattern.find_last_of('/');
  if (slash == std::string_view::npos) {
    folder = ".";
    pattern = std::string(pathWithPattern);
  } else {
    folder = std::string(pathWithPattern.substr(0, slash));
    pattern = std::string(pathWithPattern.substr(slash + 1));
    if (folder.empty()) folder = "/";
  }
  // A path that ends in "/" lists the whole folder.
  if (pattern.empty()) pattern = "*";
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable folder from throwing: the loop does not
  // start, or ends early with the names found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    bool isDir = it->is_directory(ec);
    if ((mask & Folders) ? !isDir : isDir) continue;
    std::string name = it->path().filename().string();
    // Without FNM_PERIOD a "*" also matches names that begin with a dot.
    if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) names.push_back(name);
  }
  // Directory order is unspecified. The sort is by byte, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> FileServices::ReadLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read " + file.string());
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // getline leaves the CR of a CR LF end: "ab\r" becomes "ab".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

void FileServices::DeleteFile(const fs::path& file) {
  std::error_code ec;
  // remove returns false without an error when the file is absent, so deleting a missing file
  // succeeds.
  if (!fs::remove(file, ec) && ec) throw std::runtime_error("Cannot delete " + file.string());
}

bool FileServices::DeleteFolder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  return !ec && !fs::exists(folder, ec);
}

void FileServices::CreateFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The outcome decides, not ec: an existing folder passes, a file of that name raises.
  if (!fs::is_directory(folder)) throw std::runtime_error("Cannot create folder " + folder.string());
}

void FileServices::CopyFile(const fs::path& source, const fs::path& target) {
  // Written under a short name of its own beside the target and renamed when complete: a kill
  // leaves the target as it was, never a part of it.
  static std::atomic<unsigned> counter{0};
  // The process ID and counter keep simultaneous copies apart. The folder must be the target's,
  // because rename does not work across file systems.
  fs::path temporary = target.parent_path() / (".copy-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(counter++));
  std::error_code ec;
  fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec);
  if (!ec)
    fs::rename(temporary, target, ec);
  if (ec) {
    // A separate error code keeps the cause in ec for the message.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw std::runtime_error("Cannot copy " + source.string() + " to " + target.string() + ": " +
                             ec.message());
  }
}

void FileServices::SplitPath(std::string_view path, std::string* folder, std::string* name,
                             std::string* extension) {
  size_t slash = path.find_last_of('/');
  std::string_view dir = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last dot counts: "a/b.tar.gz" gives "a", "b.tar" and "gz"; ".profile" gives an empty name
  // and the extension "profile".
  size_t dot = file.find_last_of('.');
  if (folder) *folder = std::string(dir);
  if (name) *name = std::string(dot == std::string_view::npos ? file : file.substr(0, dot));
  if (extension) *extension = dot == std::string_view::npos ? std::string() : std::string(file.substr(dot + 1));
}

bool FileServices::IsValidFileName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  // As signed char, UTF-8 bytes from 0x80 up would be negative and refused as control characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
    if (std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

bool FileServices::SameFileState(const struct stat& a, const struct stat& b) {
  // The inode reveals a file replaced by rename, as CopyFile does; the change time reveals a
  // rewrite whose modification time was set back.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool FileServices::FileExists(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool FileServices::FolderExists(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

} // namespace suite::services

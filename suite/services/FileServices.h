// FileServices: the file-system helpers the programs use. Paths use "/".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace suite::services {

class FileServices {
public:
  enum Mask { Files = 0, Folders = 16 };
  // Names (without folder) of the entries of pathWithPattern's folder whose names match its last
  // part ("*" and "?", letter case ignored), files for mask 0, folders for mask 16, sorted by name.
  // A missing folder lists nothing.
  static std::vector<std::string> ListEntries(std::string_view pathWithPattern, int mask);
  // The lines of a text file, without their LF or CR LF ends. Raises when it cannot be read.
  static std::vector<std::string> ReadLines(const std::filesystem::path& file);
  static void DeleteFile(const std::filesystem::path& file);
  // False when the folder could not be removed completely.
  static bool DeleteFolder(const std::filesystem::path& folder);
  static void CreateFolder(const std::filesystem::path& folder);
  static void CopyFile(const std::filesystem::path& source, const std::filesystem::path& target);
  // folder (without a trailing "/"), base name without extension, extension without its dot.
  static void SplitPath(std::string_view path, std::string* folder, std::string* name = nullptr,
                        std::string* extension = nullptr);
  // Whether the text can name a file in a folder: not empty, not "." or "..", at most 255 bytes,
  // no separator, control character or any of : * ? " < > |.
  static bool IsValidFileName(std::string_view name);
  static bool FileExists(const std::filesystem::path& path);
  static bool FolderExists(const std::filesystem::path& path);
  // Whether two statuses are of one file with the same size and change times: a copy or read
  // made of it at the first is still what the file holds at the second.
  static bool SameFileState(const struct stat& a, const struct stat& b);
};

} // namespace suite::services

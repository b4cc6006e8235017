// A text file written line by line with CR LF, each line in one write so that a log read while the
// job runs, or left after a crash, holds whole lines.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace strandel::host {

class TextFile {
public:
  enum class Mode { Create, Append };
  // Raises KsError 75 ("Path/File access error") with the given source when it cannot be opened.
  static std::unique_ptr<TextFile> open(const std::filesystem::path& path, Mode mode,
                                        std::string_view source);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Returns false when the write failed (a full disk). The logs go on without the line; files
  // that are results check it, or call Close.
  bool WriteLine(std::string_view text);
  // The line of the two texts, written as one without joining them first.
  bool WriteLine(std::string_view first, std::string_view second);
  // Closes the file. Raises KsError 57 ("Device I/O error") with the given source when a write
  // or the close failed.
  void Close(std::string_view source);
  const std::filesystem::path& path() const { return path_; }

private:
  TextFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  int error_ = 0; // errno of the first failed write
  std::filesystem::path path_;
};

} // namespace strandel::host

/*
 * Writes lines ending in CR LF straight to a file descriptor, without a buffer of its own.
 * WriteLine remembers the first error and returns false; Close reports that error, while the
 * destructor closes silently.
 */
#include "strandel/host/TextFile.h"

#include "platform/automation/KsError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/uio.h>
#include <unistd.h>

namespace strandel::host {

std::unique_ptr<TextFile> TextFile::open(const std::filesystem::path& path, Mode mode,
                                         std::string_view source) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Append ? O_APPEND : O_TRUNC);
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    // Saved at once, since building the message may change errno.
    int code = errno;
    throw platform::automation::KsError(75, std::string(source),
                                        "Path/File access error: '" + path.string() + "' (" +
                                            std::strerror(code) + ")");
  }
  return std::unique_ptr<TextFile>(new TextFile(fd, path));
}

TextFile::~TextFile() {
  if (fd_ >= 0)
    ::close(fd_);
}

void TextFile::Close(std::string_view source) {
  int fd = fd_;
  // Cleared before anything can throw, so the destructor does not close the descriptor a second
  // time. An earlier write error takes precedence over one from close.
  fd_ = -1;
  int error = error_;
  if (fd >= 0 && ::close(fd) != 0 && error == 0)
    error = errno;
  if (error != 0)
    throw platform::automation::KsError(57, std::string(source),
                                        "Device I/O error: '" + path_.string() + "' (" +
                                            std::strerror(error) + ")");
}

bool TextFile::WriteLine(std::string_view text) {
  return WriteLine(text, {});
}

bool TextFile::WriteLine(std::string_view first, std::string_view second) {
  if (fd_ < 0)
    return false;
  static const char kEnd[] = "\r\n";
  iovec parts[3] = {{const_cast<char*>(first.data()), first.size()},
                    {const_cast<char*>(second.data()), second.size()},
                    {const_cast<char*>(kEnd), 2}};
  iovec* rest = parts;
  int count = 3;
  while (count > 0) {
    ssize_t n = ::writev(fd_, rest, count);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // A result of 0 sets no errno, so ENOSPC stands in for it; going on instead could loop
      // forever.
      if (error_ == 0)
        error_ = n < 0 ? errno : ENOSPC;
      return false;
    }
    // A short write (a full disk, a signal): the rest goes on from where it stopped.
    size_t done = static_cast<size_t>(n);
    // For "ab", "cde" and CR LF with 4 bytes written, "ab" is dropped, done falls to 2 and the
    // next write starts at "e". Empty parts are dropped too.
    while (count > 0 && done >= rest->iov_len) {
      done -= rest->iov_len;
      ++rest;
      --count;
    }
    if (count > 0) {
      rest->iov_base = static_cast<char*>(rest->iov_base) + done;
      rest->iov_len -= done;
    }
  }
  return true;
}

} // namespace strandel::host

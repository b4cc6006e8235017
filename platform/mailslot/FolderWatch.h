#pragma once
// Whether a named file is in a folder, looked up on disk only when the folder may have changed:
// the folder is watched for files created or moved into it, and the watch signals each change
// (see Arrivals.h). Between changes a look costs no system call. A folder the watch cannot
// follow (no watch to be had, or a network or unknown file system, where changes made on other
// machines are never signalled) is looked in every time.
#include <cstdint>
#include <string>

namespace platform::mailslot {

class FolderWatch {
public:
  FolderWatch() = default;
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  ~FolderWatch();

  // Whether folder/name is a regular file. The folder may change from call to call; the watch
  // follows it.
  bool Exists(const std::string& folder, const std::string& name);

  // How many times Exists has looked on disk.
  uint64_t looks() const { return looks_; }
  // Whether the current folder's changes are signalled.
  bool watching() const { return wd_ >= 0; }

private:
  void watch(const std::string& folder);
  void unwatch();
  // Reads the waiting events; false when the folder itself went away or moved.
  bool drain();

  int fd_ = -1;
  int wd_ = -1;
  std::string folder_;
  bool known_ = false;   // folder_ is the folder of the last call
  bool retry_ = false;   // folder_ was missing: it is watched once it is there
  bool absent_ = false;  // the last look found no file
  uint64_t seen_ = 0;    // the arrival count taken before that look
  uint64_t looks_ = 0;
};

} // namespace platform::mailslot

// Sources read, and scanned for what they derive, on a thread of their own ahead of their
// verification, so that a walk over many objects spends its own time on the repository. While
// one is alive it is the current read-ahead, which the verification component asks first. A read
// is taken only while its file is still the one that was read (the same file, size and change
// times); otherwise, and for a file that could not be read, the verification reads the file
// itself, so what it reports is what it finds then.
#pragma once

#include "suite/components/executor/DerivedObjects.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace suite::components {

// The whole content of a regular file (a symbolic link to one counts); false for anything else
// and for a file that cannot be read. The file is opened without waiting, so a FIFO put in a
// source's place is refused rather than waited on. info, when given, receives the file's status.
bool ReadRegularFile(const std::filesystem::path& path, std::string& bytes,
                     struct stat* info = nullptr);

// An object's Source as a path below the workspace folder; nothing for a Source that is empty,
// absolute or climbs out of the folder (which the verification reports).
std::optional<std::filesystem::path> SourceWithinWorkspace(const std::string& source);

class SourceReadAhead {
public:
  // Files waiting to be taken, at most: a caller adds about this many ahead of its walk, half
  // of them at a time.
  static constexpr size_t kAhead = 32;
  struct Read {
    std::string bytes;
    std::string type;    // the entity type it was scanned for
    bool scanned = false; // names holds ScanSource of the bytes (readable text only)
    DerivedNames names;
  };

  SourceReadAhead();
  ~SourceReadAhead();
  SourceReadAhead(const SourceReadAhead&) = delete;
  SourceReadAhead& operator=(const SourceReadAhead&) = delete;

  // The next file of the walk: its path, its object's entity type and Source.
  void Add(std::filesystem::path file, std::string type, std::string source);
  // The read of file from the current read-ahead; the files added before it are dropped.
  static std::optional<Read> Take(const std::filesystem::path& file);

private:
  struct Item {
    std::filesystem::path file;
    std::string type, source;
    enum State { Waiting, Reading, Made, Failed } state = Waiting;
    Read read;
    struct stat info {};
  };
  std::optional<Read> take(const std::filesystem::path& file);
  void run();

  std::deque<std::shared_ptr<Item>> items_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool mainWaits_ = false, helperWaits_ = false;
  SourceReadAhead* previous_ = nullptr;
  std::thread thread_; // last: it starts once the rest is made
};

} // namespace suite::components

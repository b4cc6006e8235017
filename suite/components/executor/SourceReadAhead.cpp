// Sources read ahead of their verification.
#include "suite/components/executor/SourceReadAhead.h"

#include "suite/components/executor/ExecutorComponents.h"

#include "platform/automation/HelperThread.h"
#include "suite/services/FileServices.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace suite::components {

namespace fs = std::filesystem;

bool ReadRegularFile(const fs::path& path, std::string& bytes, struct stat* info) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    // As large as the file said it was: a file that a writer changes meanwhile is read as far.
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
  }
  ::close(fd);
  if (info)
    *info = st;
  return ok;
}

std::optional<fs::path> SourceWithinWorkspace(const std::string& source) {
  fs::path relative(source);
  if (source.empty() || relative.is_absolute())
    return std::nullopt;
  for (const auto& part : relative)
    if (part == "..")
      return std::nullopt;
  return relative;
}

namespace {
// The read-ahead of the walk under way (the main thread's; one at a time, nested ones stack).
SourceReadAhead* current = nullptr;
} // namespace

SourceReadAhead::SourceReadAhead()
    : previous_(current), thread_(platform::automation::StartHelperThread([this] { run(); })) {
  current = this;
}

SourceReadAhead::~SourceReadAhead() {
  current = previous_;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SourceReadAhead::Add(fs::path file, std::string type, std::string source) {
  auto item = std::make_shared<Item>();
  item->file = std::move(file);
  item->type = std::move(type);
  item->source = std::move(source);
  {
    std::lock_guard lock(mutex_);
    // Files that nobody took (their objects were not verified) make room for the next.
    while (items_.size() >= 2 * kAhead)
      items_.pop_front();
    items_.push_back(std::move(item));
    if (!helperWaits_)
      return;
  }
  changed_.notify_one();
}

std::optional<SourceReadAhead::Read> SourceReadAhead::Take(const fs::path& file) {
  return current ? current->take(file) : std::nullopt;
}

std::optional<SourceReadAhead::Read> SourceReadAhead::take(const fs::path& file) {
  std::unique_lock lock(mutex_);
  size_t at = 0;
  while (at < items_.size() && items_[at]->file != file)
    ++at;
  if (at == items_.size())
    return std::nullopt;
  items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(at));
  // The helper reads in order: a file still waiting at the front is the next it reads.
  std::shared_ptr<Item> item = items_.front();
  while (item->state == Item::Waiting || item->state == Item::Reading) {
    mainWaits_ = true;
    changed_.wait(lock);
    mainWaits_ = false;
  }
  items_.pop_front();
  lock.unlock();
  struct stat now {};
  if (item->state != Item::Made || ::stat(file.c_str(), &now) != 0 || !suite::services::FileServices::SameFileState(now, item->info))
    return std::nullopt;
  return std::move(item->read);
}

void SourceReadAhead::run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    std::shared_ptr<Item> item;
    for (const auto& waiting : items_)
      if (waiting->state == Item::Waiting) {
        item = waiting;
        break;
      }
    if (!item) {
      helperWaits_ = true;
      changed_.wait(lock);
      helperWaits_ = false;
      continue;
    }
    item->state = Item::Reading;
    lock.unlock();
    bool made = ReadRegularFile(item->file, item->read.bytes, &item->info);
    if (made && IsReadableText(item->read.bytes)) {
      try {
        item->read.names = ScanSource(item->type, fs::path(item->source).filename().string(),
                                      item->read.bytes);
        item->read.type = item->type;
        item->read.scanned = true;
      } catch (...) {
        // scanned again where it is verified
      }
    }
    lock.lock();
    item->state = made ? Item::Made : Item::Failed;
    if (mainWaits_)
      changed_.notify_all();
  }
}

} // namespace suite::components

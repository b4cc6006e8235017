// Compress benchmark: compacts a repository of N objects and 3N relations with the repository's
// compaction (exclusive lock, checkpoint, copy, sync, rename) and, in the same run, with a bare
// VACUUM INTO of the same file into a new one. Each is run twice, the better time counts. Prints
// both times and their ratio.
//
//   bench_compress [--objects N] [--folder DIR]   (DIR is the workspace; its Tamsel.mdb is reused)
#include "bench/repository/BenchData.h"
#include "suite/repository/Database.h"
#include "suite/repository/RepositoryCreator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}
} // namespace

int main(int argc, char** argv) {
  long n = 1000000;
  fs::path folder;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--objects") && i + 1 < argc)
      n = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--folder") && i + 1 < argc)
      folder = argv[++i];
    else {
      std::fprintf(stderr, "usage: bench_compress [--objects N] [--folder DIR]\n");
      return 2;
    }
  }
  bool temporary = folder.empty();
  if (temporary)
    folder = fs::temp_directory_path() / ("bench-compress-" + std::to_string(getpid())) / "Bench";
  fs::create_directories(folder);
  fs::path file = folder / "Tamsel.mdb";
  if (!fs::exists(file)) {
    auto t0 = Clock::now();
    suite::repository::createRepository(folder, suite::repository::defaultModelFile());
    bench::build(file, n);
    std::printf("built %ld objects, %ld relations in %.1f s\n", n, 3 * n, seconds(t0));
  }
  double bare = 1e30, ours = 1e30;
  fs::path copy = folder.parent_path() / "bare-copy.mdb";
  for (int round = 0; round < 2; ++round) {
    auto t0 = Clock::now();
    {
      platform::db::Database db(file, platform::db::Database::Mode::ReadWrite);
      auto st = db.prepare("VACUUM INTO ?1");
      st.bind(1, copy.string());
      st.run();
    }
    bare = std::min(bare, seconds(t0));
    fs::remove(copy);
    t0 = Clock::now();
    suite::repository::compactRepositoryFile(file);
    ours = std::min(ours, seconds(t0));
  }
  std::printf("repository %.0f MB\n", fs::file_size(file) / 1048576.0);
  std::printf("Compress (compactRepositoryFile) %8.2f s\n", ours);
  std::printf("bare VACUUM INTO                 %8.2f s\n", bare);
  std::printf("ratio %.2f\n", bare > 0 ? ours / bare : 0.0);
  if (temporary)
    fs::remove_all(folder.parent_path());
  return 0;
}

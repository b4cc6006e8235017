// DDL ordering benchmark: orders N DDLs with 5N random acyclic dependencies (each DDL needs only
// DDLs of a lower hidden rank, the pairs in random order) and times it for N, 10N and 100N, so
// that the growth per tenfold shows.
//
//   bench_ddl_order [--ddls N]      (default 10000)
#include "strandel/commands/DdlOrder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using strandel::commands::DdlPair;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<DdlPair> makePairs(size_t ddls, size_t dependencies, std::mt19937_64& random) {
  std::vector<size_t> rank(ddls);
  for (size_t i = 0; i < ddls; ++i)
    rank[i] = i;
  std::shuffle(rank.begin(), rank.end(), random);
  std::vector<DdlPair> pairs;
  pairs.reserve(dependencies);
  while (pairs.size() < dependencies) {
    size_t a = random() % ddls, b = random() % ddls;
    if (a == b)
      continue;
    if (rank[a] < rank[b])
      std::swap(a, b);
    pairs.emplace_back(std::to_string(100000 + a), std::to_string(100000 + b));
  }
  return pairs;
}

double timeOrder(const std::vector<DdlPair>& pairs, size_t& placed) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    auto start = Clock::now();
    placed = strandel::commands::OrderDdlPairs(pairs, [] {}).size();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

} // namespace

int main(int argc, char** argv) {
  size_t ddls = 10000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ddls") == 0 && i + 1 < argc) {
      ddls = std::strtoull(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: bench_ddl_order [--ddls N]\n");
      return 2;
    }
  }
  std::mt19937_64 random(20261219);
  double previous = 0;
  for (size_t n : {ddls, ddls * 10, ddls * 100}) {
    std::vector<DdlPair> pairs = makePairs(n, 5 * n, random);
    size_t placed = 0;
    double seconds = timeOrder(pairs, placed);
    std::printf("%zu DDLs, %zu dependencies: %.3f s (%zu placed)", n, pairs.size(), seconds,
                placed);
    if (previous > 0)
      std::printf(", x%.1f for ten times the size", seconds / previous);
    std::printf("\n");
    previous = seconds;
  }
  return 0;
}

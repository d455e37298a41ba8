// The yardstick of the agent stream benchmarks: `cat` of a run's same bytes
// through a pipe. A benchmark reports its run's rate as a share of cat's,
// rate_vs_cat, from the fastest of each measured in the same process.
#pragma once

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "utils/process/process.h"

namespace zq::bench {

using Seconds = std::chrono::duration<double>;

// The bytes `cat` wrote of the file; nothing when it did not start.
inline std::optional<std::size_t> cat_through_pipe(const std::filesystem::path& file) {
  auto child = utils::spawn({.argv = {"cat", file.string()}});
  if (!child) return std::nullopt;
  std::size_t bytes = 0;
  char buf[65536];
  for (ssize_t n; (n = ::read(child->stdout_fd(), buf, sizeof buf)) > 0;) bytes += static_cast<std::size_t>(n);
  child->wait();
  return bytes;
}

// The fastest of ten cats of the file: a loaded machine slows some.
inline Seconds fastest_cat(const std::filesystem::path& file) {
  Seconds fastest = std::chrono::hours(1);
  for (int i = 0; i < 10; ++i) {
    const auto started = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(cat_through_pipe(file));
    fastest = std::min<Seconds>(fastest, std::chrono::steady_clock::now() - started);
  }
  return fastest;
}

// The fastest of a benchmark's runs against the fastest cat it was given.
class RateVsCat {
 public:
  explicit RateVsCat(Seconds cat) : cat_(cat) {}
  void ran(Seconds run) { fastest_ = std::min(fastest_, run); }
  void report(benchmark::State& state) const { state.counters["rate_vs_cat"] = cat_ / fastest_; }

 private:
  Seconds cat_;
  Seconds fastest_ = std::chrono::hours(1);
};

// The rate cat sets for a run's bytes, `pieces` one after the other, written
// to a file of its own for the measure and removed after it.
inline RateVsCat rate_vs_cat_of(const std::vector<std::string>& pieces) {
  static std::atomic<int> made = 0;
  const auto file = std::filesystem::temp_directory_path() /
                    ("zq-cat-" + std::to_string(::getpid()) + "-" + std::to_string(made++) + ".jsonl");
  {
    std::ofstream out(file, std::ios::binary);
    for (const auto& piece : pieces) out << piece;
  }
  RateVsCat rate(fastest_cat(file));
  std::error_code ec;
  std::filesystem::remove(file, ec);
  return rate;
}

}  // namespace zq::bench

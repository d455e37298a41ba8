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
#include <string_view>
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

// A run's bytes, `pieces` each followed by `after_each`, in a file of their
// own that cat reads; removed with this.
class CatOfTheSameBytes {
 public:
  CatOfTheSameBytes(const std::vector<std::string>& pieces, std::string_view after_each) {
    static std::atomic<int> made = 0;
    file_ = std::filesystem::temp_directory_path() /
            ("zq-cat-" + std::to_string(::getpid()) + "-" + std::to_string(made++) + ".jsonl");
    std::ofstream out(file_, std::ios::binary);
    for (const auto& piece : pieces) out << piece << after_each;
  }
  ~CatOfTheSameBytes() {
    std::error_code ec;
    std::filesystem::remove(file_, ec);
  }
  CatOfTheSameBytes(const CatOfTheSameBytes&) = delete;
  CatOfTheSameBytes& operator=(const CatOfTheSameBytes&) = delete;

  RateVsCat rate() const { return RateVsCat(fastest_cat(file_)); }

 private:
  std::filesystem::path file_;
};

}  // namespace zq::bench

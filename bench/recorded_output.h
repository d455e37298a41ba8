// What the normalizer benchmarks share: a recorded run's lines as the log pipe
// delivers them, the timing of one normalizer over a store holding them, and
// the process's peak resident memory; each normalizer against cat of the
// same bytes.
#pragma once

#include <boost/asio/io_context.hpp>
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "cat_yardstick.h"
#include "utils/async/msg_store.h"

namespace zq::bench {

// The lines in 64 KiB chunks that cut lines.
inline std::vector<std::string> output_chunks(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  std::vector<std::string> out;
  for (std::size_t at = 0; at < all.size(); at += 65536) out.push_back(all.substr(at, 65536));
  return out;
}

// Linux resets the peak resident set when "5" is written here.
inline void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline double peak_memory_mb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Times `start(store, executor)` and the run of what it started, over a fresh
// store that already holds `chunks` and its end; counts the patches pushed
// and gives the rate against cat of the same bytes.
template <class Start>
void time_normalizing(benchmark::State& state, const std::vector<std::string>& chunks, Start start) {
  std::size_t patches = 0;
  auto rate = rate_vs_cat_of(chunks);
  for (auto _ : state) {
    state.PauseTiming();
    auto store = utils::MsgStore::create();
    for (const auto& chunk : chunks) store->push(utils::LogMsg::stdout_text(chunk));
    store->push(utils::LogMsg::finished());
    boost::asio::io_context io;
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    start(store, io.get_executor());
    io.run();
    rate.ran(std::chrono::steady_clock::now() - started);
    state.PauseTiming();
    patches = 0;
    for (const auto& msg : store->get_history()) patches += msg.is<utils::LogMsg::JsonPatch>();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["patches"] = static_cast<double>(patches);
  rate.report(state);
}

}  // namespace zq::bench

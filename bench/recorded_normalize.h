// The timed loop of an agent's normalizer benchmark: a recorded run's output
// stored as the log pipe delivers it (64 KiB chunks that cut lines), then
// normalized from the store's history back into the store. Counts the
// patches and the lines per second.
#pragma once

#include <boost/asio/io_context.hpp>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "utils/msg_store.h"
#include "utils/runtime.h"

namespace zq::bench {

using RecordedNormalizer = std::function<void(const std::shared_ptr<utils::MsgStore>&, const utils::Executor&)>;

inline void normalize_recorded_run(benchmark::State& state, const std::vector<std::string>& lines,
                                   const RecordedNormalizer& normalize) {
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < all.size(); at += 65536) chunks.push_back(all.substr(at, 65536));

  std::size_t patches = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = utils::MsgStore::create();
    for (const auto& chunk : chunks) store->push(utils::LogMsg::stdout_text(chunk));
    store->push(utils::LogMsg::finished());
    boost::asio::io_context io;
    state.ResumeTiming();
    normalize(store, io.get_executor());
    io.run();
    state.PauseTiming();
    patches = 0;
    for (const auto& msg : store->get_history()) patches += msg.is<utils::LogMsg::JsonPatch>();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["patches"] = static_cast<double>(patches);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}

}  // namespace zq::bench

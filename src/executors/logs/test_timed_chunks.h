// Test helper: standard-error chunks that arrive at set times, for the
// normalizers that start a new entry after a pause.
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>

#include "executors/logs/plain_text_processor.h"
#include "utils/async/msg_store.h"

namespace zq::executors::logs::test {

struct TimedChunk {
  std::chrono::milliseconds at;
  std::string text;
};

// A finished store holding `chunks` as standard error, in order.
inline std::shared_ptr<utils::MsgStore> stderr_store(std::span<const TimedChunk> chunks) {
  auto store = utils::MsgStore::create();
  for (const auto& chunk : chunks) store->push(utils::LogMsg::stderr_text(chunk.text));
  store->push(utils::LogMsg::finished());
  return store;
}

// The processor reads the clock once when built, then once per chunk: each
// read gives the time of the chunk it is about to take.
inline MonotonicClock chunk_clock(std::span<const TimedChunk> chunks) {
  return [chunks, reads = std::size_t{0}]() mutable {
    const auto at = reads == 0 ? std::chrono::milliseconds{0} : chunks[reads - 1].at;
    ++reads;
    return std::chrono::steady_clock::time_point(at);
  };
}

}  // namespace zq::executors::logs::test

// The counter that hands out the indexes of a conversation's entries. Every
// writer of one conversation (the stdout and stderr normalizers of one
// execution) holds a copy of the same provider: copies share the counter,
// which lives as long as any copy, and each index is handed out once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace zq::utils {
class MsgStore;
}

namespace zq::executors::logs {

class EntryIndexProvider {
 public:
  // A fresh counter at 0.
  EntryIndexProvider();
  // A fresh counter that goes on after the entries already added in the
  // store's history: one past the largest index an add put there (replaces,
  // removes and diff keys do not count), 0 when there is none.
  static EntryIndexProvider start_from(const utils::MsgStore& store);

  // The counter's value, then one more, in one atomic step.
  std::uint64_t next() const { return counter_->fetch_add(1); }
  std::uint64_t current() const { return counter_->load(); }
  void reset() const { counter_->store(0); }

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> counter_;
};

}  // namespace zq::executors::logs

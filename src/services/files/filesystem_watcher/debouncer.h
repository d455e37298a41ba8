// The debounce step of a platform watcher: holds each event for the debounce
// window and merges repeats of the same change to the same path meanwhile, so
// that a burst of writes becomes one event. Pure bookkeeping; the caller
// supplies the times. Belongs to the watcher's thread.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "services/files/filesystem_watcher/events.h"

namespace zq::services::filesystem_watcher {

class Debouncer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Debouncer(std::chrono::milliseconds window) : window_(window) {}

  // `event.time` is when it happened. A change equal to the last one held for
  // the same path is merged into it (the earlier time stays).
  void add(Event event);
  // The events whose window has passed at `now`, oldest first; the events of
  // one path keep their order.
  std::vector<Event> take_due(Clock::time_point now);
  bool empty() const { return held_.empty(); }

 private:
  std::chrono::milliseconds window_;
  std::map<std::filesystem::path, std::deque<Event>> held_;  // by the event's first path
};

}  // namespace zq::services::filesystem_watcher

/*
 * Queues events per first path and releases them once they have aged by the window.
 */
#include "services/files/filesystem_watcher/debouncer.h"

#include <algorithm>

namespace zq::services::filesystem_watcher {

void Debouncer::add(Event event) {
  // Events without paths share the queue of the empty path.
  const std::filesystem::path key = event.paths.empty() ? std::filesystem::path() : event.paths.front();
  auto& queue = held_[key];
  // Compares with the last event alone, so data, metadata, data stays three events.
  if (!queue.empty() && queue.back().same_change(event)) return;
  queue.push_back(std::move(event));
}

std::vector<Event> Debouncer::take_due(Clock::time_point now) {
  std::vector<Event> due;
  for (auto it = held_.begin(); it != held_.end();) {
    auto& queue = it->second;
    while (!queue.empty() && now - queue.front().time >= window_) {
      due.push_back(std::move(queue.front()));
      queue.pop_front();
    }
    // Drained queues are erased, so an empty map means nothing is held.
    it = queue.empty() ? held_.erase(it) : std::next(it);
  }
  std::stable_sort(due.begin(), due.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
  return due;
}

}  // namespace zq::services::filesystem_watcher

/*
 * Hands events from many senders to one receiver through a locked queue, with a signal raised
 * after each change to wake the receiver.
 */
#include "executors/agents/acp/event_queue.h"

namespace zq::executors::agents::acp {

bool EventQueue::send(AcpEvent event) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    events_.push_back(std::move(event));
  }
  // Raised once the event is in place, so a woken receiver finds it.
  ready_.raise();
  return true;
}

void EventQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.raise();
}

boost::asio::awaitable<std::vector<AcpEvent>> EventQueue::next_batch() {
  for (;;) {
    // Taken before looking at the queue: an event sent after the look raises the signal anew, so
    // the wait below returns. Taking it after the look could swallow that wake-up.
    ready_.take();
    std::vector<AcpEvent> batch;
    bool over = false;
    {
      std::lock_guard lock(mutex_);
      batch.reserve(events_.size());
      for (auto& event : events_) batch.push_back(std::move(event));
      events_.clear();
      over = closed_;
    }
    // A closed queue still hands over what is left; the call after that returns an empty batch,
    // which tells the receiver to stop.
    if (!batch.empty() || over) co_return batch;
    co_await ready_.wait();
  }
}

}  // namespace zq::executors::agents::acp

#include "executors/agents/acp/event_queue.h"

namespace zq::executors::agents::acp {

bool EventQueue::send(AcpEvent event) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    events_.push_back(std::move(event));
  }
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

boost::asio::awaitable<std::optional<AcpEvent>> EventQueue::next() {
  for (;;) {
    ready_.take();
    std::optional<AcpEvent> event;
    bool over = false;
    {
      std::lock_guard lock(mutex_);
      if (!events_.empty()) {
        event.emplace(std::move(events_.front()));
        events_.pop_front();
      } else {
        over = closed_;
      }
    }
    if (event || over) co_return event;
    co_await ready_.wait();
  }
}

}  // namespace zq::executors::agents::acp

// The event channel of one ACP run: unbounded, many senders (the client's
// handlers, the session loop), one receiver (the event pump). Sending never
// waits; once closed, sends fail and the receiver gets what is left, then
// nothing. Thread-safe: one mutex guards the queue and the flag.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <deque>
#include <mutex>
#include <vector>

#include "executors/agents/acp/event.h"
#include "utils/async/ready_signal.h"

namespace zq::executors::agents::acp {

class EventQueue {
 public:
  // False (the event dropped) once closed.
  bool send(AcpEvent event);
  void close();
  // Every event queued, at least one; none once closed and empty.
  boost::asio::awaitable<std::vector<AcpEvent>> next_batch();

 private:
  std::mutex mutex_;
  std::deque<AcpEvent> events_;  // guarded by mutex_
  bool closed_ = false;          // guarded by mutex_
  utils::ReadySignal ready_;
};

}  // namespace zq::executors::agents::acp

// The runtime's I/O lanes: io_contexts of one thread each, for connections'
// reads and writes and the steps that answer them. A lane's turn of work
// never wakes another thread, where a context shared by several threads
// hands its poller to another thread on almost every step. A step that holds
// a lane's thread for long (a handler's synchronous wait) would stall every
// other connection on the lane: while a lane holds connections a watchdog
// looks in now and then, and gives a lane whose thread is held a second
// thread until its own is free again. So work on a lane runs on a strand, as
// on the shared context. Thread-safe.
#pragma once

#include "utils/async/runtime.h"

#include <atomic>
#include <memory>
#include <utility>

namespace boost::asio {
class execution_context;
}

namespace zq::utils {

// One lane as a connection holds it; valid while its runtime lives.
struct IoLane {
  Executor executor;
  std::atomic<unsigned>* connections = nullptr;  // open on it; null when watched by nobody
};

// The next lane of the runtime whose executor (or a strand over it) `ex`
// is, each lane in turn; `ex` itself, unwatched, when it is no runtime's.
IoLane next_io_lane(const Executor& ex);

// True on a lane's own thread: what is posted to its lane from there runs
// on it, one step after another, with no other thread to wake.
bool on_own_io_lane_thread();

// Counts a connection as open on its lane while it lives; counted from
// before its first step, which a held lane would never take.
class LaneConnection {
 public:
  explicit LaneConnection(const IoLane& lane) : count_(lane.connections) {
    if (count_) count_->fetch_add(1, std::memory_order_relaxed);
  }
  ~LaneConnection() {
    if (count_) count_->fetch_sub(1, std::memory_order_relaxed);
  }
  LaneConnection(LaneConnection&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}
  LaneConnection& operator=(LaneConnection&&) = delete;
  LaneConnection(const LaneConnection&) = delete;
  LaneConnection& operator=(const LaneConnection&) = delete;

 private:
  std::atomic<unsigned>* count_;
};

// The lanes of one runtime, owned by it (runtime.cpp).
class IoLanes {
 public:
  explicit IoLanes(unsigned count);
  ~IoLanes();  // after shutdown()
  IoLanes(const IoLanes&) = delete;
  IoLanes& operator=(const IoLanes&) = delete;

  // Makes next_io_lane find these lanes from executors of `shared`.
  void serve_for(boost::asio::execution_context& shared);
  IoLane next();
  // Asks every lane's threads and the watchdog to return.
  void stop();
  void join();
  // Destroys the work still queued on the lanes, once joined: before the
  // shared context's, while what that work holds of it is whole.
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zq::utils

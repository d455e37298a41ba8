#include "utils/async/runtime_lanes.h"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace zq::utils {

namespace asio = boost::asio;

namespace {

// How often the watchdog looks at lanes while some hold connections, and
// otherwise. A held lane gets a thread within about two looks; an idle lane
// with connections is woken by a probe every other look.
constexpr auto kRuntimeLanesLookBusy = std::chrono::milliseconds(100);
constexpr auto kRuntimeLanesLookIdle = std::chrono::milliseconds(500);
// Threads a held lane may borrow at once; each is held by a step of its own.
constexpr std::size_t kRuntimeLanesSparesMax = 4;
// How long a spare thread waits for work before it looks whether the lane's
// own thread is free again.
constexpr auto kRuntimeLanesSpareLook = std::chrono::milliseconds(10);

// An io_context whose queued work can be destroyed before it is.
class RuntimeLaneContext : public asio::io_context {
 public:
  RuntimeLaneContext() : asio::io_context(1) {}
  using asio::io_context::shutdown;
};

thread_local bool runtime_lanes_own_thread = false;

struct RuntimeLane {
  RuntimeLaneContext io;
  asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
  std::atomic<unsigned> connections{0};
  std::atomic<std::uint64_t> turns{0};   // steps the lane's own thread finished
  std::atomic<std::uint64_t> probes{0};  // probes run, by any of its threads
  std::thread thread;

  // The watchdog's alone.
  struct Spare {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::list<Spare> spares;
  std::uint64_t seen_turns = 0;
  bool probing = false;
  std::uint64_t probes_before = 0;

  void run_own() {
    runtime_lanes_own_thread = true;
    while (io.run_one() > 0) turns.fetch_add(1, std::memory_order_release);
  }
  // Runs the lane's work until its own thread finished the step that held it.
  void run_spare(std::uint64_t held_at, std::atomic<bool>& done) {
    while (turns.load(std::memory_order_acquire) == held_at && !io.stopped()) io.run_one_for(kRuntimeLanesSpareLook);
    done.store(true, std::memory_order_release);
  }
};

// Finds a runtime's lanes from its shared context.
class RuntimeLaneRegistry final : public asio::execution_context::service {
 public:
  inline static asio::execution_context::id id;  // NOLINT(readability-identifier-naming): asio's name
  explicit RuntimeLaneRegistry(asio::execution_context& ctx) : service(ctx) {}
  IoLanes* lanes() const { return lanes_; }
  void serve(IoLanes* lanes) { lanes_ = lanes; }

 private:
  void shutdown() override {}
  IoLanes* lanes_ = nullptr;  // set before the runtime's threads start
};

}  // namespace

struct IoLanes::Impl {
  std::vector<std::unique_ptr<RuntimeLane>> lanes;
  std::atomic<unsigned> next{0};

  std::mutex mutex;  // guards stopping, and wakes the watchdog
  std::condition_variable wake;
  bool stopping = false;
  std::thread watchdog;

  void watch() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      bool busy = false;
      for (auto& lane : lanes) busy = look_at(*lane) || busy;
      wake.wait_for(lock, busy ? kRuntimeLanesLookBusy : kRuntimeLanesLookIdle, [&] { return stopping; });
    }
  }

  // A lane with connections that finished no step since the last look gets
  // a probe; one whose probe nobody ran by the next look is held, and gets a
  // spare thread. True while it holds connections.
  static bool look_at(RuntimeLane& lane) {
    lane.spares.remove_if([](RuntimeLane::Spare& s) {
      if (!s.done.load(std::memory_order_acquire)) return false;
      s.thread.join();
      return true;
    });
    const auto turns = lane.turns.load(std::memory_order_acquire);
    const bool moved = turns != lane.seen_turns;
    lane.seen_turns = turns;
    const bool busy = lane.connections.load(std::memory_order_relaxed) > 0;
    if (!busy || moved) {
      lane.probing = false;
      return busy;
    }
    if (!lane.probing) {
      lane.probing = true;
      lane.probes_before = lane.probes.load(std::memory_order_acquire);
      asio::post(lane.io.get_executor(), [&lane] { lane.probes.fetch_add(1, std::memory_order_release); });
      return true;
    }
    if (lane.probes.load(std::memory_order_acquire) != lane.probes_before) {
      lane.probing = false;  // a spare ran it: that one serves while the own thread is held
      return true;
    }
    lane.probing = false;
    if (lane.spares.size() < kRuntimeLanesSparesMax) {
      auto& spare = lane.spares.emplace_back();
      spare.thread = std::thread([&lane, &spare, turns] { lane.run_spare(turns, spare.done); });
    }
    return true;
  }
};

IoLanes::IoLanes(unsigned count) : impl_(std::make_unique<Impl>()) {
  for (unsigned i = 0; i < std::max(1u, count); ++i) {
    auto& lane = *impl_->lanes.emplace_back(std::make_unique<RuntimeLane>());
    lane.thread = std::thread([&lane] { lane.run_own(); });
  }
  impl_->watchdog = std::thread([impl = impl_.get()] { impl->watch(); });
}

IoLanes::~IoLanes() = default;

void IoLanes::serve_for(asio::execution_context& shared) { asio::use_service<RuntimeLaneRegistry>(shared).serve(this); }

IoLane IoLanes::next() {
  auto& lane = *impl_->lanes[impl_->next.fetch_add(1, std::memory_order_relaxed) % impl_->lanes.size()];
  return {lane.io.get_executor(), &lane.connections};
}

void IoLanes::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  for (auto& lane : impl_->lanes) {
    lane->guard.reset();
    lane->io.stop();
  }
}

void IoLanes::join() {
  if (impl_->watchdog.joinable() && impl_->watchdog.get_id() != std::this_thread::get_id()) impl_->watchdog.join();
  // The spares' list is the watchdog's, and only read here once it returned.
  const bool watchdog_gone = !impl_->watchdog.joinable();
  for (auto& lane : impl_->lanes) {
    if (lane->thread.joinable() && lane->thread.get_id() != std::this_thread::get_id()) lane->thread.join();
    if (!watchdog_gone) continue;
    for (auto& spare : lane->spares)
      if (spare.thread.joinable() && spare.thread.get_id() != std::this_thread::get_id()) spare.thread.join();
  }
}

void IoLanes::shutdown() {
  for (auto& lane : impl_->lanes) lane->io.shutdown();
}

bool on_own_io_lane_thread() { return runtime_lanes_own_thread; }

IoLane next_io_lane(const Executor& ex) {
  auto& context = asio::query(ex, asio::execution::context);
  if (!asio::has_service<RuntimeLaneRegistry>(context)) return {ex, nullptr};
  return asio::use_service<RuntimeLaneRegistry>(context).lanes()->next();
}

}  // namespace zq::utils

#include "utils/async/parked_wait.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "utils/async/async_mutex.h"
#include "utils/async/async_rw_mutex.h"
#include "utils/async/msg_store.h"
#include "utils/async/ready_signal.h"
#include "utils/async/runtime.h"

namespace zq::utils {
namespace {

using namespace std::chrono_literals;

struct Progress {
  std::atomic<bool> started{false}, resumed{false}, destroyed{false};
};

struct SetOnDestroy {
  std::shared_ptr<Progress> progress;
  ~SetOnDestroy() { progress->destroyed = true; }
};

// Marks its start, then parks in `wait` until the runtime goes.
awaitable<void> parked_in(std::function<awaitable<void>()> wait, std::shared_ptr<Progress> progress) {
  const SetOnDestroy guard{progress};
  progress->started = true;
  auto waiting = wait();
  co_await std::move(waiting);
  progress->resumed = true;
}

// A place to park and a wake-up from a thread that outlives the runtime (a
// watcher's signal, a run's store pushed by its exit monitor, a lock
// released by another runtime).
struct Place {
  const char* name;
  std::function<awaitable<void>()> wait;
  std::function<void()> wake;
  std::function<void()> after;  // then: the place serves others (or is set back for the next case)
};

// A task parked on a runtime that is then destroyed goes with the runtime;
// the wake-up that comes afterwards drops it rather than posting onto the
// freed runtime (AddressSanitizer reports any use after free here).
TEST(ParkedWait, AWaiterWhoseRuntimeIsGoneIsDroppedAndTheWakeUpTouchesNothing) {
  auto store = MsgStore::create();
  auto reader = std::make_shared<std::optional<Broadcast<LogMsg>::Receiver>>(store->subscribe_live());
  auto first = std::make_shared<ReadySignal>(), second = std::make_shared<ReadySignal>();
  AsyncMutex mutex;
  std::optional<AsyncMutex::Guard> held;
  AsyncRwMutex rw;
  std::optional<AsyncRwMutex::Guard> written;

  const std::vector<Place> places{
      {"a wait on a ready signal",
       [first]() -> awaitable<void> {
         auto waiting = first->wait();
         co_await std::move(waiting);
       },
       [first] { first->raise(); }, [first] { (void)first->take(); }},
      {"a race of two signals",
       [first, second]() -> awaitable<void> {
         using namespace boost::asio::experimental::awaitable_operators;
         auto either = first->wait() || second->wait();
         co_await std::move(either);
       },
       [first, second] {
         first->raise();
         second->raise();
       },
       [first, second] {
         (void)first->take();
         (void)second->take();
       }},
      {"a live reader of a message store",
       [reader]() -> awaitable<void> {
         auto receiving = (*reader)->recv();
         (void)co_await std::move(receiving);
       },
       [store] { store->push(LogMsg::stdout_text("late")); }, [reader] { (void)(*reader)->try_recv(); }},
      {"a lock() of a held async mutex",
       [&mutex]() -> awaitable<void> { auto guard = co_await mutex.lock(); },
       [&held] { held.reset(); },
       [&mutex] { auto again = block_on(mutex.lock()); }},
      {"a lock_shared() behind a writer",
       [&rw]() -> awaitable<void> { auto guard = co_await rw.lock_shared(); },
       [&written] { written.reset(); },
       [&rw] { auto again = block_on(rw.lock()); }},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.name);
    held.emplace(block_on(mutex.lock()));
    written.emplace(block_on(rw.lock()));
    auto progress = std::make_shared<Progress>();
    {
      Runtime runtime(2);
      spawn(boost::asio::make_strand(runtime.executor()), parked_in(place.wait, progress), "parked");
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!progress->started && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
      ASSERT_TRUE(progress->started);
    }  // the runtime joins its threads: the task is parked by then
    EXPECT_TRUE(progress->destroyed);
    place.wake();
    EXPECT_FALSE(progress->resumed);
    place.after();  // a dropped waiter holds nothing: no hang here
    held.reset();
    written.reset();
  }
  reader->reset();
}

}  // namespace
}  // namespace zq::utils

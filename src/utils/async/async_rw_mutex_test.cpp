/*
 * Checks the coroutine read-write lock for exclusion, arrival order and guard release. hold()
 * takes one side of the lock, notes its name and counts itself in and out, setting broken when a
 * writer meets anyone else. The first test runs on one thread, where the order can be predicted;
 * the second uses four and checks only exclusion and totals.
 */
#include "utils/async/async_rw_mutex.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zq::utils {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct Holders {
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<bool> broken{false};  // a writer beside anyone else
  std::atomic<int> most_readers{0};
  std::mutex order_mutex;
  std::vector<std::string> order;  // who got the lock, in order
};

asio::awaitable<void> pause_for(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

// The guard is declared first because both branches assign to it and it must outlast the counts,
// which go down before it unlocks.
asio::awaitable<void> hold(AsyncRwMutex& m, Holders& h, std::string name, bool write, std::chrono::milliseconds d) {
  AsyncRwMutex::Guard guard;
  if (write) {
    auto locking = m.lock();
    guard = co_await std::move(locking);
  } else {
    auto locking = m.lock_shared();
    guard = co_await std::move(locking);
  }
  {
    std::lock_guard l(h.order_mutex);
    h.order.push_back(name);
  }
  if (write) {
    // Readers and writers count themselves before looking at the other side, so of two that
    // overlap at least one sees the other.
    if (++h.writers != 1 || h.readers != 0) h.broken = true;
  } else {
    const int now = ++h.readers;
    if (h.writers != 0) h.broken = true;
    for (int seen = h.most_readers; now > seen && !h.most_readers.compare_exchange_weak(seen, now);) {
    }
  }
  co_await pause_for(d);
  if (write) --h.writers;
  else --h.readers;
}

// w is queued behind two readers, so r3 waits although only readers hold the lock, and w2 waits
// behind r3. That gives r1 and r2 together, then w, r3 and w2 one by one, with never more than 2
// readers.
TEST(AsyncRwMutex, ReadersShareAndAWaitingWriterGoesBeforeLaterReaders) {
  asio::io_context io;
  AsyncRwMutex m;
  Holders h;
  // r1 and r2 read together; w waits for both; r3 came after w, so it waits for w.
  asio::co_spawn(io, hold(m, h, "r1", false, 20ms), asio::detached);
  asio::co_spawn(io, hold(m, h, "r2", false, 20ms), asio::detached);
  asio::co_spawn(io, hold(m, h, "w", true, 5ms), asio::detached);
  asio::co_spawn(io, hold(m, h, "r3", false, 1ms), asio::detached);
  asio::co_spawn(io, hold(m, h, "w2", true, 1ms), asio::detached);
  io.run();
  EXPECT_FALSE(h.broken);
  EXPECT_EQ(h.most_readers, 2);
  EXPECT_EQ(h.order, (std::vector<std::string>{"r1", "r2", "w", "r3", "w2"}));
}

// Of the 4 x 20 = 80 requests, 27 are for writing, those where i + k is divisible by 3. Even a
// pause of 0 ms suspends the coroutine while it holds the lock, so others can arrive meanwhile.
TEST(AsyncRwMutex, HoldsUpUnderContentionFromManyThreads) {
  AsyncRwMutex m;
  Holders h;
  std::vector<std::unique_ptr<asio::io_context>> ios;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    ios.push_back(std::make_unique<asio::io_context>());
    for (int k = 0; k < 20; ++k)
      asio::co_spawn(*ios.back(), hold(m, h, "x", (i + k) % 3 == 0, 0ms), asio::detached);
  }
  for (auto& io : ios) threads.emplace_back([&io] { io->run(); });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(h.broken);
  EXPECT_EQ(h.order.size(), 80u);
  EXPECT_EQ(h.readers, 0);
  EXPECT_EQ(h.writers, 0);
}

TEST(AsyncRwMutex, AReleasedOrMovedGuardUnlocksOnce) {
  asio::io_context io;
  AsyncRwMutex m;
  bool done = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto r = co_await m.lock_shared();
        AsyncRwMutex::Guard moved = std::move(r);
        moved.release();
        moved.release();
        // Granted at once only with readers_ at 0; a second decrement by the repeated release
        // would wrap the unsigned count and leave this waiting.
        auto w = co_await m.lock();  // nothing holds it any more
        w.release();
        auto r2 = co_await m.lock_shared();
        done = true;
      },
      asio::detached);
  io.run();
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace zq::utils

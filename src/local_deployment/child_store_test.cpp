/*
 * Checks the table's locking in hand-driven steps: coroutines are spawned on one io_context, run
 * until they finish or wait, and their results are read from captured locals.
 */
#include "local_deployment/child_store.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <optional>

namespace zq::local_deployment {
namespace {

namespace asio = boost::asio;

// Runs what is ready; a request still waiting for the lock stays pending.
void run_ready(asio::io_context& io) {
  // A context that ran out of work is stopped, and poll would return at once without the restart.
  io.restart();
  io.poll();
}

// A real child that was already waited for, so the test leaves no process running.
ChildStore::Handle exited_child() {
  auto child = utils::spawn(utils::SpawnOptions{.argv = {"true"}});
  if (!child) throw std::runtime_error("cannot start true");
  child->wait();
  return std::make_shared<LockedChild>(std::move(*child));
}

// While a kill keeps the read lock, lookups go on and a removal waits for it.
TEST(ChildStore, AHeldReadLockLetsLookupsThroughAndHoldsRemovalsBack) {
  asio::io_context io;
  ChildStore store;
  const auto id = utils::Uuid::new_v4();
  const auto child = exited_child();
  std::optional<ChildStore::ReadView> view;
  ChildStore::Handle looked_up, removed;
  bool removal_done = false;

  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto inserting = store.insert(id, child);
    co_await std::move(inserting);
    auto reading = store.read();
    view.emplace(co_await std::move(reading));
  }, asio::detached);
  run_ready(io);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->find(id), child);
  EXPECT_EQ(view->find(utils::Uuid::new_v4()), nullptr);

  // Must be spawned before the removal: a lookup that arrived after the waiting writer would queue
  // behind it and stay pending too.
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto getting = store.get(id);
    looked_up = co_await std::move(getting);
  }, asio::detached);
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto removing = store.remove(id);
    removed = co_await std::move(removing);
    removal_done = true;
  }, asio::detached);
  run_ready(io);
  EXPECT_EQ(looked_up, child);
  EXPECT_FALSE(removal_done);

  // Dropping the view gives up the read lock, which lets the removal finish in the next run_ready.
  view.reset();
  run_ready(io);
  EXPECT_TRUE(removal_done);
  EXPECT_EQ(removed, child);
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto getting = store.get(id);
    looked_up = co_await std::move(getting);
  }, asio::detached);
  run_ready(io);
  EXPECT_EQ(looked_up, nullptr);
}

}  // namespace
}  // namespace zq::local_deployment

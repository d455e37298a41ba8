/*
 * Checks the two rules of the exit signal that copies share: the first result sent is the one
 * received, and the receiver gets an empty result once the last copy is gone without sending.
 */
#include "executors/spawned_child.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "utils/async/runtime.h"

namespace zq::executors {
namespace {

TEST(ExitSignalSender, TheFirstResultSentByAnyCopyWins) {
  auto [sender, receiver] = utils::make_oneshot<ExecutorExitResult>();
  const ExitSignalSender first(std::move(sender));
  std::vector<std::thread> tasks;
  {
    const ExitSignalSender copy = first;
    // Sent before the threads below exist, so Failure is first in whatever order they run.
    copy.send_exit(ExecutorExitResult::Failure);
    // Later results, from any copy on any thread, are dropped.
    for (int i = 0; i < 4; ++i) tasks.emplace_back([copy] { copy.send_exit(ExecutorExitResult::Success); });
  }
  first.send_exit(ExecutorExitResult::Success);
  for (auto& t : tasks) t.join();
  EXPECT_EQ(utils::block_on(receiver.receive()), ExecutorExitResult::Failure);
}

TEST(ExitSignalSender, OnlyTheLastCopyGoneUnsentClosesTheSignal) {
  auto [sender, receiver] = utils::make_oneshot<ExecutorExitResult>();
  // Keeps the shared state alive while the copy below dies unsent, so the signal is still open for
  // the send that follows.
  std::optional<ExitSignalSender> kept(std::in_place, std::move(sender));
  { const ExitSignalSender dropped = *kept; }
  kept->send_exit(ExecutorExitResult::Success);
  EXPECT_EQ(utils::block_on(receiver.receive()), ExecutorExitResult::Success);

  auto [unsent, closed] = utils::make_oneshot<ExecutorExitResult>();
  { const ExitSignalSender gone(std::move(unsent)); }
  EXPECT_EQ(utils::block_on(closed.receive()), std::nullopt);
}

}  // namespace
}  // namespace zq::executors

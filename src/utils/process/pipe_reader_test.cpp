#include "utils/process/pipe_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

namespace zq::utils {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

// A read that loses a race to a timer takes nothing out of the pipe; the
// next read gets every byte, and the end of the stream reads as false.
awaitable<std::string> race_then_read(int read_fd, int write_fd) {
  const auto ex = co_await asio::this_coro::executor;
  auto reader = PipeReader::open(ex, read_fd);
  EXPECT_TRUE(reader);
  std::string got;
  asio::steady_timer timer(ex, std::chrono::milliseconds(20));
  auto racing = reader->read_some(got) || timer.async_wait(asio::use_awaitable);
  auto first = co_await std::move(racing);
  EXPECT_EQ(first.index(), 1u);
  EXPECT_EQ(got, "");
  EXPECT_EQ(::write(write_fd, "one\ntwo", 7), 7);
  ::close(write_fd);
  for (;;) {
    auto reading = reader->read_some(got, 3);
    auto more = co_await std::move(reading);
    EXPECT_TRUE(more);
    if (!more || !*more) break;
  }
  co_return got;
}

TEST(PipeReader, ALostRaceLosesNothingAndTheEndReadsAsFalse) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  EXPECT_EQ(block_on(race_then_read(fds[0], fds[1])), "one\ntwo");
}

// Bytes that came after the last read found the pipe empty and before the
// wait began end the wait at once, though the reactor saw them arrive with
// nothing waiting and no later write comes: a reader may look at a pipe
// only now and then and wait on it with bytes already there.
awaitable<bool> wait_after_unseen_write(int read_fd, int write_fd) {
  const auto ex = co_await asio::this_coro::executor;
  auto reader = PipeReader::open(ex, read_fd);
  EXPECT_TRUE(reader);
  std::string got;
  const auto empty = reader->try_read_some(got, 16);
  EXPECT_TRUE(empty && !*empty);
  EXPECT_EQ(::write(write_fd, "x", 1), 1);
  // The reactor runs while nothing waits on the pipe.
  asio::steady_timer pause(ex, std::chrono::milliseconds(30));
  co_await pause.async_wait(asio::use_awaitable);
  asio::steady_timer limit(ex, std::chrono::seconds(2));
  auto racing = reader->wait_readable() || limit.async_wait(asio::use_awaitable);
  auto first = co_await std::move(racing);
  ::close(write_fd);
  co_return first.index() == 0;
}

TEST(PipeReader, AWaitEndsForBytesThatCameBeforeItBegan) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  EXPECT_TRUE(block_on(wait_after_unseen_write(fds[0], fds[1])));
}

}  // namespace
}  // namespace zq::utils

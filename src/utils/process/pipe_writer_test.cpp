/*
 * Runs the writer against real pipes, once with a slow enough reader that it must wait for room
 * and once with no reader at all. Both tests go through one helper that opens, writes and closes.
 */
#include "utils/process/pipe_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace zq::utils {
namespace {

// Writes `text` to `fd` and closes it, inside one block_on: the writer is
// bound to that call's runtime.
awaitable<std::expected<void, std::error_code>> write_and_close(int fd, std::string text) {
  auto writer = PipeWriter::open(co_await boost::asio::this_coro::executor, fd);
  if (!writer) co_return std::unexpected(writer.error());
  auto op = writer->write_all(std::move(text));
  auto done = co_await std::move(op);
  // Closed whether or not the write succeeded, so that a reader sees the end of the stream.
  writer->close();
  co_return done;
}

TEST(PipeWriter, WaitsForRoomAndDeliversEveryByteInOrder) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::string text;
  // 300,000 bytes are well above a Linux pipe's usual 64 KiB, and the running numbers would show
  // lost or reordered bytes.
  for (int i = 0; text.size() < 300'000; ++i) text += std::to_string(i) + "\n";
  std::string received;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) received.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
  });
  EXPECT_TRUE(block_on(write_and_close(fds[1], text)));
  // Joined before the comparison, since the thread fills `received` until the end of the stream.
  reader.join();
  EXPECT_EQ(received, text);
}

TEST(PipeWriter, AReaderThatWentAwayIsAnErrorNotASignal) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  auto written = block_on(write_and_close(fds[1], "lost\n"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), std::errc::broken_pipe);
}

}  // namespace
}  // namespace zq::utils

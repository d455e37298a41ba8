/*
 * Sends a large buffer through a pipe and a file, and checks the errors for unreadable paths.
 */
#include "utils/fs/fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/temp_dir.h"

namespace zq::utils {
namespace {

// Larger than a pipe's buffer and than one read, so both loops go round.
const std::string kBig = [] {
  std::string s(300'000, '\0');
  // Since 7 is odd, every 256 bytes run through all byte values, zero included.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7);
  return s;
}();

TEST(FdIo, WholeContentsPassThroughAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Needs its own thread: the full pipe would block a lone writer before it could read.
  std::thread writer([&] {
    EXPECT_TRUE(write_all(fds[1], kBig));
    ::close(fds[1]);
  });
  auto got = read_all(fds[0]);
  writer.join();
  ::close(fds[0]);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, kBig);
}

TEST(FdIo, ReadFileWholeOrWhyNot) {
  test::TempDir dir;
  const auto path = dir.path() / "f";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_TRUE(write_all(fd, kBig));
  ::close(fd);
  EXPECT_EQ(read_file(path).value(), kBig);
  EXPECT_EQ(read_file(dir.path() / "missing").error(), std::errc::no_such_file_or_directory);
  // Opening a directory read-only succeeds; it is the read that fails.
  EXPECT_EQ(read_file(dir.path()).error(), std::errc::is_a_directory);
}

}  // namespace
}  // namespace zq::utils

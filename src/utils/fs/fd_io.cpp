/*
 * Loops over read and write until all the data has passed or a real error occurs.
 */
#include "utils/fs/fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zq::utils {

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

std::expected<void, std::error_code> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    // Interrupted before anything was written, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_error());
    // A write may take only part of the data; the rest goes in the next round.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::string, std::error_code> read_all(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_error());
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  // An error is already held in `text`, so the close can't overwrite it through errno.
  auto text = read_all(fd);
  ::close(fd);
  return text;
}

}  // namespace zq::utils

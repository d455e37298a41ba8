// Hands a pipe descriptor to an asio stream in non-blocking mode; for the pipe
// reader and writer only (it pulls in asio's descriptor header).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>

#include <cerrno>
#include <expected>
#include <system_error>

namespace zq::utils::detail {

// Takes ownership of `fd`: on failure it is closed.
inline std::expected<void, std::error_code> adopt_nonblocking(boost::asio::posix::stream_descriptor& stream, int fd) {
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    const std::error_code ec(errno, std::system_category());
    ::close(fd);
    return std::unexpected(ec);
  }
  boost::system::error_code ec;
  stream.assign(fd, ec);
  if (ec) {
    ::close(fd);
    return std::unexpected(std::error_code(ec.value(), std::system_category()));
  }
  return {};
}

}  // namespace zq::utils::detail

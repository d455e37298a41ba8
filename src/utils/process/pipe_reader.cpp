/*
 * Reads a pipe through a non-blocking descriptor: asio only reports when it is readable, and the
 * bytes are taken by a plain read(2). The waiting read is a loop over the other two operations,
 * trying first and suspending only when the pipe is empty. Failures come back as error codes, and
 * a reader that was moved from answers bad_file_descriptor.
 */
#include "utils/process/pipe_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>

#include "utils/process/nonblocking_pipe.h"

namespace zq::utils {

namespace asio = boost::asio;

struct PipeReader::Impl {
  asio::posix::stream_descriptor stream;
};

std::expected<PipeReader, std::error_code> PipeReader::open(const Executor& ex, int fd) {
  auto impl = std::make_unique<Impl>(Impl{asio::posix::stream_descriptor(ex)});
  if (auto adopted = detail::adopt_nonblocking(impl->stream, fd); !adopted) return std::unexpected(adopted.error());
  return PipeReader(std::move(impl));
}

// The special members are defined here because unique_ptr needs the complete Impl to destroy it.
PipeReader::PipeReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeReader::PipeReader(PipeReader&&) noexcept = default;
PipeReader& PipeReader::operator=(PipeReader&&) noexcept = default;
PipeReader::~PipeReader() = default;

// The bytes are read with read(2) once the descriptor is readable, so a
// wait that loses a race has consumed nothing.
awaitable<std::expected<bool, std::error_code>> PipeReader::read_some(std::string& out, std::size_t max) {
  // Readiness is only a hint, so after each wait the read is tried again and may find nothing once
  // more.
  for (;;) {
    auto got = try_read_some(out, max);
    if (!got) co_return std::unexpected(got.error());
    if (*got) co_return **got;
    auto waiting = wait_readable();
    if (auto ready = co_await std::move(waiting); !ready) co_return std::unexpected(ready.error());
  }
}

// `max` must be above zero: a read of zero bytes returns 0, which would pass for the end of the
// stream.
std::expected<std::optional<bool>, std::error_code> PipeReader::try_read_some(std::string& out, std::size_t max) {
  if (!impl_ || !impl_->stream.is_open()) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  const std::size_t before = out.size();
  for (;;) {
    ssize_t n = 0;
    int error = 0;
    // Grown without zeroing the room first: a caller reading line by line
    // would otherwise clear `max` bytes for every line.
    out.resize_and_overwrite(before + max, [&](char* data, std::size_t) {
      n = ::read(impl_->stream.native_handle(), data + before, max);
      // Saved at once, before the string's own work after the callback can change errno.
      error = errno;
      // On failure or at the end the old length is returned, so `out` keeps exactly what it held.
      return before + (n > 0 ? static_cast<std::size_t>(n) : 0);
    });
    if (n > 0) return true;
    if (n == 0) return false;
    if (error == EINTR) continue;
    // The pipe is empty but a writer still has it open; this is neither an error nor the end.
    if (error == EAGAIN) return std::nullopt;
    return std::unexpected(std::error_code(error, std::system_category()));
  }
}

awaitable<std::expected<void, std::error_code>> PipeReader::wait_readable() {
  if (!impl_ || !impl_->stream.is_open())
    co_return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  boost::system::error_code ec;
  // redirect_error puts a failed or cancelled wait into `ec` instead of throwing.
  auto readable = impl_->stream.async_wait(asio::posix::stream_descriptor::wait_read,
                                           asio::redirect_error(asio::use_awaitable, ec));
  co_await std::move(readable);
  if (ec) co_return std::unexpected(std::error_code(ec.value(), std::system_category()));
  co_return std::expected<void, std::error_code>{};
}

}  // namespace zq::utils

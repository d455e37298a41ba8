/*
 * Writes a whole buffer to a non-blocking pipe, suspending the coroutine whenever the pipe is full
 * instead of blocking its thread. asio is used only to wait for room; the bytes go out through a
 * write that does not raise SIGPIPE. Closing the writer ends the stream, and later writes then
 * answer bad_file_descriptor.
 */
#include "utils/process/pipe_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>

#include "utils/process/nonblocking_pipe.h"
#include "utils/process/process.h"

namespace zq::utils {

namespace asio = boost::asio;

struct PipeWriter::Impl {
  asio::posix::stream_descriptor stream;
};

std::expected<PipeWriter, std::error_code> PipeWriter::open(const Executor& ex, int fd) {
  auto impl = std::make_unique<Impl>(Impl{asio::posix::stream_descriptor(ex)});
  if (auto adopted = detail::adopt_nonblocking(impl->stream, fd); !adopted) return std::unexpected(adopted.error());
  return PipeWriter(std::move(impl));
}

PipeWriter::PipeWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeWriter::PipeWriter(PipeWriter&&) noexcept = default;
PipeWriter& PipeWriter::operator=(PipeWriter&&) noexcept = default;
PipeWriter::~PipeWriter() = default;

// The writes are our own rather than the descriptor's so that a reader that
// went away cannot raise SIGPIPE in the application.
awaitable<std::expected<void, std::error_code>> PipeWriter::write_all(std::string data) {
  if (!impl_ || !impl_->stream.is_open())
    co_return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  // `data` was taken by value, so the bytes live in the coroutine across its waits. Empty data
  // succeeds without a write.
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n =
        write_without_sigpipe(impl_->stream.native_handle(), data.data() + done, data.size() - done);
    if (n >= 0) {
      // A pipe may take only part of the buffer; the next round goes on from `done`.
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    // Any other error ends the write, EPIPE from a vanished reader included; bytes before `done`
    // have already gone out.
    if (errno != EAGAIN) co_return std::unexpected(std::error_code(errno, std::system_category()));
    // The pipe is full: wait until it has room, then try the same remainder again.
    boost::system::error_code ec;
    auto writable = impl_->stream.async_wait(asio::posix::stream_descriptor::wait_write,
                                             asio::redirect_error(asio::use_awaitable, ec));
    co_await std::move(writable);
    if (ec) co_return std::unexpected(std::error_code(ec.value(), std::system_category()));
  }
  co_return std::expected<void, std::error_code>{};
}

// May be called again or on a writer that was moved from; an error from the close is dropped.
void PipeWriter::close() {
  if (!impl_) return;
  boost::system::error_code ignored;
  impl_->stream.close(ignored);
}

}  // namespace zq::utils

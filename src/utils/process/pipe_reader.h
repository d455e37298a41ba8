// The reading end of a pipe as an asynchronous file: an executor reads its
// agent's standard output through it without blocking the runtime. A read
// may be the losing side of `||` (a time limit, a cancellation): it then
// ends with operation_aborted and nothing it read is lost. Owned and used by
// one task at a time; not thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "utils/async/runtime.h"

namespace zq::utils {

class PipeReader {
 public:
  // Takes `fd` over (closed on failure too) and watches it on `ex`.
  static std::expected<PipeReader, std::error_code> open(const Executor& ex, int fd);

  PipeReader(PipeReader&&) noexcept;
  PipeReader& operator=(PipeReader&&) noexcept;
  ~PipeReader();

  // Appends what is there (at most `max` bytes, waiting until something is)
  // to `out`; false at the end of the stream.
  awaitable<std::expected<bool, std::error_code>> read_some(std::string& out, std::size_t max = 8192);

  // The same without waiting: appends what one read(2) of at most `max`
  // bytes gives; true when bytes came, false at the end of the stream,
  // nothing when none are there yet.
  std::expected<std::optional<bool>, std::error_code> try_read_some(std::string& out, std::size_t max);
  // Completes once a read would not wait. Consumes nothing, so it may be the
  // losing side of `||`.
  awaitable<std::expected<void, std::error_code>> wait_readable();

 private:
  struct Impl;
  explicit PipeReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zq::utils

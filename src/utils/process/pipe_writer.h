// The writing end of a pipe as an asynchronous file: an executor writes a
// run's standard-output lines or an agent's standard input through it without
// blocking the runtime. Closing it (or destroying it) ends the stream for the
// reader. Owned and used by one task at a time; not thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <string>
#include <system_error>

#include "utils/async/runtime.h"

namespace zq::utils {

class PipeWriter {
 public:
  // Takes `fd` over (closed on failure too) and watches it on `ex`.
  static std::expected<PipeWriter, std::error_code> open(const Executor& ex, int fd);

  PipeWriter(PipeWriter&&) noexcept;
  PipeWriter& operator=(PipeWriter&&) noexcept;
  ~PipeWriter();

  // Every byte, in order, waiting while the pipe is full. A reader that went
  // away gives broken_pipe, never a signal.
  awaitable<std::expected<void, std::error_code>> write_all(std::string data);
  void close();

 private:
  struct Impl;
  explicit PipeWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zq::utils

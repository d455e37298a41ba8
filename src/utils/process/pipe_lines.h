// A pipe's output cut into lines for a read loop that races each wait against
// a cancellation or a time limit: lines already read, or readable without
// waiting, are taken at once; `readable` consumes nothing, so it may lose a
// race without losing data. A line longer than kMaxLineBytes comes in
// pieces. Owned by one task.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <system_error>
#include <utility>

#include "utils/process/pipe_reader.h"

namespace zq::utils {

class PipeLines {
 public:
  enum class Ready { line, wait, end };
  // What of its line the last line given is: all of it, or, for a line longer
  // than kMaxLineBytes, its first piece or one that follows (the last ends it).
  enum class Part { whole, first, rest };

  explicit PipeLines(PipeReader reader) : reader_(std::move(reader)) {}

  // The next line without its line feed into `line` (at the end of output,
  // the unterminated rest); `wait` when more must be waited for.
  std::expected<Ready, std::error_code> poll(std::string& line);
  Part part() const { return part_; }
  // Completes once poll may have more to give.
  boost::asio::awaitable<std::expected<void, std::error_code>> readable() { return reader_.wait_readable(); }

 private:
  PipeReader reader_;
  std::string pending_;
  std::size_t start_ = 0;    // where the unread part of `pending_` begins
  std::size_t scanned_ = 0;  // bytes of `pending_` known to hold no line feed
  bool ended_ = false;
  Part part_ = Part::whole;
  bool cutting_ = false;  // a piece was given and its line has not ended yet
};

}  // namespace zq::utils

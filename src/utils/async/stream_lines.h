// Cutting a stream of text chunks into lines (LF or CRLF ends a line; the
// rest after the last line feed is a last line), and the longest line any
// reader of a child's output holds. Not thread-safe; owned by the task that
// reads it.
#pragma once

#include "utils/async/stream.h"

#include <cstddef>
#include <string>

namespace zq::utils {

// A longer line of output is given in pieces of at most this size, cut
// between characters, so that output without line ends is never held whole.
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;

// A line that is not valid UTF-8, or an error item of the input, yields one
// error of kind invalid_data and ends the stream. Lines longer than
// kMaxLineBytes come in pieces.
TryStream<std::string> lines(TryStream<std::string> chunks);

}  // namespace zq::utils

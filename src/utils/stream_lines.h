// Cutting a stream of text chunks into lines (LF or CRLF ends a line; the
// rest after the last line feed is a last line). Not thread-safe; owned by
// the task that reads it.
#pragma once

#include "utils/stream.h"

#include <string>

namespace zq::utils {

// A line that is not valid UTF-8, or an error item of the input, yields one
// error of kind invalid_data and ends the stream.
TryStream<std::string> lines(TryStream<std::string> chunks);

}  // namespace zq::utils

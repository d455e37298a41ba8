// Lossy UTF-8 decoding of a whole buffer of git's output (invalid bytes
// become U+FFFD), beside the shared text helpers. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

#include "utils/text.h"

namespace zq::git {

using utils::is_valid_utf8;

std::string utf8_lossy(std::string_view bytes);

}  // namespace zq::git

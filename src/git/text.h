// Small text routines for git's output: lossy UTF-8 decoding of a whole
// buffer (invalid bytes become U+FFFD) and white-space trimming. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

#include "utils/text.h"

namespace zq::git {

using utils::is_valid_utf8;

std::string utf8_lossy(std::string_view bytes);

// Trims ASCII white space (space, tab, CR, LF, VT, FF) at both ends.
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);

}  // namespace zq::git

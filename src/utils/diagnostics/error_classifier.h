// Recognises known failure kinds in an ended agent's log text; today only a
// context overflow ("contextOverflow"). Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zq::utils {

std::optional<std::string> classify_error(std::string_view text);

}  // namespace zq::utils

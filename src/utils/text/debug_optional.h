// The debug form of an optional text, as log lines and status texts show it:
// "None", or "Some(" with the text as debug_quoted writes it and ")". Pure.
#pragma once

#include <optional>
#include <string>

#include "utils/text/text.h"

namespace zq::utils {

inline std::string debug_optional(const std::optional<std::string>& text) {
  return text ? "Some(" + debug_quoted(*text) + ")" : "None";
}

}  // namespace zq::utils

// Reads one variable of the process environment. Every read in utils goes
// through here so that it can take the process-wide environment lock in one place.
#pragma once

#include <optional>
#include <string>

namespace zq::utils {

// Nothing when the variable is unset; an empty value is returned as it is.
std::optional<std::string> env_value(const char* name);

}  // namespace zq::utils

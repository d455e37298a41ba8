// Reading a signed 64-bit decimal number out of a host's URL or output: an
// optional sign, then digits only. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zq::services::git_host {

std::expected<std::int64_t, std::string> parse_i64(std::string_view text);

}  // namespace zq::services::git_host

// SHA-256 digests through OpenSSL. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace zq::utils {

// The digest of `bytes` as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace zq::utils

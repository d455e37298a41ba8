// Reading the subject and expiry claims of an access token of the shared remote
// service. The signature is NOT checked: the remote service verifies every
// token itself. Use these claims to show who is signed in and to time a
// refresh, never to decide locally whether something is allowed.
// Pure functions; thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "utils/values/uuid.h"

namespace zq::utils {

struct TokenClaimsError {
  enum class Kind { Decode, MissingExp, InvalidExp, MissingSub, InvalidSub };
  Kind kind;
  std::string detail;  // Decode: the decoder's text; InvalidSub: the `sub` text
  std::int64_t exp = 0;  // InvalidExp: the value

  // "failed to decode JWT: …", "missing `exp` claim in token",
  // "invalid `exp` value `N`", "missing `sub` claim in token", "invalid `sub` value: …"
  std::string message() const;
};

// The `sub` claim as a UUID (hyphenated, 32 digits, braced or "urn:uuid:" form).
std::expected<Uuid, TokenClaimsError> extract_subject(std::string_view token);

// The `exp` claim as a UTC time; an expired token is not an error.
std::expected<std::chrono::sys_seconds, TokenClaimsError> extract_expiration(std::string_view token);

}  // namespace zq::utils

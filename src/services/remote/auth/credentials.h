// The shared API's sign-in credentials: the in-memory `Credentials` and the
// file form `StoredCredentials`, which holds the refresh token alone (the
// access token and its expiry never reach the disk). Plain values; pure
// functions, thread-safe.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "utils/crypto/jwt.h"

namespace zq::services::auth {

struct Credentials {
  std::string refresh_token;
  std::optional<std::string> access_token;
  std::optional<std::chrono::sys_seconds> expires_at;  // present with the access token

  // Both tokens, the expiry read from the access token's `exp` claim.
  static std::expected<Credentials, utils::TokenClaimsError> from_tokens(std::string access_token,
                                                                         std::string refresh_token);

  // True without an access token or expiry, and when now + margin is at or
  // after the expiry.
  bool expires_soon(std::chrono::seconds margin) const;
  bool expires_soon_at(std::chrono::sys_seconds now, std::chrono::seconds margin) const;

  bool operator==(const Credentials&) const = default;
};

// Why a credentials file was refused. The text never quotes the file: a
// parser message would carry part of the token into the log.
struct StoredCredentialsError {
  enum class Kind { NotJson, NotAnObject, MissingToken, DuplicateToken, TokenNotText };
  Kind kind;
  std::string message() const;
};

struct StoredCredentials {
  std::string refresh_token;

  // {"refresh_token": "…"} with any other members ignored, or ["…"].
  static std::expected<StoredCredentials, StoredCredentialsError> parse(std::string_view bytes);
  // Two-space indented, no trailing line break.
  std::string to_file_text() const;
};

}  // namespace zq::services::auth

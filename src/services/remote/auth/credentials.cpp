/*
 * Turns tokens into in-memory credentials, tells when the access token is due for renewal, and
 * converts the refresh token to and from its file text. Reading reports each way the text can be
 * wrong as its own kind, and the message for a kind is a fixed text.
 */
#include "services/remote/auth/credentials.h"

#include <nlohmann/json.hpp>

#include "utils/json/node.h"

namespace zq::services::auth {

using utils::json::Node;

std::expected<Credentials, utils::TokenClaimsError> Credentials::from_tokens(std::string access_token,
                                                                            std::string refresh_token) {
  // Must come before the moves below, which empty `access_token`. Without a readable expiry no
  // credentials are built at all.
  auto expires = utils::extract_expiration(access_token);
  if (!expires) return std::unexpected(expires.error());
  return Credentials{std::move(refresh_token), std::move(access_token),
                     std::chrono::time_point_cast<std::chrono::seconds>(*expires)};
}

bool Credentials::expires_soon(std::chrono::seconds margin) const {
  return expires_soon_at(std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()),
                         margin);
}

// With an expiry at second 100 and a margin of 20, second 79 is still early enough and second 80
// is not.
bool Credentials::expires_soon_at(std::chrono::sys_seconds now, std::chrono::seconds margin) const {
  if (!access_token || !expires_at) return true;
  return now + margin >= *expires_at;
}

std::string StoredCredentialsError::message() const {
  switch (kind) {
    case Kind::NotJson: return "not valid JSON";
    case Kind::NotAnObject: return "expected an object with `refresh_token`";
    case Kind::MissingToken: return "missing field `refresh_token`";
    case Kind::DuplicateToken: return "duplicate field `refresh_token`";
    case Kind::TokenNotText: return "`refresh_token` is not a string";
  }
  return "invalid credentials";
}

std::expected<StoredCredentials, StoredCredentialsError> StoredCredentials::parse(std::string_view bytes) {
  using Kind = StoredCredentialsError::Kind;
  auto node = utils::json::parse(bytes);
  if (!node) return std::unexpected(StoredCredentialsError{Kind::NotJson});
  // Points into `node`, so the token is copied into the result before `node` goes out of scope.
  const Node* token = nullptr;
  if (node->kind == Node::Kind::array) {
    if (node->items.size() != 1) return std::unexpected(StoredCredentialsError{Kind::NotAnObject});
    token = &node->items.front();
  } else if (node->kind == Node::Kind::object) {
    // Runs through all members even after a match, because a second `refresh_token` must be
    // refused rather than one of the two silently winning.
    for (const auto& [name, value] : node->members) {
      if (name != "refresh_token") continue;
      if (token) return std::unexpected(StoredCredentialsError{Kind::DuplicateToken});
      token = &value;
    }
    if (!token) return std::unexpected(StoredCredentialsError{Kind::MissingToken});
  } else {
    return std::unexpected(StoredCredentialsError{Kind::NotAnObject});
  }
  // Shared by the object and the array form, so both refuse a token that is not a string in the
  // same way.
  if (token->kind != Node::Kind::string) return std::unexpected(StoredCredentialsError{Kind::TokenNotText});
  return StoredCredentials{token->string};
}

// The token goes through the JSON writer for its quotes and escapes; pasting it in directly would
// break the file for a token holding a quote or backslash.
std::string StoredCredentials::to_file_text() const {
  return "{\n  \"refresh_token\": " + nlohmann::json(refresh_token).dump() + "\n}";
}

}  // namespace zq::services::auth

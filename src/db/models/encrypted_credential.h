// Secrets of features (provider keys, skill-account tokens, MCP server
// credentials) kept encrypted in `encrypted_credentials`, one row per
// (service, key). Each call is one statement on the executor passed in (pool,
// pooled connection or transaction); thread-safety is the executor's.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/query.h"
#include "db/sql_time.h"
#include "utils/crypto/credential_store.h"

namespace zq::db {

inline utils::CredentialError credential_database_error(const DbError& e) {
  return {utils::CredentialError::Kind::Database, e.message()};
}

// The decrypted value, or nothing when no entry was stored.
template <class E>
std::expected<std::optional<std::string>, utils::CredentialError> load_encrypted_credential(
    E&& ex, std::string_view service, std::string_view key) {
  auto row = fetch_optional<std::string>(ex, "SELECT value FROM encrypted_credentials WHERE service = ? AND key = ?",
                                         service, key);
  if (!row) return std::unexpected(credential_database_error(row.error()));
  if (!*row) return std::nullopt;
  auto plain = utils::decrypt(**row);
  if (!plain) return std::unexpected(plain.error());
  return std::move(*plain);
}

// Encrypts first (nothing is written when that fails), then inserts or
// replaces the value, keeping `created_at` and refreshing `updated_at`.
template <class E>
std::expected<void, utils::CredentialError> store_encrypted_credential(E&& ex, std::string_view service,
                                                                       std::string_view key, std::string_view value) {
  auto encrypted = utils::encrypt(value);
  if (!encrypted) return std::unexpected(encrypted.error());
  auto done = execute(ex,
                      "INSERT INTO encrypted_credentials (service, key, value) VALUES (?, ?, ?) "
                      "ON CONFLICT (service, key) DO UPDATE SET value = excluded.value, updated_at = " ZQ_SQL_NOW_MS,
                      service, key, *encrypted);
  if (!done) return std::unexpected(credential_database_error(done.error()));
  return {};
}

// Whether an entry is stored for (service, key); its value is neither read
// nor decrypted.
template <class E>
std::expected<bool, utils::CredentialError> has_encrypted_credential(E&& ex, std::string_view service,
                                                                     std::string_view key) {
  auto row = fetch_optional<std::int64_t>(ex, "SELECT 1 FROM encrypted_credentials WHERE service = ? AND key = ?",
                                          service, key);
  if (!row) return std::unexpected(credential_database_error(row.error()));
  return row->has_value();
}

// Deleting an entry that does not exist succeeds.
template <class E>
std::expected<void, utils::CredentialError> delete_encrypted_credential(E&& ex, std::string_view service,
                                                                        std::string_view key) {
  auto done = execute(ex, "DELETE FROM encrypted_credentials WHERE service = ? AND key = ?", service, key);
  if (!done) return std::unexpected(credential_database_error(done.error()));
  return {};
}

}  // namespace zq::db

// MigrationError: why a run of the move of local data into an organization
// ended, each kind with its own text. Plain value.
#pragma once

#include <optional>
#include <string>

#include "db/error.h"
#include "services/remote/remote_client/remote_client.h"

namespace zq::services::migration {

struct MigrationError {
  enum class Kind { Database, WorkspaceList, Remote, AlreadyInProgress };
  Kind kind = Kind::Database;
  std::string text;  // Database, WorkspaceList: the carried error's own text
  std::optional<remote_client::RemoteClientError> remote;  // Remote only, carried whole

  static MigrationError database(const db::DbError& e) { return {Kind::Database, e.to_string(), std::nullopt}; }
  static MigrationError workspace_list(std::string text) { return {Kind::WorkspaceList, std::move(text), std::nullopt}; }
  static MigrationError remote_failure(remote_client::RemoteClientError e) {
    return {Kind::Remote, {}, std::move(e)};
  }
  static MigrationError already_in_progress() { return {Kind::AlreadyInProgress, {}, std::nullopt}; }

  std::string to_string() const {
    switch (kind) {
      case Kind::Remote: return remote ? remote->message() : std::string();
      case Kind::AlreadyInProgress: return "migration already in progress";
      default: return text;
    }
  }
};

}  // namespace zq::services::migration

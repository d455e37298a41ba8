// Codex's rollout files (one JSON-lines file per conversation under
// "sessions" in the Codex home, named after the session's UUID): finding the
// file of a session id, reading the id out of a path, and forking a file
// under a fresh id so that a follow-up continues a copy and leaves the
// earlier run's history untouched. Stateless and synchronous: every call
// blocks its thread for the file-system work.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace zq::executors::agents::codex {

struct SessionError {
  enum class Kind { Format, Io, NotFound };
  Kind kind = Kind::Io;
  std::string text;
  std::string to_string() const;
  bool operator==(const SessionError&) const = default;
};

template <class T>
using SessionResult = std::expected<T, SessionError>;

struct SessionHandler {
  static SessionResult<std::filesystem::path> sessions_dir();
  static SessionResult<std::filesystem::path> find_rollout_file_path(std::string_view session_id);
  // Depth-first in listing order. Only a canonical UUID is searched for, and
  // only a file "rollout-…-<that UUID>.jsonl" matches: an id that is part of
  // another name never reaches another conversation's file.
  static SessionResult<std::filesystem::path> find_rollout_file_in_dir(const std::filesystem::path& dir,
                                                                      std::string_view session_id);
  // The UUID right before ".jsonl" in the file name, as written.
  static SessionResult<std::string> extract_session_id_from_rollout_path(const std::filesystem::path& path);
  // A copy of the session's rollout file under sessions/YYYY/MM/DD (local
  // time now) with a new random id in its name and its meta line: the new
  // path and id.
  static SessionResult<std::pair<std::filesystem::path, std::string>> fork_rollout_file(std::string_view session_id);
};

// Sets payload.id, and payload.source "vscode" when it has none.
SessionResult<void> rewrite_rollout_meta(nlohmann::ordered_json& meta, std::string_view new_id);

// 8-4-4-4-12 hexadecimal digits, either case.
bool is_canonical_uuid(std::string_view text);

}  // namespace zq::executors::agents::codex

// The history of Agent Client Protocol runs: one file of JSON lines per
// history session id under ~/.zelqo/<namespace>, appended as the run's events
// come, copied whole for a follow-up and embedded in its resume prompt. Every
// operation is a synchronous file operation (callers on a runtime go through
// the blocking pool); an append is one open, one write and one close. Session
// ids name files, so only plain ids are accepted. A plain value, cheap to
// copy; thread-safe (no state besides the directory).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "executors/agents/acp/event.h"
#include "utils/async/stream.h"

namespace zq::executors::agents::acp {

// 1 to 128 ASCII letters, digits, "-", "_" and ".", not beginning with ".".
bool is_valid_session_id(std::string_view id);

// What the history keeps of an event, without its line feed; nothing for
// the kinds it does not keep (SessionStart, Error, Done, Other).
std::optional<std::string> history_line(const AcpEvent& event);

class SessionManager {
 public:
  // ~/.zelqo/<session_namespace>, created with its parents. Errors: "Could
  // not determine home directory" or the creation's.
  static std::expected<SessionManager, utils::IoError> create(std::string_view session_namespace);

  // A line that is not an event, or an event the history does not keep,
  // writes nothing and succeeds.
  std::expected<void, utils::IoError> append_raw_line(std::string_view session_id, std::string_view line) const;
  std::expected<void, utils::IoError> append_event(std::string_view session_id, const AcpEvent& event) const;
  // Lines history_line() made, each with its line feed, in one write.
  std::expected<void, utils::IoError> append_history_lines(std::string_view session_id, std::string lines) const;
  // Empty when the session has no history file.
  std::expected<std::string, utils::IoError> read_session_raw(std::string_view session_id) const;
  // The target replaced by a copy of the source, or emptied when the source has no file.
  std::expected<void, utils::IoError> fork_session(std::string_view source_id, std::string_view target_id) const;
  std::expected<std::string, utils::IoError> generate_resume_prompt(std::string_view session_id,
                                                                    std::string_view current_prompt) const;

  const std::filesystem::path& base_dir() const { return base_dir_; }

 private:
  explicit SessionManager(std::filesystem::path base_dir) : base_dir_(std::move(base_dir)) {}
  // Error: "invalid session id".
  std::expected<std::filesystem::path, utils::IoError> session_file(std::string_view session_id) const;

  std::filesystem::path base_dir_;
};

}  // namespace zq::executors::agents::acp

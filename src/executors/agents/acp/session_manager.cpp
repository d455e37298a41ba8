/*
 * Keeps each session's conversation as a JSONL file and turns it into a prompt for resuming the
 * task. An event passes through history_line, which picks its stored form or drops it, and is then
 * appended to the file named after the session id. Reading, forking and appending all get their
 * path from session_file, so the id check there guards each file access. The manager holds only
 * the directory and opens the files anew for every call.
 */
#include "executors/agents/acp/session_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "executors/agents/acp/protocol.h"
#include "utils/fs/fd_io.h"
#include "utils/fs/path.h"

namespace zq::executors::agents::acp {

namespace {

using Json = nlohmann::ordered_json;

utils::IoError session_io_error(std::string text) { return {utils::IoError::Kind::other, std::move(text)}; }
utils::IoError session_io_error(const std::error_code& ec) { return session_io_error(ec.message()); }

// Gives {"user":"Hi"} for the key "user" and the text "Hi". Line breaks in the text are escaped by
// the dump, so the result stays a single line of the file.
std::optional<std::string> session_text_line(std::string_view key, const std::string& text) {
  try {
    return Json{{key, text}}.dump();
  } catch (const Json::exception&) {
    return std::nullopt;  // text that is not UTF-8
  }
}

std::string session_event_json(const AcpEvent& event) {
  std::string out;
  utils::json::append_json(out, event);
  return out;
}

// A text chunk as {key: text}; any other content block as the event itself.
std::optional<std::string> session_chunk_line(std::string_view key, const AcpEvent& event, const ProtocolRecord& block) {
  // Text that is not UTF-8 returns nothing from here and the chunk is dropped; only a block
  // without readable text falls through to the whole event.
  if (auto content = read_protocol_record<ContentBlock>(block))
    if (const auto* text = content->text_of_text_block()) return session_text_line(key, *text);
  return session_event_json(event);
}

}  // namespace

// The id becomes a file name, so it must not be able to leave the session directory. "abc-1.2"
// passes; "../x" fails on its leading dot and "a/b" on the slash. Bytes outside ASCII fail too,
// whether char is signed or not.
bool is_valid_session_id(std::string_view id) {
  if (id.empty() || id.size() > 128 || id.front() == '.') return false;
  for (const char c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}

// Nothing means the event is left out of the history, which callers treat as success.
std::optional<std::string> history_line(const AcpEvent& event) {
  using Kind = AcpEvent::Kind;
  switch (event.kind()) {
    case Kind::User:
      return session_text_line("user", event.payload<Kind::User>());
    case Kind::Message:
      return session_chunk_line("assistant", event, event.payload<Kind::Message>());
    case Kind::Thought:
      return session_chunk_line("thinking", event, event.payload<Kind::Thought>());
    case Kind::RequestPermission: {
      // A permission request is stored as an update of the tool call it asks about, so the history
      // shows the call itself. Without a toolCall object there is nothing to keep.
      const Json& request = event.payload<Kind::RequestPermission>().json.get();
      auto tool_call = request.find("toolCall");
      if (tool_call == request.end() || !tool_call->is_object()) return std::nullopt;
      return session_event_json(AcpEvent::make<Kind::ToolUpdate>(ProtocolRecord{utils::json::Value(*tool_call)}));
    }
    case Kind::ToolCall:
    case Kind::ToolUpdate:
    case Kind::Plan:
    case Kind::AvailableCommands:
    case Kind::CurrentMode:
    case Kind::ApprovalResponse:
      return session_event_json(event);
    // These kinds carry no conversation to replay. They are listed instead of covered by a default
    // so that a compiler with switch warnings points out a newly added kind.
    case Kind::SessionStart:
    case Kind::Error:
    case Kind::SetupRequired:
    case Kind::Done:
    case Kind::Other:
      return std::nullopt;
  }
  return std::nullopt;
}

std::expected<SessionManager, utils::IoError> SessionManager::create(std::string_view session_namespace) {
  const auto home = utils::home_dir();
  if (!home) return std::unexpected(session_io_error("Could not determine home directory"));
  // `session_namespace` has to be relative: joining an absolute path would discard the home
  // directory.
  auto dir = *home / ".zelqo" / session_namespace;
  std::error_code ec;
  // A directory that already exists is not an error, so this can run at every start.
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(session_io_error(ec));
  return SessionManager(std::move(dir));
}

std::expected<std::filesystem::path, utils::IoError> SessionManager::session_file(std::string_view session_id) const {
  if (!is_valid_session_id(session_id)) return std::unexpected(session_io_error("invalid session id"));
  return base_dir_ / (std::string(session_id) + ".jsonl");
}

std::expected<void, utils::IoError> SessionManager::append_raw_line(std::string_view session_id,
                                                                    std::string_view line) const {
  auto event = parse_acp_event_line(line);
  // A line that is not an event is skipped and reported as success, so stray output does not stop
  // the recording.
  if (!event) return {};
  return append_event(session_id, *event);
}

std::expected<void, utils::IoError> SessionManager::append_event(std::string_view session_id,
                                                                 const AcpEvent& event) const {
  auto line = history_line(event);
  if (!line) return {};
  *line += '\n';
  return append_history_lines(session_id, std::move(*line));
}

std::expected<void, utils::IoError> SessionManager::append_history_lines(std::string_view session_id,
                                                                         std::string line) const {
  auto path = session_file(session_id);
  if (!path) return std::unexpected(std::move(path.error()));
  // O_APPEND puts each write at the current end of the file, and O_CREAT makes the file on a
  // session's first line. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  const int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(session_io_error(utils::last_error()));
  auto written = utils::write_all(fd, line);
  ::close(fd);
  // Checked only after the close, so that a failed write does not leak the descriptor.
  if (!written) return std::unexpected(session_io_error(written.error()));
  return {};
}

std::expected<std::string, utils::IoError> SessionManager::read_session_raw(std::string_view session_id) const {
  auto path = session_file(session_id);
  if (!path) return std::unexpected(std::move(path.error()));
  std::error_code ec;
  (void)std::filesystem::status(*path, ec);
  // A session with no file yet has an empty history, not an error. Other failures of the status
  // call are read the same way; only a failure to read the file itself is reported.
  if (ec) return std::string();
  auto text = utils::read_file(*path);
  if (!text) return std::unexpected(session_io_error(text.error()));
  return std::move(*text);
}

// Both ids are checked before any file is touched. The target's earlier history is replaced in
// either branch, never extended.
std::expected<void, utils::IoError> SessionManager::fork_session(std::string_view source_id,
                                                                 std::string_view target_id) const {
  auto source = session_file(source_id);
  if (!source) return std::unexpected(std::move(source.error()));
  auto target = session_file(target_id);
  if (!target) return std::unexpected(std::move(target.error()));
  std::error_code ec;
  (void)std::filesystem::status(*source, ec);
  if (ec) {
    // Without a source file the fork must start empty, so O_TRUNC clears whatever the target held.
    const int fd = ::open(target->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(session_io_error(utils::last_error()));
    ::close(fd);
    return {};
  }
  std::filesystem::copy_file(*source, *target, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(session_io_error(ec));
  return {};
}

std::expected<std::string, utils::IoError> SessionManager::generate_resume_prompt(std::string_view session_id,
                                                                                  std::string_view current_prompt) const {
  auto history = read_session_raw(session_id);
  if (!history) return std::unexpected(std::move(history.error()));
  std::string out = "RESUME CONTEXT FOR CONTINUING TASK\n\n=== EXECUTION HISTORY ===\n"
                    "The following is the conversation history from this session:\n";
  // The history goes in as the raw JSONL lines. For a new session this section is simply empty and
  // the prompt is still built.
  out += *history;
  out += "\n\n=== CURRENT REQUEST ===\n";
  out += current_prompt;
  out +=
      "\n\n=== INSTRUCTIONS ===\nYou are continuing work on the above task. The execution history shows the previous "
      "conversation in this session. Please continue from where the previous execution left off, taking into account "
      "all the context provided above.";
  return out;
}

}  // namespace zq::executors::agents::acp

/*
 * Reads the joined text and the session id out of parsed output lines.
 */
#include "executors/agents/cursor_agent/cursor_json.h"

namespace zq::executors::agents::cursor_agent {

std::optional<std::string> CursorMessage::concat_text() const {
  std::string out;
  // The get can't fail while Text is the only kind of item; a second kind would make it throw.
  for (const auto& item : content) out += std::get<cursor_content::Text>(item).text;
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> CursorJson::extract_session_id() const {
  return std::visit(
      [](const auto& line) -> std::optional<std::string> {
        using Line = std::decay_t<decltype(line)>;
        // Must be decided at compile time, since Unknown has no session_id member.
        if constexpr (std::is_same_v<Line, cursor_json::System> || std::is_same_v<Line, cursor_json::Unknown>)
          return std::nullopt;
        else
          return line.session_id;
      },
      static_cast<const variant&>(*this));
}

}  // namespace zq::executors::agents::cursor_agent

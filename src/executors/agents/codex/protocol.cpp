/*
 * Reads a Codex version from a user agent and chooses the app server protocol by it. Text that
 * does not parse gives no version, and no version selects the conversation protocol, just as an
 * old version does.
 */
#include "executors/agents/codex/protocol.h"

#include <charconv>

namespace zq::executors::agents::codex {

std::optional<CodexVersion> version_from_user_agent(std::string_view user_agent) {
  const auto slash = user_agent.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view rest = user_agent.substr(slash + 1);
  rest = rest.substr(0, rest.find_first_of(" ("));
  CodexVersion version;
  version.text = std::string(rest);
  const char* at = rest.data();
  const char* end = rest.data() + rest.size();
  for (std::size_t i = 0; i < version.parts.size(); ++i) {
    if (i > 0) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
    // All three numbers are required and an overflowing one is refused: x/0.105 gives nothing,
    // while x/0.105.0-rc (y) gives 0, 105, 0 and keeps the suffix in text.
    const auto [next, ec] = std::from_chars(at, end, version.parts[i]);
    if (ec != std::errc() || next == at) return std::nullopt;
    at = next;
  }
  // A pre-release or build suffix may follow; nothing else may.
  if (at != end && *at != '-' && *at != '+') return std::nullopt;
  return version;
}

AppServerProtocol protocol_for(const std::optional<CodexVersion>& version) {
  static constexpr std::array<unsigned, 3> kThreadProtocolFrom{0, 105, 0};
  // Arrays compare number by number, so 0.99.9 is below 0.105.0. The suffix is not compared:
  // 0.105.0-rc already selects the thread protocol.
  if (version && version->parts >= kThreadProtocolFrom) return AppServerProtocol::thread;
  return AppServerProtocol::conversation;
}

std::string codex_named(const std::optional<CodexVersion>& version) {
  return version ? "Codex " + version->text : std::string("This Codex");
}

}  // namespace zq::executors::agents::codex

// Which app-server protocol a Codex speaks, told by the version its
// "initialize" answer reports: the conversation protocol ("newConversation",
// "codex/event/*") up to 0.104, which the pinned 0.98.0 speaks, and the
// thread protocol ("thread/start", "turn/start", "item/*") that replaced it
// from 0.105.0 on. Plain values and pure functions.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zq::executors::agents::codex {

enum class AppServerProtocol { conversation, thread };

struct CodexVersion {
  std::array<unsigned, 3> parts{};  // major, minor, patch
  std::string text;                  // as reported
  auto operator<=>(const CodexVersion& other) const { return parts <=> other.parts; }
  bool operator==(const CodexVersion& other) const { return parts == other.parts; }
};

// The version in a user agent "<originator>/<major>.<minor>.<patch>[-…] (…)".
std::optional<CodexVersion> version_from_user_agent(std::string_view user_agent);

// The thread protocol from 0.105.0 on; the conversation protocol before it
// and when the version cannot be read (the pinned program's).
AppServerProtocol protocol_for(const std::optional<CodexVersion>& version);

// "Codex <version>", or "This Codex" without one.
std::string codex_named(const std::optional<CodexVersion>& version);

}  // namespace zq::executors::agents::codex

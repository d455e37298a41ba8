// Where Claude Code keeps its sign-in: the macOS keychain item "Claude
// Code-credentials", read with `security`, or on Linux the same JSON in
// ~/.claude/.credentials.json. Yields the trimmed secret text for one call
// only; it is never logged. Blocking; thread-safe.
#pragma once

#include <chrono>
#include <expected>
#include <string>

namespace zq::services::usage_probe {

class ClaudeCredentials {
 public:
  enum class Form { keychain_command, credentials_file };

  explicit ClaudeCredentials(Form form) : form_(form) {}
  // The keychain on macOS, the file elsewhere.
  static ClaudeCredentials for_platform();

  // The secret text trimmed of white space, or why there is none:
  // "Failed to run security command: …", "Keychain lookup timed out",
  // "Keychain lookup failed (exit N): <standard error>", or for the file
  // "Claude Code credentials not found" and "Failed to read Claude Code
  // credentials: …". The command gets `limit`.
  std::expected<std::string, std::string> read(std::chrono::milliseconds limit) const;

 private:
  Form form_;
};

}  // namespace zq::services::usage_probe

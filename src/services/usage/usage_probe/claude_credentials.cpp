#include "services/usage/usage_probe/claude_credentials.h"

#include <fmt/format.h>

#include "executors/agents/claude_code/sign_in.h"
#include "services/usage/usage_probe/probe_io.h"
#include "utils/fs/fd_io.h"
#include "utils/text/text.h"

namespace zq::services::usage_probe {

ClaudeCredentials ClaudeCredentials::for_platform() {
#ifdef __APPLE__
  return ClaudeCredentials(Form::keychain_command);
#else
  return ClaudeCredentials(Form::credentials_file);
#endif
}

std::expected<std::string, std::string> ClaudeCredentials::read(std::chrono::milliseconds limit) const {
  if (form_ == Form::credentials_file) {
    const auto path = executors::agents::claude_code::credentials_file();
    std::error_code ec;
    if (!path || !std::filesystem::exists(*path, ec)) return std::unexpected("Claude Code credentials not found");
    auto text = utils::read_file(*path);
    if (!text) return std::unexpected("Failed to read Claude Code credentials: " + text.error().message());
    return std::string(utils::trim_whitespace(*text));
  }
  const auto run = probe_run(
      {"security", "find-generic-password", "-s", std::string(executors::agents::claude_code::kKeychainService), "-w"},
      limit);
  switch (run.outcome) {
    case ProbeCommand::Outcome::not_started:
      return std::unexpected("Failed to run security command: " + run.start_error);
    case ProbeCommand::Outcome::timed_out:
      return std::unexpected("Keychain lookup timed out");
    case ProbeCommand::Outcome::ran:
      break;
  }
  if (run.exit_code != 0)
    return std::unexpected(fmt::format("Keychain lookup failed (exit {}): {}", run.exit_code, run.err_head));
  return std::string(utils::trim_whitespace(run.out));
}

}  // namespace zq::services::usage_probe

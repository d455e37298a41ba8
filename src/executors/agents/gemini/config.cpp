/*
 * Looks under the home directory for the files Gemini CLI leaves there to tell a login from a mere
 * installation, and passes log reading on to the ACP normalizer.
 */
#include "executors/agents/gemini/config.h"

#include "executors/agents/acp/normalizer.h"

namespace zq::executors::agents::gemini {

std::optional<std::filesystem::path> Gemini::default_mcp_config_path() const {
  return under_home(".gemini/settings.json");
}

boost::asio::awaitable<AvailabilityInfo> Gemini::get_availability_info() const {
  const auto dir = under_home(".gemini");
  if (!dir) co_return NotFound{};
  if (auto login = login_detected(*dir / "oauth_creds.json")) co_return *login;
  // Tried only after the login file, so a signed-in user who also has settings.json is still
  // reported as logged in.
  if (path_exists(*dir / "settings.json") || path_exists(*dir / "installation_id")) co_return InstallationFound{};
  co_return NotFound{};
}

void Gemini::normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                            const utils::Executor& ex) const {
  acp::normalize_logs_with_suppressed_stderr_patterns(store, worktree_path, kSuppressedStderrPatterns, ex);
}

}  // namespace zq::executors::agents::gemini

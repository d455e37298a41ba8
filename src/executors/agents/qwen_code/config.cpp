/*
 * Locates Qwen Code's files under the home directory and passes its logs to the shared ACP
 * normalizer. Availability is judged from files alone, without starting the program, and an
 * unknown home directory gives no configuration path and NotFound.
 */
#include "executors/agents/qwen_code/config.h"

#include "executors/agents/acp/normalizer.h"

namespace zq::executors::agents::qwen_code {

std::optional<std::filesystem::path> QwenCode::default_mcp_config_path() const {
  return under_home(".qwen/settings.json");
}

boost::asio::awaitable<AvailabilityInfo> QwenCode::get_availability_info() const {
  const auto dir = under_home(".qwen");
  if (!dir) co_return NotFound{};
  if (path_exists(*dir / "settings.json") || path_exists(*dir / "installation_id")) co_return InstallationFound{};
  co_return NotFound{};
}

void QwenCode::normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                            const utils::Executor& ex) const {
  acp::normalize_logs_with_suppressed_stderr_patterns(store, worktree_path, kSuppressedStderrPatterns, ex);
}

}  // namespace zq::executors::agents::qwen_code

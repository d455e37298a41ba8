/*
 * Finds Copilot's files under the home directory and judges by their presence alone whether it is
 * installed; no program is looked up or run.
 */
#include "executors/agents/copilot/config.h"

#include "executors/agents/acp/normalizer.h"

namespace zq::executors::agents::copilot {

std::optional<std::filesystem::path> Copilot::default_mcp_config_path() const {
  return under_home(".copilot/mcp-config.json");
}

boost::asio::awaitable<AvailabilityInfo> Copilot::get_availability_info() const {
  const auto dir = under_home(".copilot");
  // Without a home path there is nothing to look in, which counts as not found.
  if (!dir) co_return NotFound{};
  if (path_exists(*dir / "mcp-config.json") || path_exists(*dir / "config.json")) co_return InstallationFound{};
  co_return NotFound{};
}

void Copilot::normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                            const utils::Executor& ex) const {
  // The empty list means that no pattern for suppressing standard error lines is passed.
  acp::normalize_logs_with_suppressed_stderr_patterns(store, worktree_path, {}, ex);
}

}  // namespace zq::executors::agents::copilot

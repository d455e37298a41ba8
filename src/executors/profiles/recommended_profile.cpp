// The agent preset for a new user, from what each agent's installation shows.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <vector>

#include "executors/profiles/executor_configs.h"

namespace zq::executors {

namespace {

struct Candidate {
  BaseCodingAgent agent;
  std::optional<std::int64_t> last_auth;  // set for a detected login
};

}  // namespace

boost::asio::awaitable<std::expected<ExecutorProfileId, ProfileError>>
ExecutorConfigs::get_recommended_executor_profile() const {
  std::vector<Candidate> kept;
  for (const auto& [agent, _] : executors) {
    auto config = get_coding_agent(ExecutorProfileId::for_agent(agent));
    if (!config) continue;
    auto check = config->get_availability_info();
    const AvailabilityInfo info = co_await std::move(check);
    if (const auto* login = std::get_if<LoginDetected>(&info)) kept.push_back({agent, login->last_auth_timestamp});
    else if (std::holds_alternative<InstallationFound>(info)) kept.push_back({agent, std::nullopt});
  }
  if (kept.empty()) co_return std::unexpected(ProfileError::no_available_executor_profile());
  // A login beats an installation; of two logins the later one wins.
  std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
    if (a.last_auth.has_value() != b.last_auth.has_value()) return a.last_auth.has_value();
    return a.last_auth.value_or(0) > b.last_auth.value_or(0);
  });
  spdlog::info("Recommended executor: {}", to_string(kept.front().agent));
  co_return ExecutorProfileId::for_agent(kept.front().agent);
}

}  // namespace zq::executors

#include "services/usage/usage_probe/usage_probe.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <functional>

#include "services/usage/usage_probe/claude_probe.h"
#include "services/usage/usage_probe/copilot_probe.h"
#include "services/usage/usage_probe/openai_probe.h"
#include "utils/async/runtime.h"

namespace zq::services::usage_probe {

namespace {

ProbeResult usage_probe_now(const UsageProbes& probes, const std::string& provider_id) {
  if (provider_id == "anthropic") return probe_anthropic(probes.endpoints, probes.claude);
  if (provider_id == "openai") return probe_openai(probes.endpoints);
  if (provider_id == "copilot") return probe_copilot();
  return ProbeResult::failure(provider_id, "No probe available for provider '" + provider_id + "'");
}

}  // namespace

boost::asio::awaitable<ProbeResult> probe_provider(UsageProbes probes, std::string provider_id) {
  auto op = utils::run_blocking(
      std::function<ProbeResult()>([&probes, &provider_id] { return usage_probe_now(probes, provider_id); }));
  co_return co_await std::move(op);
}

boost::asio::awaitable<std::vector<ProbeResult>> probe_all(UsageProbes probes) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto all =
      probe_provider(probes, "anthropic") && probe_provider(probes, "openai") && probe_provider(probes, "copilot");
  auto [anthropic, openai, copilot] = co_await std::move(all);
  co_return std::vector<ProbeResult>{std::move(anthropic), std::move(openai), std::move(copilot)};
}

}  // namespace zq::services::usage_probe

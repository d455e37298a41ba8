// AttemptRouting: what the attempt start works out before the first run of
// an attempt: the task's scenario, the agent profile that runs (an automatic
// profile goes through the model router), budget advice, and a block naming
// the project's hottest files that goes in front of the agent's prompt. It
// only advises: nothing here fails the start, every problem is logged.
// Shared by every attempt start; thread-safe as its services are.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/models/task.h"
#include "db/pool.h"
#include "records/profile_id.h"
#include "services/attempts/container/token_recording_hint.h"
#include "services/knowledge/hot_zones/hot_zones.h"
#include "services/usage/model_router/model_router.h"
#include "services/usage/token_usage/scenario.h"
#include "services/usage/token_usage/token_budget.h"

namespace zq::services::container {

struct RoutedStart {
  executors::ExecutorProfileId profile;
  std::optional<TokenRecordingHint> token_hint;
  std::optional<std::string> context;  // put directly in front of the task prompt
};

// No agent configuration carries the router's "AUTO" variant: a profile that
// still names it runs its agent's default configuration.
executors::ExecutorProfileId without_auto_variant(executors::ExecutorProfileId profile);

// The block naming the hottest files, in the order given.
std::string hot_file_context(const std::vector<hot_zones::HotFileSummary>& files);

struct AttemptRoutingServices {
  std::shared_ptr<model_router::ModelRouter> router;
  std::shared_ptr<const token_usage::ScenarioDetector> scenarios;
  std::shared_ptr<const token_usage::TokenBudget> budget;
  std::shared_ptr<hot_zones::HotZones> hot_zones;
};

class AttemptRouting {
 public:
  // Every service is required.
  explicit AttemptRouting(AttemptRoutingServices services) : services_(std::move(services)) {}

  boost::asio::awaitable<RoutedStart> route(const db::Pool& pool, const db::models::Task& task,
                                            std::string_view task_prompt,
                                            executors::ExecutorProfileId requested) const;

 private:
  AttemptRoutingServices services_;
};

}  // namespace zq::services::container

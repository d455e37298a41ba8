// Model routing: which agent profile and model an automatic attempt ("AUTO"
// variant) runs with, chosen from the task's complexity and the providers'
// quotas; every automatic decision is recorded. A profile that names its
// agent explicitly is kept (`RoutingResult::passthrough`). The router is
// shared by every attempt start; implementations are thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "db/models/task.h"
#include "db/pool.h"
#include "records/profile_id.h"
#include "services/usage/task_classifier/task_classifier.h"

namespace zq::services::model_router {

using task_classifier::ComplexityLevel;
using task_classifier::to_string;

struct RoutingResult {
  ComplexityLevel level = ComplexityLevel::standard;
  double score = 0.0;
  std::string provider_id;
  executors::ExecutorProfileId executor_profile_id;
  std::optional<std::string> model;
  bool fallback_used = false;
  std::optional<std::string> fallback_reason;
  std::optional<double> provider_utilization;

  // The profile unchanged, with its agent's provider, level standard and
  // nothing else.
  static RoutingResult passthrough(executors::ExecutorProfileId profile);

  bool operator==(const RoutingResult&) const = default;
};

class ModelRouter {
 public:
  virtual ~ModelRouter() = default;
  // For an automatic profile. Never fails: what goes wrong is logged and
  // the requested profile kept.
  virtual boost::asio::awaitable<RoutingResult> route(const db::Pool& pool, const db::models::Task& task,
                                                      executors::ExecutorProfileId requested) = 0;
};

}  // namespace zq::services::model_router

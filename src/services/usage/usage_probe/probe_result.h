// What a usage probe answers: one provider's live usage or plan as the
// provider or its local credentials tell it, and where the live providers
// are reached. Plain values.
#pragma once

#include <boost/describe.hpp>
#include <optional>
#include <string>

#include "db/models/provider_quota.h"
#include "utils/json/value.h"

namespace zq::services::usage_probe {

using db::models::DataSource;

struct ProbeResult {
  std::string provider_id{};
  bool success = false;
  std::optional<std::string> error{};  // none on success
  std::optional<double> utilization_pct{};
  std::optional<std::string> reset_at{};  // as the provider wrote it
  std::optional<utils::json::Value> details{};
  DataSource data_source = DataSource::local_stats;

  // A failure: the error, nothing else, from local figures.
  static ProbeResult failure(std::string provider_id, std::string error);

  bool operator==(const ProbeResult&) const = default;
};
BOOST_DESCRIBE_STRUCT(ProbeResult, (), (provider_id, success, error, utilization_pct, reset_at, details, data_source))

// The origins the probes send the user's tokens to, and the name of the
// claim that carries a ChatGPT sign-in's plan. Settings of the deployment,
// never changed over the API: a changed origin would receive the tokens.
struct ProbeEndpoints {
  std::string anthropic_api = "https://api.anthropic.com";
  std::string openai_api = "https://api.openai.com";
  std::string openai_auth_claim = "https://api.openai.com/auth";
};

}  // namespace zq::services::usage_probe

// The model router of automatic attempts: classifies the task's prompt,
// keeps the requested agent while its provider has quota left and otherwise
// moves to the configured fallback provider or the first enabled one with
// capacity, names the model recommended for the provider and level, and
// records the decision. Holds only its quota source; thread-safe as that is.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "services/usage/model_router/model_router.h"
#include "services/usage/model_router/quota_source.h"

namespace zq::services::model_router {

// The model for a provider and level ("anthropic", complex → "claude-opus-4.6");
// none for providers without a table. Provider ids are matched exactly.
std::optional<std::string_view> recommended_model(std::string_view provider_id, ComplexityLevel level);
// The agent that runs for a provider ("openai" → "CODEX"); none for the others.
std::optional<std::string_view> provider_to_executor_name(std::string_view provider_id);

class QuotaModelRouter final : public ModelRouter {
 public:
  explicit QuotaModelRouter(std::shared_ptr<QuotaSource> quotas) : quotas_(std::move(quotas)) {}

  boost::asio::awaitable<RoutingResult> route(const db::Pool& pool, const db::models::Task& task,
                                              executors::ExecutorProfileId requested) override;

  // The same, on the calling thread (the blocking pool).
  RoutingResult route_now(const db::Pool& pool, const db::models::Task& task,
                          const executors::ExecutorProfileId& requested) const;

 private:
  std::shared_ptr<QuotaSource> quotas_;
};

}  // namespace zq::services::model_router

/*
 * Picks the agent profile and model for an automatic attempt. The task's prompt is classified into
 * a level, and another provider is sought when the requested agent's provider is known to have no
 * capacity. The model is then looked up for the provider settled on, the decision is recorded, and
 * the result returned. Failed quota reads and failed recording do not stop the routing. All of
 * this is synchronous work in route_now, which route hands to a blocking job and awaits.
 */
#include "services/usage/model_router/quota_model_router.h"

#include <spdlog/spdlog.h>

#include <array>
#include <functional>

#include "services/usage/token_usage/provider.h"
#include "utils/async/runtime.h"
#include "utils/text/debug_optional.h"

namespace zq::services::model_router {

namespace {

using db::models::ProviderQuotaConfig;

struct RouterModels {
  std::string_view provider;
  std::array<std::string_view, 4> by_level;  // trivial, standard, complex, research
};

// The columns are picked by the numeric value of ComplexityLevel, so their order must follow the
// enum. Complex and research share a model in each row. A provider without a row gets no model.
constexpr std::array<RouterModels, 4> kRouterModels{{
    {"anthropic", {"claude-haiku-4.5", "claude-sonnet-4.5", "claude-opus-4.6", "claude-opus-4.6"}},
    {"openai", {"o3-mini", "gpt-4o", "o1", "o1"}},
    {"qwen", {"qwen-plus", "qwen-plus", "qwen-max", "qwen-max"}},
    {"google", {"gemini-2.0-flash", "gemini-2.0-flash", "gemini-2.0-pro", "gemini-2.0-pro"}},
}};

// The way back from provider to agent, with one agent per provider: qwen gives QWEN_CODE, not
// QWEN, and cursor gives CURSOR_AGENT, not CURSOR. It covers more providers than the model table,
// so a fallback to cursor, for example, is possible but leaves the model unset.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kRouterExecutors{{
    {"anthropic", "CLAUDE_CODE"},
    {"openai", "CODEX"},
    {"google", "GEMINI"},
    {"qwen", "QWEN_CODE"},
    {"cursor", "CURSOR_AGENT"},
    {"copilot", "COPILOT"},
    {"droid", "DROID"},
    {"opencode", "OPENCODE"},
    {"amp", "AMP"},
}};

// A provider whose check fails counts as having capacity.
bool router_has_capacity(QuotaSource& quotas, const db::Pool& pool, std::string_view provider) {
  auto u = quotas.utilization(pool, provider);
  return !u || u->has_capacity;
}

// Step 4: the configured fallback when it has capacity and is enabled, else
// the first enabled provider other than the requested one with capacity.
std::optional<std::string> router_find_fallback(QuotaSource& quotas, const db::Pool& pool,
                                                const std::string& provider) {
  auto config = quotas.find_by_provider(pool, provider);
  // Tests in turn that the read succeeded, that a row exists and that it names a fallback. A
  // failed read is treated like a missing row and leads on to the list below.
  if (config && *config && (*config)->fallback_provider_id) {
    const std::string fallback = *(*config)->fallback_provider_id;
    if (router_has_capacity(quotas, pool, fallback)) {
      // Capacity alone is not enough: the fallback needs a readable row of its own that is
      // enabled, otherwise the search moves on to the list.
      auto fallback_config = quotas.find_by_provider(pool, fallback);
      if (fallback_config && *fallback_config && (*fallback_config)->enabled) return fallback;
    }
  }
  auto enabled = quotas.find_enabled_ordered(pool);
  if (!enabled) return std::nullopt;
  // The requested provider is skipped by name. Otherwise a failed second check would count as
  // capacity and send the work back to the exhausted provider.
  for (const auto& c : *enabled)
    if (c.provider_id != provider && router_has_capacity(quotas, pool, c.provider_id)) return c.provider_id;
  return std::nullopt;
}

}  // namespace

// The level serves as an unchecked array index, so its numeric value must be below four. The view
// points at a string literal and may be kept.
std::optional<std::string_view> recommended_model(std::string_view provider_id, ComplexityLevel level) {
  for (const auto& m : kRouterModels)
    if (m.provider == provider_id) return m.by_level[static_cast<std::size_t>(level)];
  return std::nullopt;
}

std::optional<std::string_view> provider_to_executor_name(std::string_view provider_id) {
  for (const auto& [provider, executor] : kRouterExecutors)
    if (provider == provider_id) return executor;
  return std::nullopt;
}

RoutingResult QuotaModelRouter::route_now(const db::Pool& pool, const db::models::Task& task,
                                          const executors::ExecutorProfileId& requested) const {
  const auto classification = task_classifier::TaskClassifier::classify(task.to_prompt());
  const std::string requested_name(executors::to_string(requested.executor));

  // Filled in for the requested agent first, so that a fallback search without a result leaves a
  // complete answer behind.
  RoutingResult r;
  r.level = classification.level;
  r.score = classification.score;
  r.provider_id = std::string(token_usage::executor_to_provider(requested_name));
  r.executor_profile_id = requested;

  auto first = quotas_->utilization(pool, r.provider_id);
  if (first) r.provider_utilization = first->overall_utilization;
  // A failed check skips the fallback and keeps the requested profile, in line with
  // router_has_capacity.
  if (first && !first->has_capacity) {
    const auto candidate = router_find_fallback(*quotas_, pool, r.provider_id);
    // An empty optional passes through both steps. A candidate without an agent name, or with one
    // the agent enum does not know, therefore changes nothing: the requested profile stays and
    // fallback_used remains false.
    const auto executor = candidate ? provider_to_executor_name(*candidate) : std::nullopt;
    const auto agent = executor ? utils::json::enum_from_text<executors::BaseCodingAgent>(*executor) : std::nullopt;
    if (agent) {
      r.executor_profile_id = executors::ExecutorProfileId::for_agent(*agent);
      r.provider_id = *candidate;
      r.fallback_used = true;
      r.fallback_reason = "quota_exhausted";
      // A successful read replaces the exhausted provider's figure with that of the new one.
      if (auto again = quotas_->utilization(pool, r.provider_id)) r.provider_utilization = again->overall_utilization;
    }
  }
  // Comes after the fallback so that the model belongs to the final provider: openai at level
  // standard gives "gpt-4o", even if the request was for Claude.
  if (const auto model = recommended_model(r.provider_id, r.level)) r.model = std::string(*model);

  const std::string routed_name(executors::to_string(r.executor_profile_id.executor));
  db::models::CreateRoutingDecision decision{
      .task_id = task.id.to_string(),
      .complexity_level = std::string(to_string(r.level)),
      .complexity_score = r.score,
      .complexity_signals = task_classifier::to_stored_json(classification.signals),
      .selected_provider_id = r.provider_id,
      .selected_model = r.model,
      .original_executor = requested_name,
      .routed_executor = routed_name,
      .fallback_used = r.fallback_used,
      .fallback_reason = r.fallback_reason,
      .provider_utilization = r.provider_utilization,
  };
  // A decision that cannot be stored costs a warning and its row, not the attempt.
  if (auto recorded = quotas_->record_decision(pool, decision); !recorded)
    spdlog::warn("Failed to record routing decision: {}", recorded.error().to_string());

  if (r.fallback_used)
    spdlog::info("Model router: task '{}' routed from {} to {} (reason: {})", task.title, requested_name, routed_name,
                 utils::debug_optional(r.fallback_reason));
  spdlog::debug("Model router: task '{}' classified as {} (score: {:.2f}), model: {}, using {}", task.title,
                task_classifier::display_name(r.level), r.score, utils::debug_optional(r.model), routed_name);
  return r;
}

boost::asio::awaitable<RoutingResult> QuotaModelRouter::route(const db::Pool& pool, const db::models::Task& task,
                                                              executors::ExecutorProfileId requested) {
  // The job uses this, pool, task and requested by reference. The profile lives in the coroutine
  // frame, but the router, pool and task belong to the caller's side and must stay alive until the
  // awaitable completes.
  auto routing = utils::run_blocking(
      std::function<RoutingResult()>([this, &pool, &task, &requested] { return route_now(pool, task, requested); }));
  co_return co_await std::move(routing);
}

}  // namespace zq::services::model_router

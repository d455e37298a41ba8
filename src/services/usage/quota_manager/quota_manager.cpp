/*
 * Combines a provider's stored limits with the token and cost sums of its agents into one ratio
 * per limit, and lets the largest ratio decide whether the provider has capacity. The check runs
 * its queries first and fills the result afterwards, so a failed query returns its error and no
 * partial figures. The report runs the same check for each listed provider and turns a single
 * failure into a log line.
 */
#include "services/usage/quota_manager/quota_manager.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "services/usage/token_usage/provider.h"

namespace zq::services::quota_manager {

using db::models::ProviderQuotaConfig;
using db::models::QuotaUtilization;

namespace {

// At this share of a limit a provider counts as exhausted; from the lower
// one on a warning is logged.
constexpr double kQuotaExhausted = 0.95;
constexpr double kQuotaWarning = 0.85;

// A missing, zero or negative limit gives 0.0, so it never blocks a provider and never divides by
// zero. The ratio is not capped: 900 of 1000 gives 0.9, 1500 of 1000 gives 1.5.
double quota_ratio(std::int64_t used, const std::optional<std::int64_t>& limit) {
  return limit && *limit >= 1 ? static_cast<double>(used) / static_cast<double>(*limit) : 0.0;
}

}  // namespace

std::string QuotaError::message() const {
  if (const auto* db = std::get_if<db::DbError>(&kind_)) return db->message();
  return "Provider not configured: " + std::get<NotConfigured>(kind_).provider_id;
}

std::expected<QuotaUtilization, QuotaError> QuotaManager::utilization(db::Executor ex, std::string_view provider_id) {
  auto found = ProviderQuotaConfig::find_by_provider(ex, provider_id);
  if (!found) return std::unexpected(QuotaError(found.error()));
  // The lookup has two layers: the outer one fails on a database error, the inner one is empty
  // when no row matches.
  if (!*found) return std::unexpected(QuotaError::provider_not_configured(std::string(provider_id)));
  const ProviderQuotaConfig& config = **found;
  const auto agents = token_usage::provider_to_executor_types(provider_id);
  // Any other billing type, even an unknown one, is treated as metered and has its cost summed.
  const bool flat = config.billing_type == "subscription" || config.billing_type == "free";

  auto daily = ProviderQuotaConfig::query_tokens_used(ex, agents, "daily", std::nullopt);
  if (!daily) return std::unexpected(QuotaError(daily.error()));
  auto monthly = ProviderQuotaConfig::query_tokens_used(ex, agents, "monthly", std::nullopt);
  if (!monthly) return std::unexpected(QuotaError(monthly.error()));
  double cost_used = 0.0;
  if (!flat) {
    auto cost = ProviderQuotaConfig::query_cost_used(ex, agents, "monthly");
    if (!cost) return std::unexpected(QuotaError(cost.error()));
    cost_used = *cost;
  }
  // Stays empty without a window length, which keeps "not measured" apart from zero tokens used.
  std::optional<std::int64_t> rolling_used;
  if (config.rolling_window_hours) {
    auto rolling = ProviderQuotaConfig::query_tokens_used(ex, agents, "rolling", config.rolling_window_hours);
    if (!rolling) return std::unexpected(QuotaError(rolling.error()));
    rolling_used = *rolling;
  }

  QuotaUtilization u;
  u.provider_id = config.provider_id;
  u.plan_tier = config.plan_tier;
  u.billing_type = config.billing_type;
  u.daily_tokens_used = *daily;
  u.daily_token_limit = config.daily_token_limit;
  u.daily_utilization = quota_ratio(*daily, config.daily_token_limit);
  u.monthly_tokens_used = *monthly;
  u.monthly_token_limit = config.monthly_token_limit;
  u.monthly_utilization = quota_ratio(*monthly, config.monthly_token_limit);
  u.rolling_tokens_used = rolling_used;
  u.rolling_window_limit = config.rolling_window_limit;
  // Without both values the ratio stays unset instead of becoming 0.0.
  if (rolling_used && config.rolling_window_limit)
    u.rolling_utilization = quota_ratio(*rolling_used, config.rolling_window_limit);
  u.monthly_cost_used = cost_used;
  u.monthly_cost_limit_usd = config.monthly_cost_limit_usd;
  if (!flat && config.monthly_cost_limit_usd && *config.monthly_cost_limit_usd > 0.0)
    u.cost_utilization = cost_used / *config.monthly_cost_limit_usd;

  // The tightest limit wins: daily 0.2, monthly 0.5 and rolling 0.96 give 0.96, hence no capacity.
  double overall = std::max({0.0, u.daily_utilization, u.monthly_utilization});
  if (!flat) overall = std::max(overall, u.cost_utilization);
  if (u.rolling_utilization) overall = std::max(overall, *u.rolling_utilization);
  // From the exhausted mark on, this stays silent and only has_capacity tells.
  if (overall >= kQuotaWarning && overall < kQuotaExhausted)
    spdlog::warn("Provider '{}' utilization at {:.0f}% \u2014 approaching quota limit", provider_id, overall * 100.0);

  u.overall_utilization = overall;
  u.has_capacity = overall < kQuotaExhausted;
  u.priority = config.priority;
  u.fallback_provider_id = config.fallback_provider_id;
  u.data_source = db::models::DataSource::local_stats;
  return u;
}

std::expected<std::vector<QuotaUtilization>, QuotaError> QuotaManager::utilization_report(db::Executor ex) {
  auto configs = ProviderQuotaConfig::find_enabled_ordered(ex);
  if (!configs) return std::unexpected(QuotaError(configs.error()));
  std::vector<QuotaUtilization> out;
  out.reserve(configs->size());
  for (const auto& config : *configs) {
    // Reads the configuration again by its id, so a row deleted since the listing ends up in the
    // log branch.
    auto u = utilization(ex, config.provider_id);
    if (u)
      out.push_back(std::move(*u));
    else
      spdlog::warn("Failed to get utilization for {}: {}", config.provider_id, u.error().message());
  }
  return out;
}

}  // namespace zq::services::quota_manager

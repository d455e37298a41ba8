// Provider quotas: one configuration per AI provider (`provider_quota_configs`)
// with its forms and queries, the usage sums the quota check reads, the audit
// rows of automatically routed attempts (`routing_decisions`), and the records
// the quota views answer (`QuotaUtilization`, `PlanPreset`). Records are plain
// values; the queries hold no state and run one statement each on the
// executor given.
#pragma once

#include <array>
#include <boost/describe.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "utils/json/record.h"
#include "utils/json/value.h"

namespace zq::db::models {

// The body of a create; a new configuration is always enabled.
struct CreateProviderQuotaConfig {
  std::string provider_id{};
  std::string plan_tier{};
  std::optional<std::int64_t> daily_token_limit{};
  std::optional<std::int64_t> monthly_token_limit{};
  std::optional<double> monthly_cost_limit_usd{};
  std::optional<std::int64_t> rolling_window_hours{};
  std::optional<std::int64_t> rolling_window_limit{};
  std::optional<std::int64_t> priority{};  // 100 when not given
  std::optional<std::string> fallback_provider_id{};
  std::optional<std::string> reset_schedule{};  // "monthly" when not given
  std::optional<std::string> billing_type{};    // "subscription" when not given
};
BOOST_DESCRIBE_STRUCT(CreateProviderQuotaConfig, (),
                      (provider_id, plan_tier, daily_token_limit, monthly_token_limit, monthly_cost_limit_usd,
                       rolling_window_hours, rolling_window_limit, priority, fallback_provider_id, reset_schedule,
                       billing_type))

// The body of an update: the six nullable columns are cleared by null; for
// the others null keeps the stored value like an absent key.
struct UpdateProviderQuotaConfig {
  std::optional<std::string> plan_tier{};
  utils::json::TriState<std::int64_t> daily_token_limit{};
  utils::json::TriState<std::int64_t> monthly_token_limit{};
  utils::json::TriState<double> monthly_cost_limit_usd{};
  utils::json::TriState<std::int64_t> rolling_window_hours{};
  utils::json::TriState<std::int64_t> rolling_window_limit{};
  std::optional<std::int64_t> priority{};
  utils::json::TriState<std::string> fallback_provider_id{};
  std::optional<std::string> reset_schedule{};
  std::optional<bool> enabled{};
  std::optional<std::string> billing_type{};
};
BOOST_DESCRIBE_STRUCT(UpdateProviderQuotaConfig, (),
                      (plan_tier, daily_token_limit, monthly_token_limit, monthly_cost_limit_usd, rolling_window_hours,
                       rolling_window_limit, priority, fallback_provider_id, reset_schedule, enabled, billing_type))

// The user's plan with one provider. No text is checked against a vocabulary.
struct ProviderQuotaConfig {
  std::string id{};
  std::string provider_id{};  // unique
  std::string plan_tier{};
  std::optional<std::int64_t> daily_token_limit{};
  std::optional<std::int64_t> monthly_token_limit{};
  std::optional<double> monthly_cost_limit_usd{};
  std::optional<std::int64_t> rolling_window_hours{};
  std::optional<std::int64_t> rolling_window_limit{};
  std::int64_t priority = 100;  // lower comes first
  std::optional<std::string> fallback_provider_id{};
  std::string reset_schedule{};
  bool enabled = true;
  std::string billing_type{};
  std::string created_at{};
  std::string updated_at{};

  // By priority, lowest first; equal priorities in the database's order.
  static std::expected<std::vector<ProviderQuotaConfig>, DbError> find_all(Executor ex);
  // The enabled ones, in the same order.
  static std::expected<std::vector<ProviderQuotaConfig>, DbError> find_enabled_ordered(Executor ex);
  // Enabled or not.
  static std::expected<std::optional<ProviderQuotaConfig>, DbError> find_by_provider(Executor ex,
                                                                                     std::string_view provider_id);
  // A second configuration of one provider fails on the UNIQUE constraint.
  static std::expected<ProviderQuotaConfig, DbError> create(Executor ex, const CreateProviderQuotaConfig& data);
  // RowNotFound when no row has the id, whether the form changes anything or
  // not; a form that changes nothing writes nothing.
  static std::expected<ProviderQuotaConfig, DbError> update(Executor ex, std::string_view id,
                                                            const UpdateProviderQuotaConfig& data);
  // An unknown id is no error.
  static std::expected<void, DbError> delete_(Executor ex, std::string_view id);

  // Usage of the records of `agents` in a window: "daily" (since midnight
  // UTC), "monthly" (since the first of the month, UTC), "rolling" (the last
  // `hours`, 5 when none; tokens only), anything else all time. No agents
  // sums to 0 without a query.
  static std::expected<std::int64_t, DbError> query_tokens_used(Executor ex, std::span<const std::string_view> agents,
                                                                std::string_view window,
                                                                std::optional<std::int64_t> hours);
  static std::expected<double, DbError> query_cost_used(Executor ex, std::span<const std::string_view> agents,
                                                        std::string_view window);
};
BOOST_DESCRIBE_STRUCT(ProviderQuotaConfig, (),
                      (id, provider_id, plan_tier, daily_token_limit, monthly_token_limit, monthly_cost_limit_usd,
                       rolling_window_hours, rolling_window_limit, priority, fallback_provider_id, reset_schedule,
                       enabled, billing_type, created_at, updated_at))

// The insert form of a routing decision; it has no JSON form.
struct CreateRoutingDecision {
  std::optional<std::string> execution_process_id{};
  std::optional<std::string> task_id{};
  std::optional<std::string> session_id{};
  std::string complexity_level{};
  double complexity_score = 0.0;
  std::optional<std::string> complexity_signals{};  // JSON text
  std::string selected_provider_id{};
  std::optional<std::string> selected_model{};
  std::optional<std::string> original_executor{};
  std::optional<std::string> routed_executor{};
  bool fallback_used = false;
  std::optional<std::string> fallback_reason{};
  std::optional<double> provider_utilization{};
  std::optional<double> estimated_cost_usd{};

  bool operator==(const CreateRoutingDecision&) const = default;
};

// How one automatic attempt was routed; rows are never changed.
struct RoutingDecision {
  std::string id{};
  std::optional<std::string> execution_process_id{};
  std::optional<std::string> task_id{};
  std::optional<std::string> session_id{};
  std::string complexity_level{};
  double complexity_score = 0.0;
  std::optional<std::string> complexity_signals{};  // the stored text, written as a JSON string
  std::string selected_provider_id{};
  std::optional<std::string> selected_model{};
  std::optional<std::string> original_executor{};
  std::optional<std::string> routed_executor{};
  bool fallback_used = false;
  std::optional<std::string> fallback_reason{};
  std::optional<double> provider_utilization{};
  std::optional<double> estimated_cost_usd{};
  std::string created_at{};

  static std::expected<RoutingDecision, DbError> create(Executor ex, const CreateRoutingDecision& data);
  // Every decision of the task (exact match), newest first.
  static std::expected<std::vector<RoutingDecision>, DbError> find_by_task(Executor ex, std::string_view task_id);
  // Newest first, at most `limit`; a negative limit lists all.
  static std::expected<std::vector<RoutingDecision>, DbError> find_recent(Executor ex, std::int64_t limit);
};
BOOST_DESCRIBE_STRUCT(RoutingDecision, (),
                      (id, execution_process_id, task_id, session_id, complexity_level, complexity_score,
                       complexity_signals, selected_provider_id, selected_model, original_executor, routed_executor,
                       fallback_used, fallback_reason, provider_utilization, estimated_cost_usd, created_at))

struct RoutingHistoryQuery {
  std::optional<std::string> task_id{};  // present (even empty): that task's decisions, no limit
  std::int64_t limit = 50;
  static constexpr std::array json_optional_keys{std::string_view("limit")};
};
BOOST_DESCRIBE_STRUCT(RoutingHistoryQuery, (), (task_id, limit))

// Where quota figures come from.
enum class DataSource { api_realtime, local_stats };
BOOST_DESCRIBE_ENUM(DataSource, api_realtime, local_stats)

// One provider's quota use, computed on demand from the usage records.
struct QuotaUtilization {
  std::string provider_id{};
  std::string plan_tier{};
  std::string billing_type{};
  std::int64_t daily_tokens_used = 0;
  std::optional<std::int64_t> daily_token_limit{};
  double daily_utilization = 0.0;
  std::int64_t monthly_tokens_used = 0;
  std::optional<std::int64_t> monthly_token_limit{};
  double monthly_utilization = 0.0;
  std::optional<std::int64_t> rolling_tokens_used{};  // none without a window length
  std::optional<std::int64_t> rolling_window_limit{};
  std::optional<double> rolling_utilization{};  // none unless both window length and limit are set
  double monthly_cost_used = 0.0;
  std::optional<double> monthly_cost_limit_usd{};
  double cost_utilization = 0.0;
  double overall_utilization = 0.0;  // not capped at 1.0
  bool has_capacity = true;
  std::int64_t priority = 100;
  std::optional<std::string> fallback_provider_id{};
  DataSource data_source = DataSource::local_stats;
  std::optional<utils::json::Value> probe_details{};

  bool operator==(const QuotaUtilization&) const = default;
};
BOOST_DESCRIBE_STRUCT(QuotaUtilization, (),
                      (provider_id, plan_tier, billing_type, daily_tokens_used, daily_token_limit, daily_utilization,
                       monthly_tokens_used, monthly_token_limit, monthly_utilization, rolling_tokens_used,
                       rolling_window_limit, rolling_utilization, monthly_cost_used, monthly_cost_limit_usd,
                       cost_utilization, overall_utilization, has_capacity, priority, fallback_provider_id, data_source,
                       probe_details))

// One subscription or billing plan of the built-in catalogue.
struct PlanPreset {
  std::string provider_id{};
  std::string plan_tier{};
  std::string display_name{};
  std::optional<double> price_usd_monthly{};
  std::optional<std::int64_t> daily_token_limit{};
  std::optional<std::int64_t> monthly_token_limit{};
  std::optional<double> monthly_cost_limit_usd{};
  std::optional<std::int64_t> rolling_window_hours{};
  std::optional<std::int64_t> rolling_window_limit{};
  std::string metering_description{};
  bool supports_api_probe = false;
  std::string billing_type{};
};
BOOST_DESCRIBE_STRUCT(PlanPreset, (),
                      (provider_id, plan_tier, display_name, price_usd_monthly, daily_token_limit, monthly_token_limit,
                       monthly_cost_limit_usd, rolling_window_hours, rolling_window_limit, metering_description,
                       supports_api_probe, billing_type))

}  // namespace zq::db::models

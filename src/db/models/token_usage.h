// Token accounting records: one row per token-usage report of an agent
// (`token_usage_records`) with its filtered list, totals, grouped totals and
// anomalies, and the price list by provider and model (`model_pricing`).
// Records are plain values; the queries hold no state and run one statement
// each on the executor given.
#pragma once

#include <boost/describe.hpp>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"

namespace zq::db::models {

// The insert form of a usage record and the body of its create route.
struct CreateTokenUsageRecord {
  std::optional<std::string> execution_process_id{};
  std::optional<std::string> session_id{};
  std::optional<std::string> task_id{};
  std::optional<std::string> assistant_id{};
  std::optional<std::string> project_id{};
  std::string executor_type{};
  std::optional<std::string> executor_profile{};  // stored as "DEFAULT" when absent
  std::optional<std::string> model_name{};
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::optional<std::int64_t> thinking_tokens{};
  std::optional<std::int64_t> cache_read_tokens{};
  std::optional<std::int64_t> cache_write_tokens{};
  std::int64_t total_tokens = 0;
  std::int64_t context_window = 0;
  std::optional<double> estimated_cost_usd{};
  std::optional<std::string> scenario{};     // stored as "coding" when absent
  std::optional<std::string> action_type{};  // stored as "initial" when absent

  bool operator==(const CreateTokenUsageRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(CreateTokenUsageRecord, (),
                      (execution_process_id, session_id, task_id, assistant_id, project_id, executor_type,
                       executor_profile, model_name, input_tokens, output_tokens, thinking_tokens, cache_read_tokens,
                       cache_write_tokens, total_tokens, context_window, estimated_cost_usd, scenario, action_type))

// The filter of the list. A field that is present is applied, even empty;
// dates are compared with the stored text as text.
struct TokenUsageQuery {
  std::optional<std::string> session_id{};
  std::optional<std::string> task_id{};
  std::optional<std::string> project_id{};
  std::optional<std::string> executor_type{};
  std::optional<std::string> scenario{};
  std::optional<std::string> from_date{};
  std::optional<std::string> to_date{};
  std::int64_t limit = 100;  // passed on unchanged: a negative one lists all
  std::int64_t offset = 0;
  static constexpr std::array json_optional_keys{std::string_view("limit"), std::string_view("offset")};
};
BOOST_DESCRIBE_STRUCT(TokenUsageQuery, (),
                      (session_id, task_id, project_id, executor_type, scenario, from_date, to_date, limit, offset))

// The selection of both statistics views; `group_by` and `limit` serve the
// grouped one only.
struct StatsQuery {
  std::optional<std::string> project_id{};
  std::optional<std::string> from_date{};
  std::optional<std::string> to_date{};
  std::optional<std::string> group_by{};  // "day", "task", "project"; anything else groups by agent type
  std::int64_t limit = 20;
  static constexpr std::array json_optional_keys{std::string_view("limit")};
};
BOOST_DESCRIBE_STRUCT(StatsQuery, (), (project_id, from_date, to_date, group_by, limit))

struct AnomalyQuery {
  std::optional<std::string> project_id{};
  std::int64_t limit = 20;
  static constexpr std::array json_optional_keys{std::string_view("limit")};
};
BOOST_DESCRIBE_STRUCT(AnomalyQuery, (), (project_id, limit))

struct TokenUsageStats {
  std::int64_t total_input_tokens = 0;
  std::int64_t total_output_tokens = 0;
  std::int64_t total_thinking_tokens = 0;
  std::int64_t total_cache_read_tokens = 0;
  std::int64_t total_tokens = 0;
  double total_estimated_cost_usd = 0.0;
  std::int64_t record_count = 0;
  double avg_tokens_per_interaction = 0.0;
};
BOOST_DESCRIBE_STRUCT(TokenUsageStats, (),
                      (total_input_tokens, total_output_tokens, total_thinking_tokens, total_cache_read_tokens,
                       total_tokens, total_estimated_cost_usd, record_count, avg_tokens_per_interaction))

struct TokenUsageGroupedStat {
  std::string group_key{};
  std::int64_t total_input_tokens = 0;
  std::int64_t total_output_tokens = 0;
  std::int64_t total_thinking_tokens = 0;
  std::int64_t total_tokens = 0;
  double total_estimated_cost_usd = 0.0;
  std::int64_t record_count = 0;
};
BOOST_DESCRIBE_STRUCT(TokenUsageGroupedStat, (),
                      (group_key, total_input_tokens, total_output_tokens, total_thinking_tokens, total_tokens,
                       total_estimated_cost_usd, record_count))

// One stored row. Ids are 32 lower-case hex characters and `created_at` the
// stored text, both from the database.
struct TokenUsageRecord {
  std::string id{};
  std::optional<std::string> execution_process_id{};
  std::optional<std::string> session_id{};
  std::optional<std::string> task_id{};
  std::optional<std::string> assistant_id{};
  std::optional<std::string> project_id{};
  std::string executor_type{};
  std::string executor_profile{};
  std::optional<std::string> model_name{};
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::optional<std::int64_t> thinking_tokens{};
  std::optional<std::int64_t> cache_read_tokens{};
  std::optional<std::int64_t> cache_write_tokens{};
  std::int64_t total_tokens = 0;
  std::int64_t context_window = 0;
  std::optional<double> estimated_cost_usd{};
  std::string scenario{};
  std::string action_type{};
  std::string created_at{};

  // Stores the counts and cost as given; nothing is derived.
  static std::expected<TokenUsageRecord, DbError> create(Executor ex, const CreateTokenUsageRecord& data);
  // Newest first; records of equal time in no defined order.
  static std::expected<std::vector<TokenUsageRecord>, DbError> find_by_query(Executor ex,
                                                                             const TokenUsageQuery& query);
  static std::expected<TokenUsageStats, DbError> stats(Executor ex, const StatsQuery& query);
  // Largest summed totals first, at most `limit` groups.
  static std::expected<std::vector<TokenUsageGroupedStat>, DbError> grouped_stats(Executor ex,
                                                                                 const StatsQuery& query);
  // Records above three times their agent type's average over the whole
  // table; `project_id` narrows the candidates, not the averages.
  static std::expected<std::vector<TokenUsageRecord>, DbError> find_anomalies(Executor ex, const AnomalyQuery& query);
};
BOOST_DESCRIBE_STRUCT(TokenUsageRecord, (),
                      (id, execution_process_id, session_id, task_id, assistant_id, project_id, executor_type,
                       executor_profile, model_name, input_tokens, output_tokens, thinking_tokens, cache_read_tokens,
                       cache_write_tokens, total_tokens, context_window, estimated_cost_usd, scenario, action_type,
                       created_at))

struct CreateModelPricing {
  std::string provider_id{};
  std::string model_name{};
  double input_cost_per_1m = 0.0;
  double output_cost_per_1m = 0.0;
  std::optional<double> thinking_cost_per_1m{};
  std::optional<double> cache_read_cost_per_1m{};
  std::optional<double> cache_write_cost_per_1m{};
  std::int64_t context_window = 0;
};
BOOST_DESCRIBE_STRUCT(CreateModelPricing, (),
                      (provider_id, model_name, input_cost_per_1m, output_cost_per_1m, thinking_cost_per_1m,
                       cache_read_cost_per_1m, cache_write_cost_per_1m, context_window))

// Absent and null both keep the stored value (a price cannot be cleared).
struct UpdateModelPricing {
  std::optional<std::string> provider_id{};
  std::optional<std::string> model_name{};
  std::optional<double> input_cost_per_1m{};
  std::optional<double> output_cost_per_1m{};
  std::optional<double> thinking_cost_per_1m{};
  std::optional<double> cache_read_cost_per_1m{};
  std::optional<double> cache_write_cost_per_1m{};
  std::optional<std::int64_t> context_window{};
};
BOOST_DESCRIBE_STRUCT(UpdateModelPricing, (),
                      (provider_id, model_name, input_cost_per_1m, output_cost_per_1m, thinking_cost_per_1m,
                       cache_read_cost_per_1m, cache_write_cost_per_1m, context_window))

// A model's prices in US dollars per 1,000,000 tokens.
struct ModelPricing {
  std::string id{};
  std::string provider_id{};
  std::string model_name{};
  double input_cost_per_1m = 0.0;
  double output_cost_per_1m = 0.0;
  std::optional<double> thinking_cost_per_1m{};
  std::optional<double> cache_read_cost_per_1m{};
  std::optional<double> cache_write_cost_per_1m{};
  std::int64_t context_window = 0;
  std::string updated_at{};

  // By provider, then model, in byte order.
  static std::expected<std::vector<ModelPricing>, DbError> find_all(Executor ex);
  static std::expected<std::optional<ModelPricing>, DbError> find_by_id(Executor ex, std::string_view id);
  // Exactly that pair, case-sensitive.
  static std::expected<std::optional<ModelPricing>, DbError> find_by_provider_model(Executor ex,
                                                                                   std::string_view provider_id,
                                                                                   std::string_view model_name);
  // A pair that is already priced fails with the constraint error.
  static std::expected<ModelPricing, DbError> create(Executor ex, const CreateModelPricing& data);
  // Nothing when no row has the id; a body that sets nothing writes nothing.
  static std::expected<std::optional<ModelPricing>, DbError> update(Executor ex, std::string_view id,
                                                                   const UpdateModelPricing& data);
  // Rows deleted (0 or 1).
  static std::expected<std::int64_t, DbError> delete_(Executor ex, std::string_view id);
};
BOOST_DESCRIBE_STRUCT(ModelPricing, (),
                      (id, provider_id, model_name, input_cost_per_1m, output_cost_per_1m, thinking_cost_per_1m,
                       cache_read_cost_per_1m, cache_write_cost_per_1m, context_window, updated_at))

}  // namespace zq::db::models

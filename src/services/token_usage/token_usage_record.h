// Token accounting: one record per token-usage report of an agent's run,
// with its cost estimated from the model's price. Implementations are
// thread-safe; calls are synchronous database work (run them on the blocking
// pool).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/error.h"
#include "db/pool.h"

namespace zq::services::token_usage {

// One row of token_usage_records, fields in column order.
struct CreateTokenUsageRecord {
  std::optional<std::string> execution_process_id;
  std::optional<std::string> session_id;
  std::optional<std::string> task_id;
  std::optional<std::string> assistant_id;
  std::optional<std::string> project_id;
  std::string executor_type;
  std::optional<std::string> executor_profile;  // stored as "DEFAULT" when absent
  std::optional<std::string> model_name;
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::optional<std::int64_t> thinking_tokens;
  std::optional<std::int64_t> cache_read_tokens;
  std::optional<std::int64_t> cache_write_tokens;
  std::int64_t total_tokens = 0;
  std::int64_t context_window = 0;
  std::optional<double> estimated_cost_usd;
  std::optional<std::string> scenario;     // stored as "coding" when absent
  std::optional<std::string> action_type;  // stored as "initial" when absent

  bool operator==(const CreateTokenUsageRecord&) const = default;
};

class TokenUsage {
 public:
  virtual ~TokenUsage() = default;
  virtual std::expected<void, db::DbError> create_record(const db::Pool& pool, CreateTokenUsageRecord record) = 0;
  // The price of the input and output tokens in US dollars by the model's
  // row of the price list (without a model: the agent's provider's first
  // row); nothing without a row or when the price list cannot be read.
  virtual std::optional<double> estimate_cost_usd(const db::Pool& pool, std::string_view executor_type,
                                                  const std::optional<std::string>& model_name,
                                                  std::uint32_t input_tokens, std::uint32_t output_tokens) = 0;
};

}  // namespace zq::services::token_usage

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
#include "db/models/token_usage.h"
#include "db/pool.h"

namespace zq::services::token_usage {

using db::models::CreateTokenUsageRecord;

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

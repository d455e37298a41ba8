// Token accounting over the database: usage records stored in
// `token_usage_records`, costs priced by `model_pricing`. Stateless (every
// estimate reads the current price list); thread-safe.
#pragma once

#include "services/usage/token_usage/token_usage_record.h"

namespace zq::services::token_usage {

class StoredTokenUsage final : public TokenUsage {
 public:
  std::expected<void, db::DbError> create_record(const db::Pool& pool, CreateTokenUsageRecord record) override;
  std::optional<double> estimate_cost_usd(const db::Pool& pool, std::string_view executor_type,
                                          const std::optional<std::string>& model_name, std::uint32_t input_tokens,
                                          std::uint32_t output_tokens) override;
};

}  // namespace zq::services::token_usage

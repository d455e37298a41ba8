#include "services/usage/token_usage/stored_token_usage.h"

#include "services/usage/token_usage/provider.h"

namespace zq::services::token_usage {

using db::models::ModelPricing;

std::expected<void, db::DbError> StoredTokenUsage::create_record(const db::Pool& pool,
                                                                 CreateTokenUsageRecord record) {
  auto created = db::models::TokenUsageRecord::create(pool, record);
  if (!created) return std::unexpected(created.error());
  return {};
}

std::optional<double> StoredTokenUsage::estimate_cost_usd(const db::Pool& pool, std::string_view executor_type,
                                                          const std::optional<std::string>& model_name,
                                                          std::uint32_t input_tokens, std::uint32_t output_tokens) {
  const std::string_view provider = executor_to_provider(executor_type);
  std::optional<ModelPricing> price;
  if (model_name) {
    auto found = ModelPricing::find_by_provider_model(pool, provider, *model_name);
    if (!found) return std::nullopt;
    price = std::move(*found);
  } else {
    auto all = ModelPricing::find_all(pool);
    if (!all) return std::nullopt;
    for (auto& row : *all) {
      if (row.provider_id != provider) continue;
      price = std::move(row);
      break;
    }
  }
  if (!price) return std::nullopt;
  // Each count is scaled to millions before its price; + 0.0 turns -0.0 into 0.0.
  return static_cast<double>(input_tokens) / 1'000'000.0 * price->input_cost_per_1m +
         static_cast<double>(output_tokens) / 1'000'000.0 * price->output_cost_per_1m + 0.0;
}

}  // namespace zq::services::token_usage

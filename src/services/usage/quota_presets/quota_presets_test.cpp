/*
 * Checks the catalogue's size, a few rows at fixed positions, and rules that hold across all rows,
 * such as a missing price on plans that are not subscriptions.
 */
#include "services/usage/quota_presets/quota_presets.h"

#include <gtest/gtest.h>

#include "utils/json/record.h"

namespace zq::services::quota_presets {
namespace {

TEST(QuotaPresets, TwentyNineInOrderWithNullPricesAndTheirRollingWindows) {
  const auto presets = all_presets();
  ASSERT_EQ(presets.size(), 29u);
  // Comparing the whole first row as JSON also pins the field names, their order and the nulls.
  EXPECT_EQ(utils::json::to_json(presets.front()),
            R"({"provider_id":"anthropic","plan_tier":"free","display_name":"Free","price_usd_monthly":null,)"
            R"("daily_token_limit":null,"monthly_token_limit":null,"monthly_cost_limit_usd":null,)"
            R"("rolling_window_hours":5,"rolling_window_limit":15000000,)"
            R"("metering_description":"Limited daily messages, 5-hour rolling window, demand-dependent",)"
            R"("supports_api_probe":false,"billing_type":"free"})");
  EXPECT_EQ(presets.back().provider_id, "amazon_q");
  EXPECT_EQ(presets.back().plan_tier, "pro");
  EXPECT_EQ(presets.back().price_usd_monthly, 19.0);
  for (const auto& p : presets) {
    EXPECT_EQ(p.daily_token_limit, std::nullopt);
    EXPECT_EQ(p.monthly_token_limit, std::nullopt);
    EXPECT_EQ(p.monthly_cost_limit_usd, std::nullopt);
    if (p.billing_type != "subscription") {
      EXPECT_EQ(p.price_usd_monthly, std::nullopt) << p.display_name;
    }
    // A price singles out the subscriptions; the free plan's window is covered by the JSON above.
    if (p.provider_id == "anthropic" && p.price_usd_monthly) {
      EXPECT_EQ(p.rolling_window_hours, 5) << p.plan_tier;
    }
    if (p.provider_id == "openai" && p.billing_type != "pay_as_you_go") {
      EXPECT_EQ(p.rolling_window_hours, 5) << p.plan_tier;
      EXPECT_EQ(p.rolling_window_limit, std::nullopt) << p.plan_tier;
    }
  }
  // The first four providers fill indexes 0 to 19, so 21 is the second "google" row; this catches
  // shifts in the middle.
  EXPECT_EQ(presets[21].price_usd_monthly, 19.99);
}

}  // namespace
}  // namespace zq::services::quota_presets

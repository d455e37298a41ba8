/*
 * Builds the list of plans from one table of calls to a small helper, each call giving one
 * complete row. The helper copies its arguments into a preset and leaves the token and cost limits
 * it has no parameter for at their defaults. Nothing is looked up, computed or cached, so changing
 * a plan means editing its row. Provider ids and billing types are plain strings that the quota
 * check compares literally, so a misspelt one still compiles.
 */
#include "services/usage/quota_presets/quota_presets.h"

namespace zq::services::quota_presets {

namespace {

// Presets suggest no daily, monthly or cost limit.
db::models::PlanPreset quota_preset(const char* provider, const char* tier, const char* display_name,
                                    const char* billing_type, std::optional<double> price,
                                    std::optional<std::int64_t> rolling_hours,
                                    std::optional<std::int64_t> rolling_limit, bool probe, const char* metering) {
  // The parameters are positional, and several neighbours share a type: the window's hours and its
  // limit are both optional 64-bit integers, and the first four are all C strings. Swapped
  // arguments therefore compile without complaint. For a row with 5 and 45000000, the hours must
  // come first.
  db::models::PlanPreset p;
  p.provider_id = provider;
  p.plan_tier = tier;
  p.display_name = display_name;
  // Empty for free and pay-as-you-go plans, so "no fixed price" is distinct from a price of 0.0.
  p.price_usd_monthly = price;
  // Hours and limit are independent. The subscription and free rows for "openai" give 5 hours and
  // no limit; a configuration with those values gets its rolling tokens counted, but no rolling
  // ratio, so the window cannot use up its capacity.
  p.rolling_window_hours = rolling_hours;
  p.rolling_window_limit = rolling_limit;
  // Prose for display; nothing here reads figures out of it, so the limits have to be given
  // separately.
  p.metering_description = metering;
  p.supports_api_probe = probe;
  // The quota check treats "subscription" and "free" as flat and ignores their cost. A
  // configuration with "pay_as_you_go" has its monthly cost summed, but that affects capacity only
  // once a positive cost limit is set, which no preset supplies.
  p.billing_type = billing_type;
  return p;
}

}  // namespace

// Every caller gets its own vector and may change or sort it without affecting others. The braces
// form an initializer list, whose elements are copied into the vector.
std::vector<db::models::PlanPreset> all_presets() {
  // Order matters: rows are grouped by provider, and the test checks the first, the last and the
  // one at index 21 by position. The groups hold 6, 5, 5, 4, 4, 3 and 2 rows, 29 in all. Adding,
  // removing or moving a row means adapting the expected count and possibly those positions.
  return {
      quota_preset("anthropic", "free", "Free", "free", std::nullopt, 5, 15000000, false,
                   "Limited daily messages, 5-hour rolling window, demand-dependent"),
      quota_preset("anthropic", "pro", "Pro ($20/mo)", "subscription", 20.0, 5, 45000000, true,
                   "5-hour rolling window (~45 messages) + 7-day weekly window, shared across Web & CLI"),
      quota_preset("anthropic", "max_5x", "Max 5x ($100/mo)", "subscription", 100.0, 5, 88000000, true,
                   "5x Pro usage, 5-hour rolling window (~88K tokens) + 7-day window"),
      quota_preset("anthropic", "max_20x", "Max 20x ($200/mo)", "subscription", 200.0, 5, 220000000, true,
                   "20x Pro usage, 5-hour rolling window (~220K tokens) + 7-day window"),
      quota_preset("anthropic", "team", "Team ($30/user/mo)", "subscription", 30.0, 5, 45000000, true,
                   "Team plan, shared admin, similar limits to Pro per seat"),
      quota_preset("anthropic", "pay_as_you_go", "API Pay-as-you-go", "pay_as_you_go", std::nullopt, std::nullopt,
                   std::nullopt, false,
                   "API usage billed per token: Haiku $1/$5, Sonnet $3/$15, Opus $5/$25 per 1M tokens"),
      quota_preset("cursor", "free", "Hobby (Free)", "free", std::nullopt, std::nullopt, std::nullopt, false,
                   "50 premium requests/mo, 2000 code completions, limited models"),
      quota_preset("cursor", "pro", "Pro ($20/mo)", "subscription", 20.0, std::nullopt, std::nullopt, false,
                   "Credit pool system ($20/mo equivalent), unlimited Tab completions + Auto mode"),
      quota_preset("cursor", "pro_plus", "Pro+ ($60/mo)", "subscription", 60.0, std::nullopt, std::nullopt, false,
                   "3x Pro credits, unlimited Tab completions + Auto mode"),
      quota_preset("cursor", "ultra", "Ultra ($200/mo)", "subscription", 200.0, std::nullopt, std::nullopt, false,
                   "~20x Pro credits, priority access to latest features"),
      quota_preset("cursor", "team", "Teams ($40/user/mo)", "subscription", 40.0, std::nullopt, std::nullopt, false,
                   "Shared conversations, centralized billing, RBAC, SSO"),
      quota_preset("copilot", "free", "Free", "free", std::nullopt, std::nullopt, std::nullopt, false,
                   "50 premium requests/mo, 2000 code completions/mo"),
      quota_preset("copilot", "pro", "Pro ($10/mo)", "subscription", 10.0, std::nullopt, std::nullopt, true,
                   "300 premium requests/mo, unlimited code completions, $0.04/extra request"),
      quota_preset("copilot", "pro_plus", "Pro+ ($39/mo)", "subscription", 39.0, std::nullopt, std::nullopt, true,
                   "1500 premium requests/mo, all AI models including Claude Opus & o3"),
      quota_preset("copilot", "business", "Business ($19/user/mo)", "subscription", 19.0, std::nullopt, std::nullopt,
                   true, "300 premium requests/user/mo, IP indemnity, centralized mgmt, audit logs"),
      quota_preset("copilot", "enterprise", "Enterprise ($39/user/mo)", "subscription", 39.0, std::nullopt,
                   std::nullopt, true, "1000 premium requests/user/mo, knowledge bases, custom models"),
      quota_preset("openai", "free", "Free", "free", std::nullopt, 5, std::nullopt, false,
                   "~10 messages/5 hours, downgrades to Mini after limit"),
      quota_preset("openai", "plus", "Plus ($20/mo)", "subscription", 20.0, 5, std::nullopt, true,
                   "30-150 messages/5 hours, GPT-5, Web + CLI + IDE"),
      quota_preset("openai", "pro", "Pro ($200/mo)", "subscription", 200.0, 5, std::nullopt, true,
                   "300-1500 messages/5 hours, unlimited premium model access"),
      quota_preset("openai", "pay_as_you_go", "API Pay-as-you-go", "pay_as_you_go", std::nullopt, std::nullopt,
                   std::nullopt, true, "API per-token billing: codex-mini $1.50/$6, GPT-5 $1.25/$10 per 1M tokens"),
      quota_preset("google", "free", "Free", "free", std::nullopt, std::nullopt, std::nullopt, false,
                   "20-100 RPD (requests per day), RPM + TPM limits, test usage only"),
      quota_preset("google", "ai_pro", "AI Pro ($19.99/mo)", "subscription", 19.99, std::nullopt, std::nullopt, false,
                   "Extended Gemini 2.5 Pro access, Deep Research, higher rate limits"),
      quota_preset("google", "ai_ultra", "AI Ultra ($249.99/mo)", "subscription", 249.99, std::nullopt, std::nullopt,
                   false, "Strongest models (Veo 3.1, Deep Think), highest priority"),
      quota_preset("google", "pay_as_you_go", "API Pay-as-you-go", "pay_as_you_go", std::nullopt, std::nullopt,
                   std::nullopt, false, "Gemini 2.5 Flash $0.15/$0.60, Pro $1.25/$10 per 1M tokens"),
      quota_preset("windsurf", "free", "Free", "free", std::nullopt, std::nullopt, std::nullopt, false,
                   "25 prompt credits/mo, unlimited Tab completions"),
      quota_preset("windsurf", "pro", "Pro ($15/mo)", "subscription", 15.0, std::nullopt, std::nullopt, false,
                   "500 prompt credits/mo, premium models, add-on: $10/250 credits"),
      quota_preset("windsurf", "team", "Teams ($30/user/mo)", "subscription", 30.0, std::nullopt, std::nullopt, false,
                   "500 credits/user/mo, admin dashboard, analytics, priority support"),
      quota_preset("amazon_q", "free", "Free (Builder ID)", "free", std::nullopt, std::nullopt, std::nullopt, false,
                   "50 agentic requests/mo, code completions, security scans"),
      quota_preset("amazon_q", "pro", "Pro ($19/user/mo)", "subscription", 19.0, std::nullopt, std::nullopt, false,
                   "1000 agentic requests/mo, IP indemnity, no data retention"),
  };
}

}  // namespace zq::services::quota_presets

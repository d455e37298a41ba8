// A quota source for the model router's tests: it answers the quota checks,
// configuration lookups and audit inserts a test sets up, and records what
// was asked. Thread-safe.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "services/usage/model_router/quota_source.h"

namespace zq::test {

class RecordingQuotas final : public services::model_router::QuotaSource {
 public:
  using Utilization = std::expected<db::models::QuotaUtilization, services::quota_manager::QuotaError>;

  // A check that answers `overall` (capacity below 0.95).
  static Utilization used(double overall) {
    db::models::QuotaUtilization u;
    u.overall_utilization = overall;
    u.has_capacity = overall < 0.95;
    return u;
  }
  static Utilization failing() { return std::unexpected(db::DbError(db::DbErrorKind::Database, "disk I/O error")); }
  // A stored configuration.
  static db::models::ProviderQuotaConfig config(std::string provider, std::optional<std::string> fallback = {},
                                                bool enabled = true) {
    db::models::ProviderQuotaConfig c;
    c.provider_id = std::move(provider);
    c.fallback_provider_id = std::move(fallback);
    c.enabled = enabled;
    return c;
  }

  Utilization utilization(const db::Pool&, std::string_view provider_id) override {
    std::lock_guard lock(mutex);
    const std::string provider(provider_id);
    const auto calls = std::ranges::count(asked, provider);
    asked.push_back(provider);
    const auto it = checks.find(provider);
    if (it == checks.end() || it->second.empty())
      return std::unexpected(services::quota_manager::QuotaError::provider_not_configured(provider));
    // The i-th check of a provider answers its i-th answer, the last one from then on.
    return it->second[std::min<std::size_t>(static_cast<std::size_t>(calls), it->second.size() - 1)];
  }
  std::expected<std::optional<db::models::ProviderQuotaConfig>, db::DbError> find_by_provider(
      const db::Pool&, std::string_view provider_id) override {
    std::lock_guard lock(mutex);
    const auto it = configs.find(std::string(provider_id));
    if (it == configs.end()) return std::nullopt;
    return it->second;
  }
  std::expected<std::vector<db::models::ProviderQuotaConfig>, db::DbError> find_enabled_ordered(
      const db::Pool&) override {
    std::lock_guard lock(mutex);
    if (enabled_fails) return std::unexpected(db::DbError(db::DbErrorKind::Database, "disk I/O error"));
    return enabled;
  }
  std::expected<db::models::RoutingDecision, db::DbError> record_decision(
      const db::Pool&, const db::models::CreateRoutingDecision& decision) override {
    std::lock_guard lock(mutex);
    recorded.push_back(decision);
    if (record_fails) return std::unexpected(db::DbError(db::DbErrorKind::Database, "database is locked"));
    return db::models::RoutingDecision{};
  }

  std::mutex mutex;
  std::map<std::string, std::vector<Utilization>> checks;  // a provider without answers is not configured
  std::map<std::string, db::models::ProviderQuotaConfig> configs;
  std::vector<db::models::ProviderQuotaConfig> enabled;  // in priority order
  bool enabled_fails = false;
  bool record_fails = false;
  std::vector<std::string> asked;  // the providers checked, in order
  std::vector<db::models::CreateRoutingDecision> recorded;
};

}  // namespace zq::test

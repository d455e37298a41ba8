// What the model router reads and writes of the provider quotas: the quota
// check, the two configuration lookups and the audit insert. The deployment
// gives the router `StoredQuotas`, which runs them on the database; tests
// give it a recording one. Synchronous (the router calls it on the blocking
// pool); implementations are thread-safe.
#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/models/provider_quota.h"
#include "db/pool.h"
#include "services/usage/quota_manager/quota_manager.h"

namespace zq::services::model_router {

class QuotaSource {
 public:
  virtual ~QuotaSource() = default;
  virtual std::expected<db::models::QuotaUtilization, quota_manager::QuotaError> utilization(
      const db::Pool& pool, std::string_view provider_id) = 0;
  virtual std::expected<std::optional<db::models::ProviderQuotaConfig>, db::DbError> find_by_provider(
      const db::Pool& pool, std::string_view provider_id) = 0;
  virtual std::expected<std::vector<db::models::ProviderQuotaConfig>, db::DbError> find_enabled_ordered(
      const db::Pool& pool) = 0;
  virtual std::expected<db::models::RoutingDecision, db::DbError> record_decision(
      const db::Pool& pool, const db::models::CreateRoutingDecision& decision) = 0;
};

// The quota manager and the records' own queries.
class StoredQuotas final : public QuotaSource {
 public:
  std::expected<db::models::QuotaUtilization, quota_manager::QuotaError> utilization(
      const db::Pool& pool, std::string_view provider_id) override;
  std::expected<std::optional<db::models::ProviderQuotaConfig>, db::DbError> find_by_provider(
      const db::Pool& pool, std::string_view provider_id) override;
  std::expected<std::vector<db::models::ProviderQuotaConfig>, db::DbError> find_enabled_ordered(
      const db::Pool& pool) override;
  std::expected<db::models::RoutingDecision, db::DbError> record_decision(
      const db::Pool& pool, const db::models::CreateRoutingDecision& decision) override;
};

}  // namespace zq::services::model_router

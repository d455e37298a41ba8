/*
 * Forwards the router's quota interface to the quota manager and the database records. Every call
 * passes its arguments on and returns the outcome, error included, as it came, with no caching or
 * retry. StoredQuotas has no members, so concurrent calls share nothing here except the pool they
 * are given.
 */
#include "services/usage/model_router/quota_source.h"

namespace zq::services::model_router {

using db::models::ProviderQuotaConfig;

std::expected<db::models::QuotaUtilization, quota_manager::QuotaError> StoredQuotas::utilization(
    const db::Pool& pool, std::string_view provider_id) {
  return quota_manager::QuotaManager::utilization(pool, provider_id);
}

std::expected<std::optional<ProviderQuotaConfig>, db::DbError> StoredQuotas::find_by_provider(
    const db::Pool& pool, std::string_view provider_id) {
  return ProviderQuotaConfig::find_by_provider(pool, provider_id);
}

std::expected<std::vector<ProviderQuotaConfig>, db::DbError> StoredQuotas::find_enabled_ordered(const db::Pool& pool) {
  return ProviderQuotaConfig::find_enabled_ordered(pool);
}

std::expected<db::models::RoutingDecision, db::DbError> StoredQuotas::record_decision(
    const db::Pool& pool, const db::models::CreateRoutingDecision& decision) {
  return db::models::RoutingDecision::create(pool, decision);
}

}  // namespace zq::services::model_router

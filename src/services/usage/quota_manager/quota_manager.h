// The quota check: how much of a provider's configured limits its agents'
// usage records have used and whether it has capacity left, and the report of
// every enabled provider. Reads the current rows on every call and keeps no
// state; synchronous, so callers on the runtime run it on the blocking pool.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "db/models/provider_quota.h"

namespace zq::services::quota_manager {

class QuotaError {
 public:
  struct NotConfigured {
    std::string provider_id;
  };

  QuotaError(db::DbError e) : kind_(std::move(e)) {}  // NOLINT(google-explicit-constructor)
  static QuotaError provider_not_configured(std::string provider_id) {
    return QuotaError(NotConfigured{std::move(provider_id)});
  }

  bool is_database() const { return std::holds_alternative<db::DbError>(kind_); }
  bool is_provider_not_configured() const { return std::holds_alternative<NotConfigured>(kind_); }
  // The database error's own text, or "Provider not configured: <id>".
  std::string message() const;

 private:
  explicit QuotaError(NotConfigured n) : kind_(std::move(n)) {}
  std::variant<db::DbError, NotConfigured> kind_;
};

struct QuotaManager {
  // One provider's figures from its configuration (enabled or not) and the
  // usage of its agents; logs a warning when it nears its limit.
  static std::expected<db::models::QuotaUtilization, QuotaError> utilization(db::Executor ex,
                                                                             std::string_view provider_id);
  // Every enabled provider in priority order; one whose check fails is
  // logged and left out.
  static std::expected<std::vector<db::models::QuotaUtilization>, QuotaError> utilization_report(db::Executor ex);
};

}  // namespace zq::services::quota_manager

// The provider-neutral side of the work-item sync: the provider kinds, the
// error type with its display texts, the result records and the
// `SyncService` interface every provider offers. A service is made per
// request and dropped at its end; it keeps no configuration between calls.
// Records and errors are plain values.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/values/uuid.h"

namespace zq::services::collab {

enum class CollabProviderKind { Yunxiao, GitHub, Jira, Unknown };

// Lower-cased whole, compared exactly; no trimming.
CollabProviderKind parse_collab_provider_kind(std::string_view text);

struct AuthError {
  enum class Kind {
    AuthorizationFailed,
    TokenExchangeFailed,
    TokenRefreshFailed,
    UserInfoFailed,
    InvalidToken,
    MissingScope,
    ProviderNotConfigured,
    Network,
    UrlParse,
    Json,
    Internal,
  };
  Kind kind = Kind::Internal;
  std::string detail;  // the carried text or error text; unused by the two kinds without one

  std::string to_string() const;
};

struct CollabError {
  enum class Kind {
    Auth,
    Workitem,
    Testcase,
    Config,
    NotFound,
    PermissionDenied,
    RateLimited,
    NotSupported,
    Internal,
    Database,
    Network,
    Api,
    DuplicateEntry,
    InvalidData,
  };
  Kind kind = Kind::Internal;
  std::string detail;  // the carried text; unused by Auth and RateLimited
  AuthError auth{};    // Auth only

  static CollabError of(Kind kind, std::string detail) { return CollabError{kind, std::move(detail), {}}; }
  // The text users see: "Configuration error: …", "Rate limited", the
  // carried AuthError's own text, …
  std::string to_string() const;
};

struct WorkitemInfo {
  std::string id;
  std::string subject;
  std::optional<std::string> description;
  std::optional<std::string> status;  // the status's display name
  bool already_imported = false;      // a task of any project stands for it
};

struct SprintInfo {
  std::string id;
  std::string name;
  std::optional<std::string> status;
};

struct ListWorkitemsResult {
  std::vector<WorkitemInfo> items;  // in the service's order
  std::int64_t total = 0;           // as the service reports it; may exceed items
};

// The outcome of an import or a scan.
struct ScanResult {
  std::uint32_t total_found = 0;
  std::uint32_t imported = 0;
  std::uint32_t skipped = 0;
  std::vector<std::string> errors;  // one per failed work item, in order
};

struct WritebackResult {
  bool success = false;
  std::optional<std::string> message;  // the error's text when it failed
};

struct RetryResult {
  std::uint32_t total = 0;
  std::uint32_t succeeded = 0;
  std::uint32_t failed = 0;
};

template <class T>
using CollabResult = std::expected<T, CollabError>;

class SyncService {
 public:
  virtual ~SyncService() = default;
  virtual CollabProviderKind provider_kind() const = 0;
  // `filter` and `sprint_id` may be ignored by a provider.
  virtual boost::asio::awaitable<CollabResult<ListWorkitemsResult>> list_workitems(
      utils::Uuid project_id, std::optional<std::string> filter, std::optional<std::string> sprint_id) = 0;
  virtual boost::asio::awaitable<CollabResult<std::vector<SprintInfo>>> list_sprints(utils::Uuid project_id) = 0;
  virtual boost::asio::awaitable<CollabResult<ScanResult>> import_workitems(utils::Uuid project_id,
                                                                            std::vector<std::string> workitem_ids) = 0;
  virtual boost::asio::awaitable<CollabResult<ScanResult>> scan_project(utils::Uuid project_id) = 0;
  virtual boost::asio::awaitable<CollabResult<WritebackResult>> writeback_task(utils::Uuid task_id) = 0;
  virtual boost::asio::awaitable<CollabResult<RetryResult>> retry_failed_writebacks() = 0;
};

}  // namespace zq::services::collab

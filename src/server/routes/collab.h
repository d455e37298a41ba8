// Work-item integration routes under /collab and /integrations: the
// integration configurations (per project, or global per integration type),
// and the listing, import, scan and write-back of a project's work items
// through its sync service. No reply carries an access token. Stateless
// beyond AppState.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/app_state.h"
#include "server/http/router.h"
#include "utils/values/uuid.h"

namespace zq::server::routes::collab {

// A configuration as the routes show it: every stored field but the token
// and the two times.
struct CollabConfigResponse {
  utils::Uuid id;
  std::optional<utils::Uuid> project_id;
  std::string integration_type;
  std::string organization_id;
  std::string space_id;
  std::optional<std::string> sprint_id;
  bool scan_enabled = false;
  std::int64_t scan_interval_secs = 0;
  std::string target_status;
  std::optional<std::string> default_executor;
  bool writeback_enabled = true;
};
BOOST_DESCRIBE_STRUCT(CollabConfigResponse, (),
                      (id, project_id, integration_type, organization_id, space_id, sprint_id, scan_enabled,
                       scan_interval_secs, target_status, default_executor, writeback_enabled))

struct IntegrationConfigInfo {
  utils::Uuid id;
  std::string integration_type;
};
BOOST_DESCRIBE_STRUCT(IntegrationConfigInfo, (), (id, integration_type))

struct IntegrationStatusResponse {
  std::vector<std::string> configured_types;  // of every global configuration, repeats kept
  std::vector<IntegrationConfigInfo> configs;
};
BOOST_DESCRIBE_STRUCT(IntegrationStatusResponse, (), (configured_types, configs))

struct ListWorkitemsQuery {
  std::optional<std::string> sprint_id;
};
BOOST_DESCRIBE_STRUCT(ListWorkitemsQuery, (), (sprint_id))

struct ImportWorkitemsRequest {
  utils::Uuid project_id;
  std::vector<std::string> workitem_ids;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ImportWorkitemsRequest";
};
BOOST_DESCRIBE_STRUCT(ImportWorkitemsRequest, (), (project_id, workitem_ids))

struct TriggerScanRequest {
  utils::Uuid project_id;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "TriggerScanRequest";
};
BOOST_DESCRIBE_STRUCT(TriggerScanRequest, (), (project_id))

struct Workitem {
  std::string id;
  std::string subject;
  std::optional<std::string> description;
  std::optional<std::string> status;
  bool already_imported = false;
};
BOOST_DESCRIBE_STRUCT(Workitem, (), (id, subject, description, status, already_imported))

struct Sprint {
  std::string sprint_id;
  std::string name;
  std::optional<std::string> status;
};
BOOST_DESCRIBE_STRUCT(Sprint, (), (sprint_id, name, status))

struct ScanResultResponse {
  std::uint32_t total_found = 0;
  std::uint32_t imported = 0;
  std::uint32_t skipped = 0;
  std::vector<std::string> errors;
};
BOOST_DESCRIBE_STRUCT(ScanResultResponse, (), (total_found, imported, skipped, errors))

struct RetryResultResponse {
  std::uint32_t total = 0;
  std::uint32_t succeeded = 0;
  std::uint32_t failed = 0;
};
BOOST_DESCRIBE_STRUCT(RetryResultResponse, (), (total, succeeded, failed))

http::Router router(const AppState& state);

}  // namespace zq::server::routes::collab

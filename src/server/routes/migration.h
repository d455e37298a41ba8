// The migration route: POST /migration/start moves the selected projects'
// local data into an organization of the shared service and answers the
// run's report. One run at a time per deployment. Stateless beyond AppState.
#pragma once

#include <boost/describe.hpp>

#include <set>
#include <vector>

#include "server/app_state.h"
#include "server/http/router.h"
#include "services/remote/migration/migration_report.h"
#include "utils/values/uuid.h"

namespace zq::server::routes::migration {

struct MigrationRequest {
  utils::Uuid organization_id;  // passed on unchecked: the service judges it
  std::vector<utils::Uuid> project_ids;
  static constexpr bool json_reads_array = true;

  // A repeated id counts once.
  std::set<utils::Uuid> project_id_set() const { return {project_ids.begin(), project_ids.end()}; }
};
BOOST_DESCRIBE_STRUCT(MigrationRequest, (), (organization_id, project_ids))

struct MigrationResponse {
  services::migration::MigrationReport report;
};
BOOST_DESCRIBE_STRUCT(MigrationResponse, (), (report))

http::Router router(const AppState& state);

}  // namespace zq::server::routes::migration

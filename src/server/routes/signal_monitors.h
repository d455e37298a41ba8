// Signal monitor and signal event routes under /signal-monitors and
// /signal-events: list, create, read, update and delete, each one record
// operation passing its input through unchanged. The routes never touch a
// scheduled job; a monitor's `cron_job_id` is the client's to keep. Stateless
// beyond AppState.
#pragma once

#include <boost/describe.hpp>
#include <optional>
#include <string>

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::signal_monitors {

struct ListMonitorsQuery {
  std::optional<std::string> project_id;  // absent: the enabled monitors of every project
};
BOOST_DESCRIBE_STRUCT(ListMonitorsQuery, (), (project_id))

struct ListEventsQuery {
  std::optional<std::string> monitor_id;  // given: every event of it, whatever `status` says
  std::optional<std::string> status;      // "new" when neither is given
};
BOOST_DESCRIBE_STRUCT(ListEventsQuery, (), (monitor_id, status))

http::Router router(const AppState& state);

}  // namespace zq::server::routes::signal_monitors

// What the settings' start-up asks of services built elsewhere: the agent to
// preset for a new user, from the agents found installed. Called once, on
// the blocking pool, before the server runs.
#pragma once

#include "services/app/config/startup.h"

namespace zq::local_deployment {

// The recommendation runs the agents' installation checks to completion on
// a private runtime. The workspace directory is left to the caller.
services::config::StartupServices settings_startup_services();

}  // namespace zq::local_deployment

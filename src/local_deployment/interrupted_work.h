// The work a stopped process left marked as going on, closed at start-up
// before anything of this process can run: cron runs, full scans and
// assistant executions still "running" (an assistant's agent left alive is
// ended first: it runs with every tool allowed), and scheduled tasks claimed
// without an outcome. Attempt runs have their own recovery
// (services/attempts/container/startup_recovery.cpp). Called once, on the blocking
// pool, from the deployment's start.
#pragma once

#include "db/pool.h"

namespace zq::local_deployment {

// What a record closed this way says.
inline constexpr const char* kInterruptedMessage = "Interrupted: Zelqo stopped while this was running";

// Each kind is closed apart: a failure is logged and the others still run.
void close_interrupted_work(const db::Pool& pool);

}  // namespace zq::local_deployment

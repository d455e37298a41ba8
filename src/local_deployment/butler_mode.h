// The additions to a run of the assistant's conversation task: the
// dispatcher's role prompt, the assistant's id and butler flag in the
// environment, and the task server among the agent's MCP servers, so that
// the agent dispatches work through the application's API instead of doing
// it. Called by the execution start on its own environment; thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "db/db_service.h"
#include "db/models/task.h"
#include "executors/execution_env.h"
#include "services/assistant/ai_agent/butler_task.h"

namespace zq::local_deployment {

// Turns the run of `task`, the assistant's conversation, into the
// dispatcher's. Never fails: without the assistant's records the run goes on
// without its id, without the task server it goes on without the tools.
boost::asio::awaitable<void> apply_butler_mode(executors::ExecutionEnv& env, const db::models::Task& task,
                                               services::ai_agent::AssistantBootstrap& bootstrap, db::DBService db);

}  // namespace zq::local_deployment

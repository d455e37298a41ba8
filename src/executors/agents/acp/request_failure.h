// What the harness shows of a request the agent did not answer with a
// result: its text for an `Error` line, and the event a failed session start
// becomes (a sign-in the agent asks for first is `SetupRequired`, with the
// sign-in methods the agent offers as the hint). Pure functions; thread-safe.
#pragma once

#include <string>

#include "executors/agents/acp/event.h"
#include "utils/net/jsonrpc_peer.h"

namespace zq::executors::agents::acp {

// The error's message and its data (": " between), or what kept the answer away.
std::string request_failure_text(const utils::jsonrpc::NoAnswer& failure);

// `initialized`: the agent's answer to "initialize" (where it lists its
// "authMethods"), null when it gave none.
AcpEvent session_start_failure_event(const utils::jsonrpc::NoAnswer& failure, const utils::json::Value& initialized);

}  // namespace zq::executors::agents::acp

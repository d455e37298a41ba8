// The application's side of the requests the skill host sends it: it offers
// the host no method, so each gets the JSON-RPC error "Method not found"
// (-32601), as agents' requests do, and the host never waits on an answer
// that cannot come. Stateless; safe from any task.
#pragma once

#include "services/skills/skills/json_rpc_client.h"

namespace zq::services::skills {

JsonRpcHandler host_request_handler();

}  // namespace zq::services::skills

// MCP registry routes under /mcp: the registry cache synced, listed,
// searched and read; servers installed (recorded in the database only: no
// agent configuration file is written and nothing is started), switched,
// reported on and uninstalled; a server's credential stored in the
// credential store and tested for presence, never handed back. Stateless
// beyond AppState.
#pragma once

#include <boost/describe.hpp>
#include <optional>
#include <string>

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::mcp_discovery {

struct SyncRegistryPayload {
  std::optional<std::string> registry_url;  // none: the stored or the default address
};
BOOST_DESCRIBE_STRUCT(SyncRegistryPayload, (), (registry_url))

struct UninstallQuery {
  std::optional<std::string> agent;  // named in the log line only
};
BOOST_DESCRIBE_STRUCT(UninstallQuery, (), (agent))

struct HasCredentialResponse {
  bool has_credential = false;
};
BOOST_DESCRIBE_STRUCT(HasCredentialResponse, (), (has_credential))

http::Router router(const AppState& state);

}  // namespace zq::server::routes::mcp_discovery

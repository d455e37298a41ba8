// The cross-origin layer: answers preflight requests (OPTIONS with
// Access-Control-Request-Method) itself, without running the route, and adds
// the allow-origin header to every other answer. Immutable once built.
#pragma once

#include "server/http/router.h"

#include <functional>
#include <string>
#include <vector>

namespace zq::server::http {

struct CorsOptions {
  std::vector<std::string> allow_methods;  // answered in this order
  std::vector<std::string> allow_headers;
  // Whether the request that a preflight announces would be let through;
  // a preflight it refuses answers an empty 403. None: every origin.
  std::function<bool(const Request&)> admits;
};

// Allows any admitted origin ("*"), without credentials, exposed headers or max age.
Layer cors_layer(CorsOptions options);

}  // namespace zq::server::http

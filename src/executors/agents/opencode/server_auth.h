// The secret of one private OpenCode server and the headers every request to
// it carries. Thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "utils/net/async_http.h"

namespace zq::executors::agents::opencode {

// 32 letters and digits, each equally likely; new for every server started.
std::string generate_server_password();

// "x-opencode-directory" (left out when the directory cannot be a header
// value) and "authorization", Basic for the user "opencode".
utils::async_http::Headers build_default_headers(std::string_view directory, std::string_view password);

}  // namespace zq::executors::agents::opencode

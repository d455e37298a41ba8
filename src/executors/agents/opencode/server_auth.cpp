/*
 * Makes the server's password and the headers that present it.
 */
#include "executors/agents/opencode/server_auth.h"

#include "utils/crypto/random_secret.h"
#include "utils/text/base64url.h"

namespace zq::executors::agents::opencode {

std::string generate_server_password() { return utils::random_alphanumeric(32); }

utils::async_http::Headers build_default_headers(std::string_view directory, std::string_view password) {
  utils::async_http::Headers headers;
  if (utils::async_http::valid_header_value(directory)) headers.emplace_back("x-opencode-directory", directory);
  // For the password "abc" the encoded text is "opencode:abc". The user name must equal the
  // OPENCODE_SERVER_USERNAME that start_server sets, or the server would expect another login.
  headers.emplace_back("authorization", "Basic " + utils::base64_encode("opencode:" + std::string(password)));
  return headers;
}

}  // namespace zq::executors::agents::opencode

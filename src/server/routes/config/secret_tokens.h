// The GitHub tokens in the settings never leave the backend: replies show a
// set token as one fixed placeholder, and a settings update that sends the
// placeholder back keeps the stored token (null clears it, any other text
// replaces it). Pure.
#pragma once

#include <string_view>

#include "services/app/config/config.h"

namespace zq::server::routes::config {

inline constexpr std::string_view kSecretPlaceholder = "********";

// `pat` and `oauth_token`, when set, as the placeholder.
services::config::Config mask_secrets(services::config::Config config);

// `incoming` with each token that is the placeholder replaced by the stored one.
services::config::Config keep_stored_secrets(services::config::Config incoming, const services::config::Config& stored);

}  // namespace zq::server::routes::config

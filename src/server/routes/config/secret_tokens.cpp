#include "server/routes/config/secret_tokens.h"

namespace zq::server::routes::config {

using services::config::Config;

Config mask_secrets(Config config) {
  for (auto* token : {&config.github.pat, &config.github.oauth_token})
    if (*token) *token = std::string(kSecretPlaceholder);
  return config;
}

Config keep_stored_secrets(Config incoming, const Config& stored) {
  if (incoming.github.pat == kSecretPlaceholder) incoming.github.pat = stored.github.pat;
  if (incoming.github.oauth_token == kSecretPlaceholder) incoming.github.oauth_token = stored.github.oauth_token;
  return incoming;
}

}  // namespace zq::server::routes::config

// The embedding model, base URL and endpoint a memory provider is addressed
// with: built-in defaults by provider id, overridden by the provider's own
// configuration. The hosts of the built-in base URLs are build settings.
// Pure; thread-safe.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zq::services::memory {

struct ProviderRuntimeDefaults {
  std::string model;
  std::string base_url;  // empty: none known
  std::optional<std::string> embedding_endpoint;
};

// `config` is the provider's configuration object; its non-blank string
// "defaultModel", "baseUrl" and "embeddingEndpoint" win, trimmed. Anything
// that is not an object is ignored.
ProviderRuntimeDefaults provider_runtime_defaults(std::string_view provider_id, const nlohmann::ordered_json& config);

}  // namespace zq::services::memory

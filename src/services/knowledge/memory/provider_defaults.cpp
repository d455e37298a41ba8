/*
 * Picks a provider's embedding settings in two layers: a row of the built-in table or the fallback
 * first, then the configured texts over it. Each setting is overridden by itself, so a config with
 * only "baseUrl" keeps the built-in model.
 */
#include "services/knowledge/memory/provider_defaults.h"

#include "utils/text/text.h"

#include <nlohmann/json.hpp>

namespace zq::services::memory {

namespace {

struct BuiltInEmbeddingProvider {
  std::string_view id;
  std::string_view model;
  std::string_view base_url;
};

// The host macros must be string literals, since they are joined to the paths by literal
// concatenation.
constexpr BuiltInEmbeddingProvider kBuiltInEmbeddingProviders[] = {
    {"dashscope", "text-embedding-v3", ZQ_EMBEDDING_HOST_DASHSCOPE "/compatible-mode/v1"},
    {"openai", "text-embedding-3-small", ZQ_EMBEDDING_HOST_OPENAI "/v1"},
    {"google", "gemini-embedding-001", ZQ_EMBEDDING_HOST_GOOGLE "/v1beta"},
    {"voyage", "voyage-4-large", ZQ_EMBEDDING_HOST_VOYAGE "/v1"},
};

constexpr std::string_view kOtherProviderModel = "text-embedding-3-small";

// The member's text when it is a string that is not blank, trimmed.
std::optional<std::string> provider_config_text(const nlohmann::ordered_json& config, const char* key) {
  auto it = config.find(key);
  if (it == config.end() || !it->is_string()) return std::nullopt;
  // The trimmed text is a view into the config's own string, hence the copy on return.
  auto text = utils::trim_whitespace(it->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

ProviderRuntimeDefaults provider_runtime_defaults(std::string_view provider_id,
                                                  const nlohmann::ordered_json& config) {
  ProviderRuntimeDefaults out{std::string(kOtherProviderModel), "", std::nullopt};
  // Ids are compared exactly: "OpenAI" matches no row and keeps the fallback model with an empty
  // base URL.
  for (const auto& p : kBuiltInEmbeddingProviders)
    if (p.id == provider_id) out = {std::string(p.model), std::string(p.base_url), std::nullopt};
  if (config.is_object()) {
    if (auto model = provider_config_text(config, "defaultModel")) out.model = std::move(*model);
    if (auto url = provider_config_text(config, "baseUrl")) out.base_url = std::move(*url);
    if (auto endpoint = provider_config_text(config, "embeddingEndpoint")) out.embedding_endpoint = std::move(*endpoint);
  }
  return out;
}

}  // namespace zq::services::memory

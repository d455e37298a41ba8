/*
 * Runs a table of provider ids and configurations through provider_runtime_defaults and compares
 * the resulting model, base URL and endpoint.
 */
#include "services/knowledge/memory/provider_defaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zq::services::memory {
namespace {

using Json = nlohmann::ordered_json;

TEST(ProviderRuntimeDefaults, BuiltInDefaultsGiveWayToNonBlankSettings) {
  // The rows cover a blank model, configs that are null or an array, a number where the URL should
  // be, an unknown id, an id in other letter case, and texts that need trimming.
  struct Case {
    std::string id;
    Json config;
    std::string model, path;  // path: what the base URL ends with ("" for none)
    std::optional<std::string> endpoint;
  } cases[] = {
      {"openai", Json{{"defaultModel", "  "}}, "text-embedding-3-small", "/v1", std::nullopt},
      {"google", Json(), "gemini-embedding-001", "/v1beta", std::nullopt},
      {"dashscope", Json::array(), "text-embedding-v3", "/compatible-mode/v1", std::nullopt},
      {"voyage", Json{{"baseUrl", 3}}, "voyage-4-large", "/v1", std::nullopt},
      {"other", Json(), "text-embedding-3-small", "", std::nullopt},
      {"OpenAI", Json(), "text-embedding-3-small", "", std::nullopt},
      {"other", Json{{"defaultModel", " m "}, {"baseUrl", " http://h/x "}, {"embeddingEndpoint", "v2/embed"}}, "m",
       "http://h/x", "v2/embed"},
  };
  for (const auto& c : cases) {
    auto d = provider_runtime_defaults(c.id, c.config);
    EXPECT_EQ(d.model, c.model) << c.id;
    // A configured URL and an empty one are compared whole. For a built-in one only the ending is
    // known here, as the host comes from the build; the size check demands that some host stands
    // before it.
    if (c.path.empty() || c.path.starts_with("http")) EXPECT_EQ(d.base_url, c.path) << c.id;
    else EXPECT_TRUE(d.base_url.ends_with(c.path) && d.base_url.size() > c.path.size()) << d.base_url;
    EXPECT_EQ(d.embedding_endpoint, c.endpoint) << c.id;
  }
}

}  // namespace
}  // namespace zq::services::memory

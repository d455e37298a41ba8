// Whether vector mode can work with a provider: selected, configured,
// enabled, able to embed, holding a key, with a model and a base URL, and
// answering one embedding request with a vector. What is wrong with the
// provider is reported in the checks, never as an error.
#include "db/models/encrypted_credential.h"
#include "db/models/memory.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/credential_error.h"
#include "server/routes/handler.h"
#include "server/routes/memory/handlers.h"
#include "server/routes/memory/memory_mode.h"
#include "services/knowledge/memory/provider_defaults.h"
#include "services/skills/skills/memory_plugin.h"
#include "utils/json/node.h"
#include "utils/net/http_client.h"
#include "utils/text/charset.h"
#include "utils/text/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace zq::server::routes::memory {

using db::models::MemoryVectorReadinessCheck;
using db::models::MemoryVectorReadinessResponse;

namespace {

using Json = nlohmann::ordered_json;

// For these four ids a missing model or base URL does not fail its check, so the probe may still
// go out.
constexpr std::array<std::string_view, 4> kReadinessBuiltinProviders = {"openai", "google", "voyage", "dashscope"};
constexpr std::string_view kReadinessProbeText = "memory vector readiness probe";

// Gives back a view into the caller's string, which must outlive it. Every trailing slash goes, so
// "host/v1//" becomes "host/v1", and a text of slashes alone becomes empty.
std::string_view readiness_trim_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return url;
}

// What the checks before the probe found, and what the probe needs.
struct ReadinessProvider {
  std::string id;
  db::models::ProviderConfig record;
  // Whether a key was found. The key itself is not kept here; the probe gets it as an argument.
  bool credential = false;
};

// The probe's failure text, or the success detail.
std::expected<std::string, std::string> readiness_probe(const ReadinessProvider& provider, const std::string& key,
                                                        std::chrono::milliseconds limit) {
  const auto defaults = services::memory::provider_runtime_defaults(provider.id, provider.record.provider_config.get());
  // Trimmed because both branches below add their own slash after the base. This is a view into
  // defaults, so defaults has to stay alive until the URL is built.
  const auto base = readiness_trim_slashes(defaults.base_url);
  const bool google = provider.id == "google";
  utils::http::Request request;
  request.method = "POST";
  request.timeout = limit;
  if (google) {
    // A model given as "models/x" is kept and a bare "x" gains the prefix, so both end in
    // "/models/x:embedContent".
    const auto model_path = defaults.model.starts_with("models/") ? defaults.model : "models/" + defaults.model;
    request.url = fmt::format("{}/{}:embedContent", base, model_path);
    request.headers = {{"Content-Type", "application/json"}, {"x-goog-api-key", key}};
    Json body = Json::object();
    // The nested braces give {"content": {"parts": [{"text": ...}]}}: one content holding a list
    // with a single text part.
    body["content"] = {{"parts", Json::array({{{"text", kReadinessProbeText}}})}};
    body["taskType"] = "RETRIEVAL_QUERY";
    request.body = body.dump();
  } else {
    std::string path = "/embeddings";
    // A configured endpoint may lack its leading slash: "v2/embed" and "/v2/embed" both become
    // "/v2/embed". Without one, "/embeddings" stays.
    if (defaults.embedding_endpoint)
      path = defaults.embedding_endpoint->starts_with('/') ? *defaults.embedding_endpoint
                                                           : "/" + *defaults.embedding_endpoint;
    request.url = std::string(base) + path;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key}};
    Json body = Json::object();
    body["model"] = defaults.model;
    // A list of one text, which is why only data[0] is read from the reply.
    body["input"] = Json::array({kReadinessProbeText});
    request.body = body.dump();
  }

  auto response = utils::http::send(request);
  if (!response) return std::unexpected("Embedding probe request failed: " + response.error());
  // The reply's body goes into the failure text, so the provider's own explanation reaches the
  // check.
  if (response->status < 200 || response->status > 299)
    return std::unexpected(fmt::format("Embedding probe failed for provider \"{}\" ({}). {}", provider.id,
                                       response->status_text(),
                                       utils::decode_text(response->body, response->content_type)));
  auto parsed = utils::json::parse_ordered(response->body);
  if (!parsed) return std::unexpected("Invalid embedding probe response: " + parsed.error());
  // Points into parsed and copies nothing, so it is valid only while parsed lives.
  const Json* vector = nullptr;
  if (google) {
    // Each level is tested before it is indexed. On a JSON value that is not const, operator[]
    // would add a missing key as null, and on a string or number it would throw.
    if (parsed->is_object() && parsed->contains("embedding") && (*parsed)["embedding"].is_object() &&
        (*parsed)["embedding"].contains("values"))
      vector = &(*parsed)["embedding"]["values"];
  } else if (parsed->is_object() && parsed->contains("data") && (*parsed)["data"].is_array() &&
             !(*parsed)["data"].empty() && (*parsed)["data"][0].is_object() && (*parsed)["data"][0].contains("embedding")) {
    vector = &(*parsed)["data"][0]["embedding"];
  }
  // A reply of the right shape still fails if the vector is null, some other type or an empty
  // list.
  if (!vector || !vector->is_array() || vector->empty())
    return std::unexpected(fmt::format("Embedding probe for provider \"{}\" returned no embedding vector.", provider.id));
  return fmt::format("Probe succeeded with model \"{}\".", defaults.model);
}

// Steps 3 to 9 and the probe, on the blocking pool: the checks they add, or
// the error that ends the evaluation.
std::expected<void, ApiError> readiness_checks(const AppState& state, const std::string& id,
                                               MemoryVectorReadinessResponse& out) {
  const auto& pool = state.db.pool();
  // Adds one entry to the checks and, when it failed and a failure text was given, one to the
  // failures. Callers pass the failure text even for a check that passes; it is then dropped. A
  // failed check without such text does not by itself make the provider unready.
  const auto check = [&](std::string key, bool ok, std::string detail, std::optional<std::string> failure = {}) {
    if (!ok && failure) out.failures.push_back(std::move(*failure));
    out.checks.push_back({std::move(key), ok, std::move(detail)});
  };

  auto found = services::skills::find_memory_provider(pool, id);
  // Two layers: an error here means the lookup itself failed and ends the evaluation, while an
  // empty optional below means there is no such provider, which is a finding.
  if (!found) return std::unexpected(ApiError(found.error()));
  if (!*found) {
    // The later checks all need the record, so the list ends here, with success as the return
    // value.
    check("provider_exists", false, "Provider record not found.",
          fmt::format("Provider \"{}\" is not configured in Skills > Providers.", id));
    return {};
  }
  // The record is moved out of found, so from here on it is read through provider.
  ReadinessProvider provider{.id = id, .record = std::move(**found)};
  const auto& record = provider.record;
  check("provider_exists", true, fmt::format("Provider \"{}\" is configured.", record.display_name));
  // A disabled provider does not stop the checks. They go on, so that one answer lists everything
  // left to set up.
  check("provider_enabled", record.enabled,
        record.enabled ? "Provider is enabled." : "Enable the provider before using vector mode.",
        fmt::format("Provider \"{}\" is disabled.", id));
  const bool embeds = record.capability == "embedding";
  check("embedding_capability", embeds, fmt::format("Capability = {}.", record.capability),
        fmt::format("Provider \"{}\" does not expose embedding capability.", id));

  // The outer error is a failure of the credential store and ends the evaluation; an empty
  // optional inside is a missing key and becomes a failed check.
  const auto load_key = [&]() -> std::expected<std::optional<std::string>, ApiError> {
    auto key = db::load_encrypted_credential(pool, db::models::kAiServicesCredentialService, id);
    if (!key) return std::unexpected(credential_store_error(key.error()));
    return std::move(*key);
  };
  auto key = load_key();
  if (!key) return std::unexpected(key.error());
  provider.credential = key->has_value();
  check("credential", provider.credential,
        provider.credential ? "Credential available." : "Add an API key in Skills > Providers.",
        fmt::format("Provider \"{}\" is missing an API key or account token.", id));

  // Worked out from the same id and configuration as in the probe, so the details shown here match
  // what the probe sends.
  const auto defaults = services::memory::provider_runtime_defaults(id, record.provider_config.get());
  const bool builtin = std::find(kReadinessBuiltinProviders.begin(), kReadinessBuiltinProviders.end(), id) !=
                       kReadinessBuiltinProviders.end();
  // Trimmed first, so a model of blanks alone counts as missing. The base URL is treated the same
  // way.
  const bool has_model = !utils::trim_whitespace(defaults.model).empty();
  const bool has_base = !utils::trim_whitespace(defaults.base_url).empty();
  // A value that is present is shown, even for a built-in provider. A built-in one with a blank
  // model passes with the defaults text; any other gets the advice on what to set.
  const auto setting_detail = [&](bool present, std::string shown, const char* missing) {
    if (present) return shown;
    return std::string(builtin ? "Built-in provider defaults will be used." : missing);
  };
  check("default_model", builtin || has_model,
        setting_detail(has_model, fmt::format("Model = {}.", defaults.model), "Set a default model in provider configuration."),
        fmt::format("Provider \"{}\" is missing a default embedding model.", id));
  check("base_url", builtin || has_base,
        setting_detail(has_base, fmt::format("Base URL = {}.", defaults.base_url), "Set a base URL in provider configuration."),
        fmt::format("Provider \"{}\" is missing a base URL for embedding requests.", id));

  // The same five conditions as the checks above, so whenever the probe is skipped at least one
  // failure is already recorded.
  if (!record.enabled || !embeds || !provider.credential || !(builtin || has_model) || !(builtin || has_base)) {
    // No failure text on purpose: the skip follows from a fault already listed and would only
    // repeat it.
    check("embedding_probe", false, "Probe skipped until provider, credential, model, and base URL are ready.");
    return {};
  }
  // Read again for the request; value_or covers a key removed since the first read.
  auto probe_key = load_key();
  if (!probe_key) return std::unexpected(probe_key.error());
  auto probed = readiness_probe(provider, probe_key->value_or(""), state.embedding_probe_limit);
  if (probed) check("embedding_probe", true, std::move(*probed));
  else check("embedding_probe", false, probed.error(), probed.error());
  return {};
}

}  // namespace

// The work captures state and requested by reference. requested lives in this coroutine's frame
// until the await ends, but state belongs to the caller and must outlive the call.
awaitable<std::expected<MemoryVectorReadinessResponse, ApiError>> evaluate_vector_readiness(
    const AppState& state, std::optional<std::string> requested) {
  auto op = blocking([&]() -> std::expected<MemoryVectorReadinessResponse, ApiError> {
    std::optional<std::string> chosen = std::move(requested);
    // The stored choice is used only when the request names no provider. A blank name does not
    // fall back to it and ends as "No embedding provider selected."
    if (!chosen) {
      auto stored = db::models::get_memory_meta(state.db.pool(), db::models::kMemoryVectorProviderKey);
      if (!stored) return std::unexpected(ApiError(stored.error()));
      chosen = std::move(*stored);
    }
    MemoryVectorReadinessResponse out;
    const std::string id(chosen ? utils::trim_whitespace(*chosen) : std::string_view());
    if (id.empty()) {
      out.failures.emplace_back("Select an embedding provider before enabling vector mode.");
      out.checks.push_back({"provider_selected", false, "No embedding provider selected."});
      return out;
    }
    out.provider_id = id;
    out.checks.push_back({"provider_selected", true, fmt::format("Using provider \"{}\".", id)});
    // An error drops the checks gathered so far; the caller gets either a full answer or the
    // error.
    if (auto checked = readiness_checks(state, id, out); !checked) return std::unexpected(checked.error());
    // Taken from the failures, not the checks, and set last because readiness_checks adds to them.
    out.ok = out.failures.empty();
    return out;
  });
  co_return co_await std::move(op);
}

awaitable<http::Response> check_vector_readiness(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::MemoryVectorReadinessRequest>(req);
  if (!body) co_return std::move(body.error());
  auto evaluating = evaluate_vector_readiness(state, std::move(body->provider_id));
  auto readiness = co_await std::move(evaluating);
  // Only an evaluation that could not finish becomes an error reply. A provider that is not ready
  // is a normal answer with its failures listed.
  if (!readiness) co_return readiness.error().into_response();
  co_return ok(std::move(*readiness));
}

}  // namespace zq::server::routes::memory

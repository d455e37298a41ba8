/*
 * Drives the memory mode routes end to end, with a loopback HTTP server in the part of the
 * embedding provider. A test stores provider rows and settings in the database, sets the answer
 * the provider will give and calls a route. It then checks the reply against what was stored, what
 * the provider was sent and which reloads reached the skill host. A switch that is meant to
 * succeed needs a fake host set up before the call. The provider's answer is shared by the test
 * and the server's handler, so both reach it under one mutex.
 */
#include "server/routes/skills/skill_routes_fixture.h"

#include "db/models/encrypted_credential.h"
#include "db/models/memory.h"
#include "db/models/skill.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"

#include <mutex>

namespace zq::server::routes::testing {
namespace {

using namespace std::chrono_literals;

// Memory's mode routes against a loopback embedding provider, whose answer
// each test sets, with the probe's wait shortened.
class MemoryModeRoutes : public SkillRoutesTest {
 protected:
  // The limit is set before the server is built over the state, so every request of a test runs
  // with it. At 500 ms, the answer delayed by 1500 ms is clearly too late.
  MemoryModeRoutes() {
    state_->embedding_probe_limit = 500ms;
    server_.emplace(router(*state_));
  }

  // The answer stays in force for all later requests until it is replaced.
  void answer(test::FakeResponse r) {
    std::lock_guard lock(mu_);
    answer_ = std::move(r);
  }
  // A provider row with its key stored; `settings` is its provider_config.
  void provider(const std::string& id, Json settings, bool enabled = true, const std::string& capability = "embedding",
                std::optional<std::string> key = "sk-secret-key") {
    // The record's has_api_key flag and the stored credential both follow from `key`, so the two
    // agree; nullopt gives a provider without a key.
    const Json record = {{"provider_id", id}, {"display_name", "Name " + id}, {"capability", capability},
                         {"has_api_key", key.has_value()}, {"provider_config", std::move(settings)}};
    // Provider rows share a table with the skills and are told apart by the "provider:" prefix and
    // the type.
    ASSERT_TRUE(db::models::SkillConfig::upsert(state_->db.pool(), {.skill_id = "provider:" + id,
                                                                    .config_json = record.dump(),
                                                                    .enabled = enabled,
                                                                    .skill_type = "provider"}));
    if (key) {
      // The credential is filed under the bare id, without the prefix of the row.
      ASSERT_TRUE(db::store_encrypted_credential(state_->db.pool(), "zelqo-ai-services", id, *key));
    }
  }
  // Points the provider at the fake server. Settings made without this have no base URL, and the
  // probe is then skipped.
  Json local(Json extra = Json::object()) {
    extra["baseUrl"] = fake_.base_url();
    return extra;
  }
  // Replaces an earlier value, so a test can set the same key again in a loop.
  void meta(const std::string& key, const std::string& value) {
    sql("INSERT OR REPLACE INTO memory_meta (key, value) VALUES (?, ?)", key, value);
  }
  // Returns nullopt for a key that was never written; a failed read also does so, but fails the
  // test as well.
  std::optional<std::string> stored(const std::string& key) {
    auto v = db::models::get_memory_meta(state_->db.pool(), key);
    EXPECT_TRUE(v);
    return v ? *v : std::nullopt;
  }
  Json readiness(const Json& body) {
    // Goes through text to become the plain nlohmann::json given to the other calls. The reply is
    // read with ordered(), which keeps the key order that the exact dumps below compare.
    auto r = call("POST", "/api/memory/mode/vector/readiness", nlohmann::json::parse(body.dump()));
    EXPECT_EQ(r.status, 200u) << r.body;
    return ordered(r)["data"];
  }
  // The keys in the order of the reply, so a comparison also covers the sequence of the checks.
  static std::vector<std::string> keys(const Json& response) {
    std::vector<std::string> out;
    for (const auto& c : response["checks"]) out.push_back(c["key"]);
    return out;
  }
  // Null when the checks ended before the probe; a probe that was skipped is still listed.
  static Json probe(const Json& response) {
    for (const auto& c : response["checks"])
      if (c["key"] == "embedding_probe") return c;
    return nullptr;
  }

  // Declared ahead of fake_, as is answer_, because members are destroyed in reverse order: the
  // server goes first, while the mutex and the answer its handler uses still exist.
  std::mutex mu_;
  // Passes the probe as it stands, so a test that says nothing about the answer gets a provider
  // that works.
  test::FakeResponse answer_{.body = R"({"data":[{"embedding":[0.1,0.2]}]})"};  // guarded by mu_
  // Hands out a copy made under the lock, so a later answer() does not touch a reply already on
  // its way.
  test::FakeHttpServer fake_{[this](const test::FakeRequest&) {
    std::lock_guard lock(mu_);
    return answer_;
  }};
};

// The full sequence. It appears whenever the provider's record exists, even if some checks fail;
// only a missing selection or record cuts it short.
const std::vector<std::string> kModeAllChecks = {"provider_selected", "provider_exists",      "provider_enabled",
                                                 "embedding_capability", "credential", "default_model",
                                                 "base_url",          "embedding_probe"};

TEST_F(MemoryModeRoutes, NothingStoredIsFileModeWithOneFailure) {
  const auto r = readiness(Json::object());
  // Compared as text to pin the order of the fields, the null provider_id and the end after the
  // first check.
  EXPECT_EQ(r.dump(), R"({"ok":false,"provider_id":null,"checks":[{"key":"provider_selected","ok":false,)"
                      R"("detail":"No embedding provider selected."}],)"
                      R"("failures":["Select an embedding provider before enabling vector mode."]})");
  const auto mode = ordered(call("GET", "/api/memory/mode"))["data"];
  // The same failure shows up in the mode's status, while text_ready stays true: file mode needs
  // no provider.
  EXPECT_EQ(mode.dump(), R"({"mode":"file","active_plugin_id":"memory-core","selected_provider_id":null,)"
                         R"("text_ready":true,"vector_ready":false,"total_entries":0,"entries_with_embeddings":0,)"
                         R"("total_chunks":0,"chunks_with_embeddings":0,)"
                         R"("readiness_failures":["Select an embedding provider before enabling vector mode."]})");
  EXPECT_EQ(ordered(call("GET", "/api/memory/status"))["data"].dump(),
            R"({"total_chunks":0,"chunks_with_embeddings":0,"total_files":0,"total_entries":0,"embedding_cache_size":0})");
  // With no provider selected, neither the readiness route nor the mode route sent anything.
  EXPECT_EQ(fake_.requests().size(), 0u);
}

TEST_F(MemoryModeRoutes, TheProbesAnswerDecidesItsCheck) {
  // The model "m" is set explicitly, so that it turns up in the text of a successful probe.
  provider("p", local({{"defaultModel", "m"}}));
  struct Case {
    const char* name;
    test::FakeResponse response;
    std::string detail;  // the probe's detail; a failure has the same text
    // Set for the two failures whose text goes on with details from the JSON parser or the HTTP
    // client; only the start is compared there.
    bool prefix_only;
  } cases[] = {
      {"a vector", {.body = R"({"data":[{"embedding":[0.5]}]})"}, "Probe succeeded with model \"m\".", false},
      {"401 with a body", {.status = 401, .body = "bad key", .content_type = "text/plain"},
       "Embedding probe failed for provider \"p\" (401 Unauthorized). bad key", false},
      {"no data", {.body = R"({"data":[]})"}, "Embedding probe for provider \"p\" returned no embedding vector.", false},
      {"an empty vector", {.body = R"({"data":[{"embedding":[]}]})"},
       "Embedding probe for provider \"p\" returned no embedding vector.", false},
      {"text that is no JSON", {.body = "not json", .content_type = "text/plain"}, "Invalid embedding probe response: ", true},
      {"slower than the limit", {.body = R"({"data":[{"embedding":[1]}]})", .delay = 1500ms},
       "Embedding probe request failed: ", true},
  };
  for (auto& c : cases) {
    // Only the answer changes between cases; the provider and its settings stay the same, so any
    // difference comes from the probe.
    answer(c.response);
    const auto r = readiness({{"provider_id", "p"}});
    // A probe that fails is still listed as the last of all the checks.
    EXPECT_EQ(keys(r), kModeAllChecks) << c.name;
    const auto p = probe(r);
    const std::string detail = p["detail"];
    if (c.prefix_only) {
      EXPECT_TRUE(detail.starts_with(c.detail)) << c.name << ": " << detail;
    } else {
      EXPECT_EQ(detail, c.detail) << c.name;
    }
    // Of the six answers only the first has a vector with a number in it; an empty data list and
    // an empty vector both count as none.
    const bool passed = std::string(c.name) == "a vector";
    EXPECT_EQ(p["ok"], passed) << c.name;
    EXPECT_EQ(r["ok"], passed) << c.name;
    // With everything else in order, the probe's detail is the one failure, word for word.
    EXPECT_EQ(r["failures"], passed ? Json::array() : Json::array({detail})) << c.name;
  }
}

TEST_F(MemoryModeRoutes, TheProbeRequestTakesTheProvidersForm) {
  // The blanks around the model have to be gone in the request, and the endpoint lacks its leading
  // slash.
  provider("custom", local({{"defaultModel", " m "}, {"embeddingEndpoint", "v2/embed"}}));
  // Makes the base URL end in two slashes. Together with the endpoint above it still has to give
  // /v2/embed, without doubled slashes.
  sql("UPDATE skill_configs SET config_json = replace(config_json, ?, ?) WHERE skill_id = 'provider:custom'",
      fake_.base_url(), fake_.base_url() + "//");
  provider("google", local({{"defaultModel", "models/x"}}));
  provider("gx", Json::object());  // not google: the Gemini form is the id's
  // Gemini's form of an embedding answer, with the numbers under "values"; the other providers
  // answer with a "data" list.
  answer({.body = R"({"embedding":{"values":[0.1]}})"});
  EXPECT_EQ(probe(readiness({{"provider_id", "google"}}))["detail"], "Probe succeeded with model \"models/x\".");
  // Takes the "models/" prefix off the stored model. Both spellings must lead to the same request
  // path, while the detail quotes the model as configured.
  sql("UPDATE skill_configs SET config_json = replace(config_json, '\"models/x\"', '\"x\"') WHERE skill_id = 'provider:google'");
  EXPECT_EQ(probe(readiness({{"provider_id", "google"}}))["detail"], "Probe succeeded with model \"x\".");
  // Back to the other form before a provider that is not google is probed.
  answer({.body = R"({"data":[{"embedding":[0.1]}]})"});
  // The blanks around the requested id are trimmed before the look-up.
  EXPECT_EQ(probe(readiness({{"provider_id", " custom "}}))["ok"], true);

  const auto sent = fake_.requests();
  // One request per evaluation: two for google and one for custom, in that order.
  ASSERT_EQ(sent.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(sent[i].method, "POST");
    // "models/x" and "x" both give /models/x:embedContent, so the prefix is neither doubled nor
    // lost.
    EXPECT_EQ(sent[i].target, "/models/x:embedContent") << i;
    EXPECT_EQ(sent[i].header("x-goog-api-key"), "sk-secret-key");
    // Each form sends the key in one header only: x-goog-api-key for google, a bearer
    // Authorization for custom.
    EXPECT_EQ(sent[i].header("Authorization"), "");
    EXPECT_EQ(sent[i].header("Content-Type"), "application/json");
    // The body carries no model, as the path already names it.
    EXPECT_EQ(sent[i].body, R"({"content":{"parts":[{"text":"memory vector readiness probe"}]},"taskType":"RETRIEVAL_QUERY"})");
  }
  EXPECT_EQ(sent[2].target, "/v2/embed");
  EXPECT_EQ(sent[2].header("Authorization"), "Bearer sk-secret-key");
  EXPECT_EQ(sent[2].header("x-goog-api-key"), "");
  // The model arrives as "m", without the blanks of its setting.
  EXPECT_EQ(sent[2].body, R"({"model":"m","input":["memory vector readiness probe"]})");
}

TEST_F(MemoryModeRoutes, TheChecksBeforeTheProbeFollowTheirRules) {
  // The three providers fail in different places: one is disabled, one has no base URL, and one
  // has the wrong capability and no key. Neither openai nor custom sets a model, which brings in
  // the default text-embedding-3-small.
  provider("openai", local(), false);                            // built in, disabled
  provider("custom", Json::object());                            // no model, no base URL
  provider("speech", local(), true, "tts", std::nullopt);        // wrong capability, no key
  struct Case {
    Json body;
    std::vector<std::string> checks;
    std::vector<std::string> failures;
    // Left empty when only the keys and the failures matter; the comparison is then skipped.
    std::vector<std::string> details;  // the details of the checks, when given
  } cases[] = {
      {{{"provider_id", "   "}}, {"provider_selected"}, {"Select an embedding provider before enabling vector mode."}, {}},
      {{{"provider_id", "ghost"}}, {"provider_selected", "provider_exists"},
       {"Provider \"ghost\" is not configured in Skills > Providers."},
       {"Using provider \"ghost\".", "Provider record not found."}},
      {{{"provider_id", "openai"}}, kModeAllChecks, {"Provider \"openai\" is disabled."},
       {"Using provider \"openai\".", "Provider \"Name openai\" is configured.",
        "Enable the provider before using vector mode.", "Capability = embedding.", "Credential available.",
        "Model = text-embedding-3-small.", "Base URL = " + fake_.base_url() + ".",
        "Probe skipped until provider, credential, model, and base URL are ready."}},
      {{{"provider_id", "custom"}}, kModeAllChecks, {"Provider \"custom\" is missing a base URL for embedding requests."},
       {"Using provider \"custom\".", "Provider \"Name custom\" is configured.", "Provider is enabled.",
        "Capability = embedding.", "Credential available.", "Model = text-embedding-3-small.",
        "Set a base URL in provider configuration.",
        "Probe skipped until provider, credential, model, and base URL are ready."}},
      {{{"provider_id", "speech"}}, kModeAllChecks,
       {"Provider \"speech\" does not expose embedding capability.",
        "Provider \"speech\" is missing an API key or account token."},
       {}},
  };
  for (const auto& c : cases) {
    const auto r = readiness(c.body);
    EXPECT_EQ(keys(r), c.checks) << c.body;
    // A skipped probe adds no failure of its own, so the list names only the causes. The provider
    // "speech" fails two checks and both are reported, since one failure does not stop the checks
    // after it.
    EXPECT_EQ(r["failures"], Json(c.failures)) << c.body;
    if (!c.details.empty()) {
      std::vector<std::string> details;
      for (const auto& check : r["checks"]) details.push_back(check["detail"]);
      EXPECT_EQ(details, c.details) << c.body;
    }
  }
  // Two of the providers have the fake server as base URL, yet nothing was sent: an earlier failed
  // check is enough to hold back the probe.
  EXPECT_EQ(fake_.requests().size(), 0u);

  // Three spaces count as none even with a provider stored.
  meta("memory.vector_provider", "openai");
  // A blank id in the request counts as a choice of none and does not fall back to the stored
  // provider; only a missing id does, as the next line shows.
  EXPECT_EQ(keys(readiness({{"provider_id", "   "}})), std::vector<std::string>{"provider_selected"});
  // The id is reported even though this provider is disabled and not ready.
  EXPECT_EQ(readiness(Json::object())["provider_id"], "openai");
}

TEST_F(MemoryModeRoutes, TheStoredSettingsAreReadAsTheyStand) {
  provider("openai", local());
  // Stored with blanks on purpose: the status returns them unchanged, while the look-ups use the
  // trimmed id.
  meta("memory.vector_provider", " openai ");
  // The second entry has an empty vector. It counts towards the total but not as an entry with an
  // embedding, hence 2 and 1 below.
  sql("INSERT INTO memory_entries (id, text, embedding, importance, category, created_at) VALUES"
      " ('a', 't', '[0.1]', 0.5, 'c', '2026-01-01'), ('b', 't', '[]', 0.5, 'c', '2026-01-01')");
  // Only the last spelling is vector mode: the stored mode is neither trimmed nor compared without
  // case.
  for (const char* mode : {"Vector", " vector", "vector"}) {
    meta("memory.mode", mode);
    const auto status = ordered(call("GET", "/api/memory/mode"))["data"];
    const bool vector = std::string(mode) == "vector";
    EXPECT_EQ(status["mode"], vector ? "vector" : "file") << mode;
    EXPECT_EQ(status["active_plugin_id"], vector ? "memory-lancedb" : "memory-core") << mode;
    EXPECT_EQ(status["selected_provider_id"], " openai ");
    // Holds for the two file-mode rounds as well, as readiness depends on the provider and not on
    // the mode.
    EXPECT_EQ(status["vector_ready"], true);
    EXPECT_EQ(status["total_entries"], 2);
    EXPECT_EQ(status["entries_with_embeddings"], 1);
  }
  // Trimmed for the look-ups and the texts.
  EXPECT_EQ(readiness(Json::object())["checks"][0]["detail"], "Using provider \"openai\".");
  sql("DELETE FROM encrypted_credentials");
  // A credential that exists but cannot be decrypted. This is an error and not a failed check, so
  // the request ends in a 500 instead of listing the credential among the failures.
  sql("INSERT INTO encrypted_credentials (service, key, value) VALUES ('zelqo-ai-services', 'openai', 'AAAA')");
  auto broken = call("GET", "/api/memory/mode");
  EXPECT_EQ(broken.status, 500u);
  EXPECT_EQ(json(broken)["message"], "Credential store error: decryption error");
}

TEST_F(MemoryModeRoutes, SwitchingToVectorConfiguresThePluginAndReloadsTheHost) {
  provider("p", local());
  // The request below names no provider, so the switch has to use this one.
  meta("memory.vector_provider", "p");
  // A plugin row from before, disabled and with other settings. The switch must replace its config
  // and enable it, but keep the agent profiles.
  sql("INSERT INTO skill_configs (skill_id, config_json, enabled, agent_profiles) VALUES"
      " ('memory-lancedb', '{\"old\":1}', 0, '[\"claude\"]')");
  fake_host();
  auto r = call("PUT", "/api/memory/mode", nlohmann::json{{"mode", "vector"}});
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(json(r)["data"]["mode"], "vector");
  EXPECT_EQ(json(r)["data"]["active_plugin_id"], "memory-lancedb");
  EXPECT_EQ(stored("memory.mode"), "vector");
  const auto row = json(call("GET", "/api/skills/memory-lancedb"))["data"];
  // The old settings are gone as a whole; nothing is merged into them.
  EXPECT_EQ(row["config_json"], R"({"embeddingProvider":"p"})");
  EXPECT_EQ(row["enabled"], true);
  EXPECT_EQ(row["skill_type"], "skill");
  EXPECT_EQ(row["agent_profiles"], R"(["claude"])");

  const auto reloads = sent("skills.reload");
  // One switch means one reload, and the checks below show that it already carries the newly
  // stored mode and plugin config.
  ASSERT_EQ(reloads.size(), 1u);
  EXPECT_EQ(reloads[0]["config"]["plugins"]["slots"]["memory"], "memory-lancedb");
  EXPECT_EQ(reloads[0]["config"]["plugins"]["entries"]["memory-lancedb"],
            (Json{{"enabled", true}, {"config", {{"embeddingProvider", "p"}}}}));
  // The backend's own working directory is no source of plugins.
  EXPECT_FALSE(reloads[0].contains("workspaceDir")) << reloads[0].dump();

  // File mode writes the mode only.
  auto file = call("PUT", "/api/memory/mode", nlohmann::json{{"mode", "file"}, {"provider_id", "other"}});
  ASSERT_EQ(file.status, 200u);
  EXPECT_EQ(json(file)["data"]["active_plugin_id"], "memory-core");
  // The "other" of the request was ignored: the stored provider and, below, the plugin's config
  // are those of the switch to vector mode.
  EXPECT_EQ(json(file)["data"]["selected_provider_id"], "p");
  EXPECT_EQ(json(call("GET", "/api/skills/memory-lancedb"))["data"]["config_json"], R"({"embeddingProvider":"p"})");
  // The second reload, caused by the switch back, moves the slot to the file plugin.
  EXPECT_EQ(sent("skills.reload").at(1)["config"]["plugins"]["slots"]["memory"], "memory-core");
}

TEST_F(MemoryModeRoutes, AFailingSwitchWritesNothingAndAMissingHostFailsAfterTheWrite) {
  provider("p", local());
  // Fails three checks at once, disabled, wrong capability and no key, to show how several
  // failures are joined.
  provider("off", local(), false, "tts", std::nullopt);
  meta("memory.vector_provider", "p");
  fake_host();
  test::LogCapture logs;
  // All the checks before the probe pass for "p", so this answer alone is what refuses the switch.
  answer({.status = 401, .body = "no"});
  auto probe_failed = call("PUT", "/api/memory/mode", nlohmann::json{{"mode", "vector"}});
  EXPECT_EQ(probe_failed.status, 400u);
  EXPECT_EQ(json(probe_failed)["message"], "Embedding probe failed for provider \"p\" (401 Unauthorized). no");
  EXPECT_EQ(logs.count("sk-secret-key"), 0) << "the key is never logged";
  // The refusal quotes the provider's answer, so the reply is searched for the key as well as the
  // log.
  EXPECT_EQ(probe_failed.body.find("sk-secret-key"), std::string::npos);

  auto failed = call("PUT", "/api/memory/mode", nlohmann::json{{"mode", "vector"}, {"provider_id", "off"}});
  EXPECT_EQ(failed.status, 400u);
  // The failures stand in the order of the checks with one space between them. The skipped probe
  // adds nothing.
  EXPECT_EQ(json(failed)["message"],
            "Provider \"off\" is disabled. Provider \"off\" does not expose embedding capability. "
            "Provider \"off\" is missing an API key or account token.");
  // A mode that is not one of the known values does not fit the body type, so it is turned down
  // before any readiness check.
  EXPECT_EQ(call("PUT", "/api/memory/mode", nlohmann::json{{"mode", "Vector"}}).status, 422u);
  EXPECT_EQ(call("PATCH", "/api/memory/mode", nlohmann::json{{"mode", "file"}}).status, 405u);
  // Looked at after all four refused requests: no mode was written, the provider is the one set by
  // the test, and no plugin row or reload came about.
  EXPECT_EQ(stored("memory.mode"), std::nullopt);
  EXPECT_EQ(stored("memory.vector_provider"), "p");
  EXPECT_TRUE(json(call("GET", "/api/skills/memory-lancedb"))["data"].is_null());
  EXPECT_TRUE(sent("skills.reload").empty());

  // Leaves the state without a host manager. The probe answers well again, so the switch gets
  // through its writes and fails only at the manager look-up.
  state_->skill_host->install(nullptr);
  answer({.body = R"({"data":[{"embedding":[0.5]}]})"});
  auto no_host = call("PUT", "/api/memory/mode", nlohmann::json{{"mode", "vector"}, {"provider_id", "p"}});
  EXPECT_EQ(no_host.status, 500u);
  EXPECT_EQ(json(no_host)["message"], "skill host not started");
  // The mode was stored in spite of the 500, so a caller cannot take that answer to mean that
  // nothing changed.
  EXPECT_EQ(json(call("GET", "/api/memory/mode"))["data"]["mode"], "vector");

  idle_host();
  auto idle = call("PUT", "/api/memory/mode", nlohmann::json{{"mode", "file"}});
  // Here a manager exists but its host is not running, so the failure comes from the reload itself
  // and carries its prefix, unlike the bare message above.
  EXPECT_EQ(json(idle)["message"], "Failed to reload plugins: skill host not started");
  // Again the write outlasts the failed reload.
  EXPECT_EQ(stored("memory.mode"), "file");
}

}  // namespace
}  // namespace zq::server::routes::testing

// The pure rules of the OpenCode server: model texts, reconnection delays,
// event matching, collected errors, request headers, the server's
// environment, its command line and the model context cache.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "executors/agents/opencode/config.h"
#include "executors/agents/opencode/event_rules.h"
#include "executors/agents/opencode/model_context_cache.h"
#include "executors/agents/opencode/model_text.h"
#include "executors/agents/opencode/server_auth.h"
#include "executors/agents/opencode/server_env.h"

namespace zq::executors::agents::opencode {
namespace {


using namespace std::chrono_literals;

std::string spec_text(const std::optional<ModelSpec>& spec) {
  return spec ? "[" + spec->providerID + "|" + spec->modelID + "]" : "none";
}

ExecutionEnv env_with(std::map<std::string, std::string> vars) {
  ExecutionEnv env(RepoContext{}, false, "", "");
  env.vars = std::move(vars);
  return env;
}

}  // namespace

TEST(OpencodeModelRules, LenientAndStrictSplits) {
  struct Case {
    const char* text;
    const char* lenient;
    const char* strict;
  };
  const Case cases[] = {
      {"anthropic/claude-sonnet", "[anthropic|claude-sonnet]", "[anthropic|claude-sonnet]"},
      {"openrouter/meta/llama/3", "[openrouter|meta/llama/3]", "[openrouter|meta/llama/3]"},
      {"anthropic", "[anthropic|]", "none"},
      {"anthropic/", "[anthropic|]", "none"},
      {"anthropic/  ", "[anthropic|  ]", "none"},
      {"/model", "[|model]", "[|model]"},
      {" p / m ", "[ p | m ]", "[ p |m]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spec_text(parse_model(c.text)), c.lenient) << c.text;
    EXPECT_EQ(spec_text(parse_model_strict(c.text)), c.strict) << c.text;
  }
}

TEST(OpencodeEventRules, BackoffDoublesToThirtySeconds) {
  const std::pair<std::uint32_t, std::chrono::milliseconds> cases[] = {
      {0, 3s}, {1, 3s}, {2, 6s}, {3, 12s}, {4, 24s}, {5, 30s}, {6, 30s}, {20, 30s}, {4'000'000'000u, 30s}};
  for (const auto& [attempt, delay] : cases) EXPECT_EQ(exponential_backoff(3s, attempt), delay) << attempt;
  EXPECT_EQ(exponential_backoff(std::chrono::milliseconds::max(), 11), 30s);
  EXPECT_EQ(exponential_backoff(10ms, 3), 40ms);
}

TEST(OpencodeEventRules, SessionMatchingFollowsTheTypesPointer) {
  struct Case {
    const char* type;
    const char* event;
    bool matches;
  };
  const Case cases[] = {
      {"session.idle", R"({"properties":{"sessionID":"s1"}})", true},
      {"session.idle", R"({"properties":{"sessionID":"S1"}})", false},
      {"session.error", R"({"properties":{"info":{"sessionID":"s1"}}})", false},
      {"permission.asked", R"({"properties":{"sessionID":"s1"}})", true},
      {"message.updated", R"({"properties":{"sessionID":"s1","info":{"sessionID":"other"}}})", false},
      {"message.updated", R"({"properties":{"info":{"sessionID":"s1"}}})", true},
      {"message.part.updated", R"({"properties":{"part":{"sessionID":"s1"}}})", true},
      {"message.part.updated", R"({"properties":{"sessionID":"s1"}})", false},
      {"todo.updated", R"({"properties":{"part":{"sessionID":"s1"}}})", true},
      {"todo.updated", R"({"properties":{"sessionID":7,"info":{"sessionID":"s1"}}})", true},
      {"todo.updated", R"({"properties":{"sessionID":"other","part":{"sessionID":"s1"}}})", false},
      {"todo.updated", R"({"properties":"s1"})", false},
      {"todo.updated", R"([])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(event_matches_session(c.type, nlohmann::json::parse(c.event), "s1"), c.matches) << c.type << " " << c.event;
}

TEST(OpencodeEventRules, SessionErrorsAreJoinedByLineFeeds) {
  auto collected = append_session_error(std::nullopt, "first");
  EXPECT_EQ(collected, "first");
  EXPECT_EQ(append_session_error(collected, "second"), "first\nsecond");
}

TEST(OpencodeServerAuth, BasicAuthenticationAndADirectoryThatCannotBeAHeader) {
  const auto headers = build_default_headers("/work/a b", "secret");
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0], (std::pair<std::string, std::string>{"x-opencode-directory", "/work/a b"}));
  // base64("opencode:secret")
  EXPECT_EQ(headers[1], (std::pair<std::string, std::string>{"authorization", "Basic b3BlbmNvZGU6c2VjcmV0"}));

  const auto without = build_default_headers("/work/a\nb", "secret");
  ASSERT_EQ(without.size(), 1u);
  EXPECT_EQ(without[0].first, "authorization");

  const auto password = generate_server_password();
  EXPECT_EQ(password.size(), 32u);
  EXPECT_NE(password, generate_server_password());
}

TEST(OpencodeServerEnv, PermissionVariable) {
  const std::string ask =
      R"({"edit":"ask","bash":"ask","webfetch":"ask","doom_loop":"ask","external_directory":"ask","question":"deny"})";
  ASSERT_EQ(ask.size(), 107u);
  struct Case {
    std::optional<std::string> existing;
    bool auto_approve;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, true, R"({"question":"deny"})"},
      {std::nullopt, false, ask},
      {R"( {"bash":"allow","question":"allow","edit":"deny"} )", false, R"({"bash":"allow","question":"deny","edit":"deny"})"},
      {R"({"bash":"allow"})", true, R"({"bash":"allow","question":"deny"})"},
      {"not json", false, R"({"question":"deny"})"},
      {"[1,2]", true, R"({"question":"deny"})"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> vars{{"KEEP", "1"}};
    if (c.existing) vars["OPENCODE_PERMISSION"] = *c.existing;
    const auto before = env_with(vars);
    const auto after = build_permission_env(c.auto_approve, before);
    EXPECT_EQ(after.get("OPENCODE_PERMISSION"), c.expected) << c.existing.value_or("(absent)");
    EXPECT_EQ(after.get("KEEP"), "1");
    EXPECT_EQ(before.get("OPENCODE_PERMISSION"), c.existing);
  }
}

TEST(OpencodeServerEnv, ConfigContentVariable) {
  struct Case {
    std::optional<std::string> existing;
    bool auto_compact;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {std::nullopt, true, R"({"compaction":{"auto":true}})"},
      {std::nullopt, false, std::nullopt},
      {R"({"x":1})", false, R"({"x":1})"},
      {R"({"compaction":{"keep":2,"auto":false},"model":"m"})", true, R"({"model":"m","compaction":{"keep":2,"auto":true}})"},
      {R"({"compaction":"off","b":[1]})", true, R"({"b":[1],"compaction":{"auto":true}})"},
      {"42", true, R"({"compaction":{"auto":true}})"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> vars;
    if (c.existing) vars["OPENCODE_CONFIG_CONTENT"] = *c.existing;
    EXPECT_EQ(build_config_content_env(c.auto_compact, env_with(vars)).get("OPENCODE_CONFIG_CONTENT"), c.expected)
        << c.existing.value_or("(absent)");
  }
  EXPECT_EQ(std::string(R"({"compaction":{"auto":true}})").size(), 28u);
}

TEST(OpencodeServerCommand, FixedServeCommandWithOverridesAndTheModelsCacheKey) {
  Opencode config;
  auto parts = config.build_command_builder()->build();
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->program, "npx");
  EXPECT_EQ(parts->args, (std::vector<std::string>{"-y", "opencode-ai@1.1.59", "serve", "--hostname", "127.0.0.1",
                                                   "--port", "0"}));
  EXPECT_EQ(config.compute_models_cache_key(), "{}");

  config.cmd.base_command_override = "/opt/fake --flag";
  config.cmd.additional_params = std::vector<std::string>{"--print-logs"};
  config.cmd.env = std::map<std::string, std::string>{{"A", "1"}};
  parts = config.build_command_builder()->build();
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->program, "/opt/fake");
  EXPECT_EQ(parts->args, (std::vector<std::string>{"--flag", "serve", "--hostname", "127.0.0.1", "--port", "0",
                                                   "--print-logs"}));
  EXPECT_EQ(config.compute_models_cache_key(),
            R"({"base_command_override":"/opt/fake --flag","additional_params":["--print-logs"],"env":{"A":"1"}})");
}

TEST(OpencodeModelContextCache, LearnsSizesAndRemembersPairsWithout) {
  ModelContextCache cache;
  const std::string key = R"({"base_command_override":"fake"})";
  EXPECT_EQ(cache.get(key, "p", "m"), std::nullopt);
  EXPECT_EQ(cache.update(key, "p", "m", {{{"p", "other"}, 1000}}), 0u);
  EXPECT_EQ(cache.get(key, "p", "m"), 0u);
  EXPECT_EQ(cache.get(key, "p", "other"), 1000u);
  EXPECT_EQ(cache.update(key, "p", "m", {{{"p", "m"}, 200000}}), 200000u);
  EXPECT_EQ(cache.get(key, "p", "m"), 200000u);
  // Another profile's overrides keep their own entry.
  EXPECT_EQ(cache.get(key + "-other", "p", "m"), std::nullopt);
}

}  // namespace zq::executors::agents::opencode

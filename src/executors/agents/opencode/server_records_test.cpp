#include "executors/agents/opencode/server_records.h"

#include <gtest/gtest.h>

namespace zq::executors::agents::opencode {
namespace {

// "" when the body reads, else the reader's message.
template <class T>
std::string server_read_error(std::string_view body) {
  const auto read = utils::json::from_json<T>(body);
  return read ? std::string() : read.error().to_string();
}

TEST(OpencodeServerRecords, ReadEachResponseOrNameItsFault) {
  struct Case {
    std::string (*read)(std::string_view);
    const char* body;
    const char* error;  // "" when it reads; else a text the message holds
  };
  const Case cases[] = {
      {server_read_error<HealthResponse>, R"({"healthy":true})", "missing field `version`"},
      {server_read_error<HealthResponse>, R"({"healthy":"yes","version":"1"})", "expected a boolean"},
      {server_read_error<HealthResponse>, R"({"healthy":true,"version":"1","uptime":3})", ""},
      {server_read_error<HealthResponse>, R"({"healthy":true,"version":"1"} x)", "parse error"},
      {server_read_error<HealthResponse>, R"("up")", "expected struct HealthResponse"},
      {server_read_error<SessionResponse>, R"({"id":"s","title":"t","time":{"created":1}})", ""},
      {server_read_error<SessionResponse>, R"({})", "missing field `id`"},
      {server_read_error<SessionResponse>, R"({"id":"a","id":"b"})", "duplicate field `id`"},
      {server_read_error<std::vector<CommandInfo>>, R"([{"name":"init","description":null},["review"]])", ""},
      {server_read_error<std::vector<CommandInfo>>, R"([["a","b","c"]])", "invalid length 3"},
      {server_read_error<ConfigResponse>, R"({})", ""},
      {server_read_error<ConfigResponse>, R"({"model":null})", ""},
      {server_read_error<ConfigResponse>, R"({"plugin":null})", "plugin: invalid type: null"},
      {server_read_error<ConfigProvidersResponse>, R"({"providers":[{"id":"a","models":{"x":{},"y":"s","z":null}}],"default":{}})", ""},
      {server_read_error<ConfigProvidersResponse>, R"({"providers":[{"name":"A"}],"default":{}})", "missing field `id`"},
      {server_read_error<sdk::ProviderListResponse>, R"({"all":[],"default":{}})", "missing field `connected`"},
      {server_read_error<std::vector<FormatterStatus>>, R"([{"name":"a","extensions":[],"enabled":true},{"name":"b","enabled":false}])",
       "missing field `extensions`"},
      {server_read_error<std::vector<LspStatus>>, R"([{"name":"ts","root":"/r","status":"connected"}])", ""},
      {server_read_error<McpStatusMap>, R"({"a":{"status":"connected"},"b":"failed"})", ""},
      {server_read_error<McpStatusMap>, R"([])", "expected a map"},
      {server_read_error<types::ConfigProvidersLimits>, R"({"providers":[{"id":"a","models":{"m":{"limit":{"context":"200000"}}}}]})",
       "expected f64"},
      {server_read_error<types::ConfigProvidersLimits>, R"({"providers":[{"id":"a","models":{"m":{"limit":null}}}]})",
       "expected struct ProviderModelLimit"},
  };
  for (const auto& c : cases) {
    const auto error = c.read(c.body);
    if (std::string_view(c.error).empty()) {
      EXPECT_EQ(error, "") << c.body;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.body << " gave " << error;
    }
  }
}

TEST(OpencodeServerRecords, KeepValuesAndTheServerOrder) {
  const auto commands = utils::json::from_json<std::vector<CommandInfo>>(R"([{"name":"/init","description":null},["review"]])");
  ASSERT_TRUE(commands);
  EXPECT_EQ((*commands)[0].name, "/init");
  EXPECT_FALSE((*commands)[0].description);
  EXPECT_EQ((*commands)[1].name, "review");

  const auto providers = utils::json::from_json<ConfigProvidersResponse>(
      R"({"providers":[{"id":"z","models":{"m2":1,"m1":2,"m2":3}}],"default":{"z":"m2","a":"x"}})");
  ASSERT_TRUE(providers);
  const auto& p = providers->providers[0];
  EXPECT_EQ(p.name, "");
  ASSERT_EQ(p.models.entries.size(), 2u);
  EXPECT_EQ(p.models.entries[0].first, "m2");
  EXPECT_EQ(utils::json::to_json(p.models.entries[0].second), "3");
  EXPECT_EQ(providers->default_.entries[1].first, "a");

  const auto limits = utils::json::from_json<types::ConfigProvidersLimits>(
      R"({"providers":[{"id":"a","models":{"m1":{"limit":{"context":200000}},"m2":{"limit":{"context":2.5}},)"
      R"("m3":{"limit":{"context":-5}},"m4":{"limit":{"context":null}},"m5":{"limit":{}},"m6":{}}}]})");
  ASSERT_TRUE(limits);
  std::vector<std::uint32_t> contexts;
  for (const auto& [id, model] : limits->providers[0].models.entries) contexts.push_back(model.limit.context.value);
  EXPECT_EQ(contexts, (std::vector<std::uint32_t>{200000, 3, 0, 0, 0, 0}));
}

TEST(OpencodeServerRecords, WriteRequestBodiesCompactWithoutAbsentKeys) {
  PromptRequest prompt;
  prompt.parts.push_back(TextPartInput{"text", "fix it"});
  EXPECT_EQ(utils::json::to_json(prompt), R"({"parts":[{"type":"text","text":"fix it"}]})");
  prompt.model = ModelSpec{"anthropic", "sonnet"};
  prompt.agent = "build";
  prompt.variant = "high";
  EXPECT_EQ(utils::json::to_json(prompt),
            R"({"model":{"providerID":"anthropic","modelID":"sonnet"},"agent":"build","variant":"high",)"
            R"("parts":[{"type":"text","text":"fix it"}]})");
  SessionCommandRequest command{"init", "", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(utils::json::to_json(command), R"({"command":"init","arguments":""})");
  command = SessionCommandRequest{"init", "a b", "plan", "p/m", "v"};
  EXPECT_EQ(utils::json::to_json(command),
            R"({"command":"init","arguments":"a b","agent":"plan","model":"p/m","variant":"v"})");
  SummarizeRequest summarize{"p", "m", false, std::nullopt};
  EXPECT_EQ(utils::json::to_json(summarize), R"({"providerID":"p","modelID":"m","auto":false})");
  summarize.locale = "German";
  EXPECT_EQ(utils::json::to_json(summarize), R"({"providerID":"p","modelID":"m","auto":false,"locale":"German"})");
}

}  // namespace
}  // namespace zq::executors::agents::opencode

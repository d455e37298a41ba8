#include "services/skills/mcp_discovery/mcp_discovery.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

#include "db/query.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/migrated_db.h"

namespace zq::services::mcp_discovery {
namespace {

using db::models::McpServerRow;
using db::models::McpSettings;

TEST(McpRegistryFormat, BodiesReadAsAnArrayOrAnObjectWithServersAndNothingElse) {
  const struct {
    std::string body;
    std::optional<std::size_t> rows;
    std::string error;
  } cases[] = {
      {"[]", 0, ""},
      {R"({"servers":[],"next":"x"})", 0, ""},
      {R"([{"id":"a","name":"A"},{"server_id":"b","name":"B"}])", 2, ""},
      {"{}", std::nullopt, "json error: data did not match any variant of untagged enum RegistryResponse"},
      {R"([{"id":"a","name":"A","tags":null}])", std::nullopt, "json error: data did not match any variant"},
      {R"([{"id":"a","name":"A","star_count":1.5}])", std::nullopt, "json error: data did not match any variant"},
      {R"([{"id":"a"}])", std::nullopt, "json error: data did not match any variant"},
      {R"([{"id":"a","server_id":"a","name":"A"}])", std::nullopt, "json error: data did not match any variant"},
      {"not json", std::nullopt, "json error: "},
  };
  for (const auto& c : cases) {
    auto rows = read_registry_response(c.body);
    ASSERT_EQ(rows.has_value(), c.rows.has_value()) << c.body;
    if (rows) {
      EXPECT_EQ(rows->size(), *c.rows) << c.body;
    } else {
      EXPECT_EQ(rows.error().kind, McpDiscoveryError::Kind::Json);
      EXPECT_TRUE(rows.error().to_string().starts_with(c.error)) << rows.error().to_string();
    }
  }

  auto minimal = read_registry_response(R"([{"id":"a","name":"A"}])");
  const McpServerRow& m = minimal->front();
  EXPECT_EQ(m.server_id, "a");
  EXPECT_EQ(m.description, "");
  EXPECT_EQ(m.repository_url, "");
  EXPECT_EQ(m.author, "");
  EXPECT_EQ(m.install_command, "");
  EXPECT_EQ(m.icon_url, std::nullopt);
  EXPECT_EQ(m.category, std::nullopt);
  EXPECT_EQ(m.config_schema, std::nullopt);
  EXPECT_EQ(m.tags, "[]");
  EXPECT_FALSE(m.requires_credential);
  EXPECT_EQ(m.star_count, 0);
  EXPECT_EQ(m.cached_at, "");

  auto full = read_registry_response(
      R"({"servers":[{"id":"b","name":"B","tags":["x", "é"],"config_schema":{ "b" : 1, "a" : [ true ] },)"
      R"("icon_url":null,"requires_credential":true,"download_count":9}]})");
  ASSERT_TRUE(full) << full.error().to_string();
  EXPECT_EQ(full->front().tags, R"(["x","é"])");
  EXPECT_EQ(full->front().config_schema, R"({"b":1,"a":[true]})");
  EXPECT_TRUE(full->front().requires_credential);
  EXPECT_EQ(full->front().download_count, 9);
}

TEST(McpRegistryFormat, TheInstallCommandIsSplitAtWhiteSpaceWithoutQuoting) {
  const struct {
    std::string command;
    std::string config;
  } cases[] = {
      {"npx -y some-package", R"({"command":"npx","args":["-y","some-package"]})"},
      {"   ", R"({"command":"npx","args":[]})"},
      {"", R"({"command":"npx","args":[]})"},
      {"uvx", R"({"command":"uvx","args":[]})"},
      {"docker run \"a b\"", R"({"command":"docker","args":["run","\"a","b\""]})"},
      {"\tnode\u00a0server.js ", R"({"command":"node","args":["server.js"]})"},
  };
  for (const auto& c : cases) {
    McpServerRow row;
    row.name = "Shown";
    row.install_command = c.command;
    row.config_schema = R"({"ignored":true})";
    const auto built = build_server_config(row);
    EXPECT_EQ(built.display_name, "Shown");
    EXPECT_EQ(utils::json::to_json(built.config), c.config) << c.command;
  }
}

// The registry played by a loopback server whose answer a test sets.
class McpRegistrySyncTest : public test::MigratedDbTest {
 protected:
  void answer(test::FakeResponse r) {
    std::lock_guard lock(mu_);
    reply_ = std::move(r);
  }
  std::expected<db::models::McpRegistrySyncResult, McpDiscoveryError> sync(std::optional<std::string> url = {}) {
    return sync_registry(pool(), url, McpRegistryEndpoint{registry_.base_url() + "/servers", std::chrono::seconds(5), true});
  }
  std::optional<std::string> setting(std::string_view key) { return *McpSettings::get(pool(), key); }
  std::int64_t rows() { return *db::fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM mcp_servers"); }

  std::mutex mu_;
  test::FakeResponse reply_;  // guarded by mu_
  test::FakeHttpServer registry_{[this](const test::FakeRequest&) {
    std::lock_guard lock(mu_);
    return reply_;
  }};
};

TEST_F(McpRegistrySyncTest, TheTagIsSentBackAndANotModifiedAnswerChangesNothing) {
  answer(test::FakeResponse{200, R"([{"id":"a","name":"A"}])", "application/json", {}, {{"ETag", "\"v1\""}}});
  auto first = sync();
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(first->synced_count, 1);
  EXPECT_EQ(first->new_etag, "\"v1\"");
  EXPECT_TRUE(first->was_modified);
  EXPECT_EQ(registry_.requests()[0].target, "/servers");
  EXPECT_EQ(registry_.requests()[0].header("If-None-Match"), "");
  EXPECT_EQ(setting("mcp_registry_etag"), "\"v1\"");
  EXPECT_EQ(setting("mcp_registry_url"), std::nullopt);

  answer(test::FakeResponse{304, ""});
  auto unchanged = sync(registry_.base_url() + "/elsewhere");
  ASSERT_TRUE(unchanged) << unchanged.error().to_string();
  EXPECT_EQ(unchanged->synced_count, 0);
  EXPECT_EQ(unchanged->new_etag, "\"v1\"");
  EXPECT_FALSE(unchanged->was_modified);
  EXPECT_EQ(registry_.requests()[1].target, "/elsewhere");
  EXPECT_EQ(registry_.requests()[1].header("If-None-Match"), "\"v1\"");
  EXPECT_EQ(setting("mcp_registry_url"), std::nullopt) << "a 304 stores no address";

  // A new address that delivers a list is kept; a list without a tag keeps the old tag.
  answer(test::FakeResponse{200, R"({"servers":[{"id":"b","name":"B"},{"id":"b","name":"B2"}]})"});
  auto moved = sync(registry_.base_url() + "/other");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->synced_count, 2);
  EXPECT_EQ(moved->new_etag, std::nullopt);
  EXPECT_EQ((*McpServerRow::find_by_id(pool(), "b"))->name, "B2");
  EXPECT_EQ(setting("mcp_registry_url"), registry_.base_url() + "/other");
  EXPECT_EQ(setting("mcp_registry_etag"), "\"v1\"");
  answer(test::FakeResponse{200, "[]"});
  auto stored_address = sync();
  ASSERT_TRUE(stored_address);
  EXPECT_EQ(stored_address->synced_count, 0);
  EXPECT_TRUE(stored_address->was_modified);
  EXPECT_EQ(registry_.requests().back().target, "/other");
}

TEST_F(McpRegistrySyncTest, FailedFetchesAndUnreadableBodiesWriteNothing) {
  const struct {
    test::FakeResponse reply;
    std::string error;
  } cases[] = {
      {test::FakeResponse{404, "gone", "text/plain", {}, {{"ETag", "\"x\""}}},
       "download failed: registry fetch returned HTTP 404 Not Found"},
      {test::FakeResponse{200, "{}", "application/json", {}, {{"ETag", "\"x\""}}},
       "json error: data did not match any variant of untagged enum RegistryResponse"},
      {test::FakeResponse{200, R"([{"id":"a","name":"A"},{"id":"b"}])", "application/json", {}, {{"ETag", "\"x\""}}},
       "json error: data did not match any variant of untagged enum RegistryResponse"},
  };
  for (const auto& c : cases) {
    answer(c.reply);
    auto r = sync(registry_.base_url() + "/x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.error);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(setting("mcp_registry_etag"), std::nullopt);
    EXPECT_EQ(setting("mcp_registry_url"), std::nullopt);
  }
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port()) + "/servers";
  auto refused = sync(closed);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().to_string().starts_with("http error: ")) << refused.error().to_string();

  answer(test::FakeResponse{200, "[]", "application/json", std::chrono::milliseconds(3000)});
  auto slow = sync_registry(pool(), std::nullopt,
                            McpRegistryEndpoint{registry_.base_url() + "/servers", std::chrono::milliseconds(300), true});
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, McpDiscoveryError::Kind::Http);
}

TEST_F(McpRegistrySyncTest, OnlyAnHttpsRegistryIsFetchedOrStored) {
  answer(test::FakeResponse{200, "[]"});
  auto refused = sync_registry(pool(), registry_.base_url() + "/servers",
                               McpRegistryEndpoint{"https://registry.invalid/", std::chrono::seconds(5)});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "http error: registry address must use https");
  EXPECT_EQ(setting("mcp_registry_url"), std::nullopt);
  EXPECT_TRUE(registry_.requests().empty());
}

TEST_F(McpRegistrySyncTest, TheBodyIsDecodedInItsCharsetAndABadTagIsNoTag) {
  answer(test::FakeResponse{200, "[{\"id\":\"caf\xE9\",\"name\":\"Caf\xE9\"}]", "application/json; charset=ISO-8859-1",
                            {}, {{"ETag", "W/\"t\xC3\xA9\""}}});
  auto r = sync();
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->new_etag, std::nullopt);
  auto row = McpServerRow::find_by_id(pool(), "caf\xC3\xA9");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->name, "Caf\xC3\xA9");

  answer(test::FakeResponse{200, "[{\"id\":\"x\",\"name\":\"bad \xFF\"}]", "application/json", {},
                            {{"ETag", "W/\"a b\tc\""}}});
  auto replaced = sync();
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->new_etag, "W/\"a b\tc\"");
  EXPECT_EQ((*McpServerRow::find_by_id(pool(), "x"))->name, "bad \xEF\xBF\xBD");
}

}  // namespace
}  // namespace zq::services::mcp_discovery

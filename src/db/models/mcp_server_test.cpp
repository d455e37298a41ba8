/*
 * Runs the MCP server queries against a real migrated database, so that the SQL, the table
 * defaults and the full-text triggers are tested together. The fixture adds short helpers that
 * store rows and reduce results to ids, which the tests compare with expected lists. Row counts
 * and listings assume tables that are empty when a test starts. Where a test compares times, it
 * sleeps a few milliseconds between the two writes, as the stored times have millisecond
 * resolution.
 */
#include "db/models/mcp_server.h"

#include <gtest/gtest.h>

#include <thread>

#include "db/fts_query.h"
#include "db/query.h"
#include "tests/support/migrated_db.h"
#include "utils/json/record.h"

namespace zq::db::models {
namespace {

// Fields not passed keep the record's defaults. A category left out is stored as NULL, which the
// listing test tells apart from an empty one.
McpServerRow mcp_row(std::string id, std::string name, std::int64_t stars = 0,
                     std::optional<std::string> category = std::nullopt) {
  McpServerRow r;
  r.server_id = std::move(id);
  r.name = std::move(name);
  r.star_count = stars;
  r.category = std::move(category);
  return r;
}

class McpServerTest : public test::MigratedDbTest {
 protected:
  // ASSERT_TRUE returns from this helper only; the calling test runs on after a failed store,
  // though it is marked as failed.
  void store(const McpServerRow& row) { ASSERT_TRUE(McpServerRow::upsert(pool(), row)); }
  // A failed query is reported with its message and then treated as an empty list, so an
  // expectation of an empty list relies on the check here to notice the error.
  std::vector<std::string> ids(const std::expected<std::vector<McpServerRow>, DbError>& rows) {
    EXPECT_TRUE(rows) << rows.error().message();
    std::vector<std::string> out;
    if (rows)
      for (const auto& r : *rows) out.push_back(r.server_id);
    return out;
  }
  std::vector<std::string> search(std::string_view q) { return ids(McpServerRow::search_fts(pool(), q, 50, 0)); }
  // The result is dereferenced unchecked, so the row must exist.
  std::int64_t rowid(std::string_view id) {
    return *fetch_one<std::int64_t>(pool(), "SELECT rowid FROM mcp_servers WHERE server_id = ?", id);
  }
};

TEST_F(McpServerTest, AnUpsertKeepsTheRowidReplacesEveryColumnAndMovesTheIndex) {
  McpServerRow first = mcp_row("fs", "Filesystem", 5, "files");
  first.description = "old words";
  first.icon_url = "https://icon";
  first.config_schema = R"({"a":1})";
  first.tags = R"(["alpha"])";
  store(first);
  const auto before = rowid("fs");
  // The first star unwraps the expected, the second the optional.
  const auto stored = **McpServerRow::find_by_id(pool(), "fs");
  // A date and time down to the millisecond: 10 characters, a separator and 12 more. The fixed
  // width lets the text comparison of `cached_at` below follow time order.
  EXPECT_EQ(stored.cached_at.size(), 23u);
  // The word alpha occurs in the tags alone, so a hit proves that tags are indexed.
  EXPECT_EQ(search("alpha"), (std::vector<std::string>{"fs"}));
  // Tags are JSON text held in a string, so their quotes come out escaped instead of forming a
  // nested array.
  const std::string json = utils::json::to_json(stored);
  EXPECT_NE(json.find(R"("tags":"[\"alpha\"]")"), std::string::npos) << json;

  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  // Icon, category, schema and tags are left unset on purpose: the upsert has to clear the old
  // values, not merge with them.
  McpServerRow second = mcp_row("fs", "Filesystem", 7);
  second.description = "new text";
  store(second);
  EXPECT_EQ(rowid("fs"), before);
  const auto after = **McpServerRow::find_by_id(pool(), "fs");
  EXPECT_EQ(after.description, "new text");
  EXPECT_EQ(after.icon_url, std::nullopt);
  EXPECT_EQ(after.category, std::nullopt);
  EXPECT_EQ(after.config_schema, std::nullopt);
  EXPECT_EQ(after.tags, "[]");
  EXPECT_EQ(after.star_count, 7);
  EXPECT_GT(after.cached_at, stored.cached_at);
  EXPECT_EQ(search("new"), (std::vector<std::string>{"fs"}));
  // Words of the replaced description and tags must be gone from the index as well as from the
  // row.
  EXPECT_TRUE(search("old").empty());
  EXPECT_TRUE(search("alpha").empty());
  EXPECT_EQ(*fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM mcp_servers"), 1);
}

TEST_F(McpServerTest, ListingsFilterByExactCategoryAndSearchesNeedEveryWord) {
  // The stars fix the listing order as b, c, a, d. Row a has an empty category and b has none, and
  // d holds the searched words in its tags instead of its name.
  store(mcp_row("a", "file system tools", 1, ""));
  store(mcp_row("b", "file reader", 3));
  store(mcp_row("c", "system monitor", 2, "ops"));
  McpServerRow tagged = mcp_row("d", "disk", 0, "ops");
  tagged.tags = R"(["file","system"])";
  store(tagged);
  using V = std::vector<std::string>;
  EXPECT_EQ(ids(McpServerRow::find_all(pool(), std::nullopt, 100, 0)), (V{"b", "c", "a", "d"}));
  EXPECT_EQ(ids(McpServerRow::find_all(pool(), std::string(""), 100, 0)), (V{"a"}));
  EXPECT_EQ(ids(McpServerRow::find_all(pool(), std::string("ops"), 100, 0)), (V{"c", "d"}));
  EXPECT_TRUE(ids(McpServerRow::find_all(pool(), std::nullopt, 0, 0)).empty());
  EXPECT_EQ(ids(McpServerRow::find_all(pool(), std::nullopt, -1, 1)), (V{"c", "a", "d"}));

  // The search assertions are about which rows match, so the order by rank is sorted away.
  auto sorted = [](V v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(search("file system")), (V{"a", "d"}));
  EXPECT_EQ(sorted(search("  \"file\"  ")), (V{"a", "b", "d"}));
  EXPECT_TRUE(search("\"\"").empty());
  // As an operator, OR would have found a, b and d; as a word it is required along with the other
  // two, and no row has it.
  EXPECT_TRUE(search("file OR nothing").empty()) << "operators are plain words";
  EXPECT_EQ(search("file system").size(), 2u);
  EXPECT_EQ(McpServerRow::search_fts(pool(), "file", 1, 0)->size(), 1u);

  // The ideographic space U+3000 separates words like a plain one. Quotes inside a word are
  // dropped without splitting it, a word made of quotes alone leaves an empty phrase, and the
  // colon and star stay inside the quotes, where they do not act as column filter or prefix
  // search.
  const struct {
    std::string_view query, expression;
  } expressions[] = {
      {"file system", R"("file" "system")"}, {"  a\u3000b ", R"("a" "b")"}, {R"(say"hi")", R"("sayhi")"},
      {R"("")", R"("")"},                     {"col:x*", R"("col:x*")"},     {"", ""},
  };
  for (const auto& c : expressions) EXPECT_EQ(fts5_phrase_query(c.query), c.expression) << c.query;
}

// Follows one server through install, two reported calls, a reinstall and removal. The latencies
// give means and ratios that a double holds exactly, so plain equality works.
TEST_F(McpServerTest, AReinstallKeepsSwitchesAndStatisticsAndQualityIsAMeanOverAllCalls) {
  auto installed = McpInstalledServer::insert(pool(), "fs", "Filesystem", R"({"command":"npx","args":[]})");
  ASSERT_TRUE(installed);
  EXPECT_TRUE(installed->enabled);
  EXPECT_FALSE(installed->has_credential);
  EXPECT_EQ(installed->quality_score, 1.0);

  ASSERT_TRUE(McpInstalledServer::record_quality(pool(), "fs", false, 250, std::string("boom")));
  auto one = **McpInstalledServer::find_by_id(pool(), "fs");
  EXPECT_EQ(one.total_calls, 1);
  EXPECT_EQ(one.success_calls, 0);
  EXPECT_EQ(one.avg_latency_ms, 250.0);
  EXPECT_EQ(one.quality_score, 0.0);
  EXPECT_EQ(one.last_error, "boom");
  EXPECT_TRUE(one.last_used_at);
  // The mean becomes (250 * 1 + 50) / 2 = 150 and the ratio 1 / 2. No message is passed, so the
  // earlier "boom" must survive this success.
  ASSERT_TRUE(McpInstalledServer::record_quality(pool(), "fs", true, 50, std::nullopt));
  auto two = **McpInstalledServer::find_by_id(pool(), "fs");
  EXPECT_EQ(two.total_calls, 2);
  EXPECT_EQ(two.success_calls, 1);
  EXPECT_EQ(two.avg_latency_ms, 150.0);
  EXPECT_EQ(two.quality_score, 0.5);
  EXPECT_EQ(two.last_error, "boom");

  // Both switches are set to the opposite of their defaults, so a reinstall that reset them would
  // show.
  ASSERT_TRUE(McpInstalledServer::set_enabled(pool(), "fs", false));
  ASSERT_TRUE(McpInstalledServer::set_has_credential(pool(), "fs", true));
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  auto again = McpInstalledServer::insert(pool(), "fs", "Renamed", R"({"command":"uvx","args":[]})");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->display_name, "Renamed");
  EXPECT_EQ(again->config_json, R"({"command":"uvx","args":[]})");
  EXPECT_FALSE(again->enabled);
  EXPECT_TRUE(again->has_credential);
  EXPECT_EQ(again->total_calls, 2);
  EXPECT_EQ(again->quality_score, 0.5);
  EXPECT_GT(again->installed_at, installed->installed_at);

  // An update or delete that matches no row counts as success.
  for (const char* absent : {"nope"}) {
    EXPECT_TRUE(McpInstalledServer::record_quality(pool(), absent, true, 1, std::nullopt));
    EXPECT_TRUE(McpInstalledServer::set_enabled(pool(), absent, true));
    EXPECT_TRUE(McpInstalledServer::delete_(pool(), absent));
  }
  // No sleep is needed: should both installs share a millisecond, the higher rowid of the new row
  // still puts it first.
  ASSERT_TRUE(McpInstalledServer::insert(pool(), "later", "Later", "{}"));
  EXPECT_EQ(McpInstalledServer::find_all(pool())->front().server_id, "later");
  ASSERT_TRUE(McpInstalledServer::delete_(pool(), "fs"));
  EXPECT_EQ(*McpInstalledServer::find_by_id(pool(), "fs"), std::nullopt);
}

// Reading a key before it is set gives an empty optional, not an error. The final count shows that
// the second set replaced the row instead of adding one.
TEST_F(McpServerTest, SettingsAreOverwritten) {
  EXPECT_EQ(*McpSettings::get(pool(), "mcp_registry_etag"), std::nullopt);
  ASSERT_TRUE(McpSettings::set(pool(), "mcp_registry_etag", "\"v1\""));
  ASSERT_TRUE(McpSettings::set(pool(), "mcp_registry_etag", "\"v2\""));
  EXPECT_EQ(*McpSettings::get(pool(), "mcp_registry_etag"), "\"v2\"");
  EXPECT_EQ(*fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM mcp_settings"), 1);
}

}  // namespace
}  // namespace zq::db::models

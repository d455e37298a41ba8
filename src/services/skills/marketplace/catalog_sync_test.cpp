#include <gtest/gtest.h>

#include <mutex>

#include "db/query.h"
#include "services/skills/marketplace/marketplace_service.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/migrated_db.h"

namespace zq::services::marketplace {
namespace {

using db::models::MarketplaceCatalogEntry;
using db::models::MarketplaceSearchParams;
using db::models::MarketplaceSettings;

constexpr std::string_view kMinimalEntry =
    R"({"package_id":"a","name":"A","version":"1.0.0","download_url":"https://d/a"})";

std::string catalog_sync_test_body(std::string_view entries) { return R"({"skills":[)" + std::string(entries) + "]}"; }

TEST(CatalogFormat, EntriesAreReadStrictly) {
  const struct {
    std::string body;
    std::string error;  // empty: read
  } cases[] = {
      {R"({"skills":[],"other":1})", ""},
      {"{}", "json error: missing field `skills`"},
      {catalog_sync_test_body(R"({"package_id":"a","name":"A","download_url":"d"})"),
       "json error: skills[0]: missing field `version`"},
      {catalog_sync_test_body(R"({"package_id":"a","name":"A","version":"1","download_url":"d","name":"B"})"),
       "json error: skills[0]: duplicate field `name`"},
      {catalog_sync_test_body(R"({"package_id":"a","name":"A","version":"1","download_url":"d","star_count":"9"})"),
       "json error: skills[0].star_count: "},
      {catalog_sync_test_body(R"({"package_id":"a","name":"A","version":"1","download_url":"d","tags":null})"),
       "json error: skills[0].tags: "},
      {catalog_sync_test_body(kMinimalEntry) + " x", "json error: "},
      {catalog_sync_test_body(kMinimalEntry) + " \n", ""},
  };
  for (const auto& c : cases) {
    auto rows = read_catalog(c.body);
    if (c.error.empty()) {
      EXPECT_TRUE(rows) << c.body << ": " << rows.error().to_string();
    } else {
      ASSERT_FALSE(rows) << c.body;
      EXPECT_EQ(rows.error().kind, MarketplaceError::Kind::Json);
      EXPECT_TRUE(rows.error().to_string().starts_with(c.error)) << rows.error().to_string();
    }
  }

  auto minimal = read_catalog(catalog_sync_test_body(kMinimalEntry));
  const MarketplaceCatalogEntry& m = minimal->front();
  EXPECT_EQ(m.description, "");
  EXPECT_EQ(m.author, "");
  EXPECT_EQ(m.repository_url, "");
  EXPECT_EQ(m.category, std::nullopt);
  EXPECT_EQ(m.icon_url, std::nullopt);
  EXPECT_EQ(m.demo_video_url, std::nullopt);
  EXPECT_EQ(m.tags, "[]");
  EXPECT_EQ(m.screenshots, "[]");
  EXPECT_EQ(m.media_urls, "[]");
  EXPECT_EQ(m.star_count, 0);
  EXPECT_EQ(m.download_count, 0);
  EXPECT_EQ(m.open_source, 0);
  EXPECT_EQ(m.i18n, "{}");

  auto full = read_catalog(catalog_sync_test_body(
      R"({"package_id":"b","name":"B","version":"2","download_url":"d","tags":["x", "y"],"open_source":true,)"
      R"("category":null,"i18n":{ "zh-Hans" : {"name":"乙"}, "ja" : {} }},)"
      R"({"package_id":"c","name":"C","version":"1","download_url":"d","i18n":null})"));
  ASSERT_TRUE(full) << full.error().to_string();
  EXPECT_EQ((*full)[0].tags, R"(["x","y"])");
  EXPECT_EQ((*full)[0].open_source, 1);
  EXPECT_EQ((*full)[0].i18n, R"({"zh-Hans":{"name":"乙"},"ja":{}})") << "member order kept";
  EXPECT_EQ((*full)[1].i18n, "{}");
}

// The three built-in addresses are paths of one loopback server, whose
// answers per path a test sets (404 for anything not set).
class CatalogSyncTest : public test::MigratedDbTest {
 protected:
  void answer(const std::string& path, test::FakeResponse r) {
    std::lock_guard lock(mu_);
    replies_[path] = std::move(r);
  }
  MarketplaceOptions options() const {
    MarketplaceOptions o;
    o.catalog = CatalogAddresses(server_.base_url() + "/mirror", server_.base_url() + "/primary",
                                 server_.base_url() + "/secondary");
    o.probe_limit = std::chrono::seconds(2);
    o.catalog_limit = std::chrono::seconds(5);
    o.allow_loopback_http = true;
    return o;
  }
  std::expected<db::models::MarketplaceSyncResult, MarketplaceError> sync(std::optional<std::string> url = {}) {
    return MarketplaceService::sync_catalog(pool(), url, options());
  }
  std::optional<std::string> setting(std::string_view key) { return *MarketplaceSettings::get(pool(), key); }
  std::int64_t rows() { return *db::fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM marketplace_catalog"); }
  // "METHOD path" of every request, in order.
  std::vector<std::string> seen() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  std::mutex mu_;
  std::map<std::string, test::FakeResponse> replies_;  // guarded by mu_
  test::FakeHttpServer server_{[this](const test::FakeRequest& r) {
    std::lock_guard lock(mu_);
    auto found = replies_.find(r.target);
    return found == replies_.end() ? test::FakeResponse{404} : found->second;
  }};
};

TEST_F(CatalogSyncTest, TheProbesTakeTheFirstAddressThatAnswers) {
  const std::string body = catalog_sync_test_body(kMinimalEntry);
  answer("/primary", test::FakeResponse{200, body});
  answer("/secondary", test::FakeResponse{200, body});
  ASSERT_TRUE(sync());
  EXPECT_EQ(seen(), (std::vector<std::string>{"HEAD /mirror", "HEAD /primary", "GET /primary"}));
  EXPECT_EQ(setting("catalog_url"), std::nullopt) << "no address was given";

  CatalogSyncTest::answer("/primary", test::FakeResponse{500});
  const auto before = seen().size();
  ASSERT_TRUE(sync());
  const auto after = seen();
  EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<long>(before), after.end()),
            (std::vector<std::string>{"HEAD /mirror", "HEAD /primary", "GET /secondary"}))
      << "both probes failed: the secondary index is fetched unprobed";
}

TEST_F(CatalogSyncTest, AnEmptyAddressProbesAndIsStoredAsTheAddressUsed) {
  answer("/mirror", test::FakeResponse{200, catalog_sync_test_body(kMinimalEntry)});
  ASSERT_TRUE(sync(""));
  EXPECT_EQ(setting("catalog_url"), server_.base_url() + "/mirror");
  const auto before = seen().size();
  ASSERT_TRUE(sync());
  EXPECT_EQ(seen().size(), before + 1) << "the stored address is fetched without probing";
  EXPECT_EQ(seen().back(), "GET /mirror");
}

TEST_F(CatalogSyncTest, TheEntityTagIsStoredSentBackAndA304WritesNothing) {
  answer("/c", test::FakeResponse{200, catalog_sync_test_body(kMinimalEntry), "application/json", {}, {{"ETag", "\"v1\""}}});
  auto first = sync(server_.base_url() + "/c");
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(first->synced_count, 1);
  EXPECT_EQ(first->new_etag, "\"v1\"");
  EXPECT_TRUE(first->was_modified);
  EXPECT_EQ(setting("catalog_etag"), "\"v1\"");
  EXPECT_EQ(setting("catalog_url"), server_.base_url() + "/c");

  answer("/c", test::FakeResponse{304});
  ASSERT_TRUE(db::execute(pool(), "UPDATE marketplace_catalog SET name = 'kept'"));
  auto second = sync();
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_EQ(server_.requests().back().header("If-None-Match"), "\"v1\"");
  EXPECT_EQ(second->synced_count, 0);
  EXPECT_EQ(second->new_etag, "\"v1\"");
  EXPECT_FALSE(second->was_modified);
  EXPECT_EQ(*db::fetch_one<std::string>(pool(), "SELECT name FROM marketplace_catalog"), "kept");

  // A tag with a byte above 0x7E is no tag: the stored one stays.
  answer("/c", test::FakeResponse{200, catalog_sync_test_body(kMinimalEntry), "application/json", {},
                                  {{"ETag", "\"v\xc3\xa9\""}}});
  auto third = sync();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->new_etag, std::nullopt);
  EXPECT_EQ(setting("catalog_etag"), "\"v1\"");
}

TEST_F(CatalogSyncTest, FailedFetchesAndBrokenCatalogsWriteNothing) {
  auto missing = sync(server_.base_url() + "/nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "download failed: catalog fetch returned HTTP 404 Not Found");
  EXPECT_EQ(setting("catalog_url"), std::nullopt);

  answer("/c", test::FakeResponse{200, catalog_sync_test_body(std::string(kMinimalEntry) +
                                                              R"(,{"package_id":"b","name":"B","download_url":"d"})"),
                                  "application/json", {}, {{"ETag", "\"v2\""}}});
  auto broken = sync(server_.base_url() + "/c");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, MarketplaceError::Kind::Json);
  EXPECT_EQ(rows(), 0) << "one entry without a version: not even the valid one is written";
  EXPECT_EQ(setting("catalog_etag"), std::nullopt);

  auto unreachable = sync("http://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port()) + "/c");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind, MarketplaceError::Kind::Http);
}

TEST_F(CatalogSyncTest, OnlyHttpsAddressesAreFetchedOrStoredAndABodyIsBounded) {
  answer("/c", test::FakeResponse{200, catalog_sync_test_body(kMinimalEntry)});
  MarketplaceOptions strict = options();
  strict.allow_loopback_http = false;
  const std::string plain = server_.base_url() + "/c";
  auto refused = MarketplaceService::sync_catalog(pool(), plain, strict);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "catalog address must use https") << refused.error().to_string();
  ASSERT_TRUE(MarketplaceSettings::set(pool(), "catalog_url", plain));
  EXPECT_FALSE(MarketplaceService::sync_catalog(pool(), std::nullopt, strict)) << "nor a stored one";
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(rows(), 0);

  MarketplaceOptions small = options();
  small.catalog_max_bytes = 64;
  auto large = MarketplaceService::sync_catalog(pool(), plain, small);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().to_string(), "http error: response body larger than 64 bytes")
      << large.error().to_string();
  EXPECT_EQ(rows(), 0);
}

TEST_F(CatalogSyncTest, EntriesAreWrittenInOrderAndOldRowsStay) {
  answer("/c", test::FakeResponse{200, catalog_sync_test_body(
                                           R"({"package_id":"a","name":"First","version":"1","download_url":"d"},)"
                                           R"({"package_id":"old","name":"Old","version":"1","download_url":"d"},)"
                                           R"({"package_id":"a","name":"Second","version":"2","download_url":"d"})")});
  auto first = sync(server_.base_url() + "/c");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->synced_count, 3) << "one id twice counts twice";
  EXPECT_EQ((*MarketplaceCatalogEntry::find_by_id(pool(), "a"))->name, "Second");

  answer("/c", test::FakeResponse{200, R"({"skills":[]})", "application/json", {}, {{"ETag", "e"}}});
  auto empty = sync();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->synced_count, 0);
  EXPECT_TRUE(empty->was_modified);
  EXPECT_EQ(setting("catalog_etag"), "e");
  EXPECT_EQ(rows(), 2) << "packages that left the catalog stay";
}

class CatalogSearchTest : public test::MigratedDbTest {
 protected:
  void add(const std::string& id, const std::string& name, std::int64_t stars, std::optional<std::string> category,
           const std::string& description = "") {
    MarketplaceCatalogEntry e;
    e.package_id = id;
    e.name = name;
    e.version = "1";
    e.description = description;
    e.star_count = stars;
    e.category = std::move(category);
    ASSERT_TRUE(MarketplaceCatalogEntry::upsert(pool(), e));
  }
  std::vector<std::string> ids(MarketplaceSearchParams params) {
    auto found = MarketplaceService::search_catalog(pool(), params);
    EXPECT_TRUE(found) << found.error().to_string();
    std::vector<std::string> out;
    for (const auto& e : *found) out.push_back(e.package_id);
    return out;
  }
};

TEST_F(CatalogSearchTest, TextQueriesSearchTheIndexAndBlanksListByStars) {
  add("git-hooks", "Git hooks", 5, "dev", "Runs hooks on commit");
  add("ab-tool", "ab", 9, "misc");
  add("notes", "Notes", 20, "docs", "Git notes");
  using V = std::vector<std::string>;
  const struct {
    MarketplaceSearchParams params;
    V expected;
  } cases[] = {
      {{"  \t", std::nullopt, std::nullopt, std::nullopt}, V{"notes", "ab-tool", "git-hooks"}},
      {{std::nullopt, "dev", std::nullopt, std::nullopt}, V{"git-hooks"}},
      {{std::nullopt, "", std::nullopt, std::nullopt}, V{}},
      {{std::nullopt, std::nullopt, 1, 1}, V{"ab-tool"}},
      {{std::nullopt, std::nullopt, -1, -5}, V{"notes", "ab-tool", "git-hooks"}},
      {{"a\"b", std::nullopt, std::nullopt, std::nullopt}, V{"ab-tool"}},
      {{"git  \"hooks\"", std::nullopt, std::nullopt, std::nullopt}, V{"git-hooks"}},
      {{"git", "docs", std::nullopt, std::nullopt}, V{"git-hooks", "notes"}},
      {{"NOT OR", std::nullopt, std::nullopt, std::nullopt}, V{}},
  };
  for (const auto& c : cases) {
    auto got = ids(c.params);
    if (c.params.query && c.params.query->starts_with("git") && c.params.category) std::ranges::sort(got);
    EXPECT_EQ(got, c.expected) << c.params.query.value_or("<none>") << " / " << c.params.category.value_or("<none>");
  }
}

TEST_F(CatalogSearchTest, ARenamedPackageIsFoundByItsNewNameOnly) {
  add("p", "Oldname", 1, std::nullopt);
  add("p", "Newname", 1, std::nullopt);
  EXPECT_EQ(ids({"oldname", {}, {}, {}}), std::vector<std::string>{});
  EXPECT_EQ(ids({"newname", {}, {}, {}}), std::vector<std::string>{"p"});
}

}  // namespace
}  // namespace zq::services::marketplace

/*
 * Covers the relevance score, the reading of npm replies, the merged search and the refused
 * install. The first two call plain functions on values built by the helpers below; the merged
 * search runs a RegistryManager over a real NpmRegistry pointed at a fake server, and block_on
 * waits for the coroutine. In the fixture, a reply set with answer_search serves the searches that
 * follow it, and tests then look at the results, the recorded request targets or the captured log.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/skills/marketplace/npm_registry.h"
#include "services/skills/marketplace/registry_manager.h"
#include "tests/support/fake_npm_registry.h"
#include "tests/support/log_capture.h"
#include "utils/async/runtime.h"

namespace zq::services::marketplace {
namespace {

using J = nlohmann::json;

// One npm search object; a null `detail` leaves the score out.
J npm_object(const std::string& name, const std::string& description, std::optional<J> detail = {}) {
  J o = {{"package", {{"name", name}, {"description", description}, {"version", "1.0.0"}}}};
  // The final value is there to be ignored: the reader has no member for it and takes its ratings
  // from the detail.
  if (detail) o["score"] = {{"final", 0.5}, {"detail", *detail}};
  return o;
}

J npm_detail(double popularity, double quality, double maintenance) {
  return {{"popularity", popularity}, {"quality", quality}, {"maintenance", maintenance}};
}

// The defaults match what a reply without rating detail yields: popularity 0, quality and
// maintenance absent.
ExternalSearchResult npm_result(const std::string& name, const std::string& description,
                                std::optional<double> popularity = 0.0, std::optional<double> quality = {},
                                std::optional<double> maintenance = {}) {
  ExternalSearchResult r;
  r.entry.name = name;
  r.entry.description = description;
  r.popularity = popularity;
  r.quality = quality;
  r.maintenance = maintenance;
  return r;
}

// The ratings weigh 0.2, 0.15 and 0.1, an absent quality or maintenance counting as 0.5, which
// gives the recurring 0.075 + 0.05. Matched query words share 0.25, so "chat tool" finding just
// "chat" earns 0.125. Another 0.1 needs the whole name, without scope and ignoring case, to equal
// the query, which "chatbot" does not do for "chat bot". Two of the scopes used here earn 0.2, and
// the total is held between 0 and 1.
TEST(RelevanceScore, ThePartsAddUpInTheirOrder) {
  const struct {
    ExternalSearchResult result;
    std::string query;
    double score;
  } cases[] = {
      // No rating detail: C + M + 0.075 + 0.05 + S.
      {npm_result("widget", ""), "widget", 0.25 + 0.1 + 0.075 + 0.05},
      {npm_result("@scope/widget", ""), "Widget", 0.25 + 0.1 + 0.075 + 0.05},
      {npm_result("@googleapis-extra/tool", ""), "nothing", 0.075 + 0.05 + 0.2},
      {npm_result("@zelqo-mcp/fs", ""), "fs", 0.25 + 0.1 + 0.075 + 0.05 + 0.2},
      {npm_result("chatbot", ""), "chat bot", 0.25 + 0.075 + 0.05},
      {npm_result("chat", "a helper"), "chat tool", 0.125 + 0.075 + 0.05},
      {npm_result("ÉCLAIR", "Überall"), "éclair ü", 0.25 + 0.075 + 0.05},
      {npm_result("x", ""), " \t\u3000 ", 0.075 + 0.05},
      {npm_result("x", "", 0.5, 1.0, 0.5), "y", 0.1 + 0.15 + 0.05},
      {npm_result("x", "", std::nullopt), "y", 0.075 + 0.05},
      {npm_result("x", "", 5.0, 5.0, 5.0), "x", 1.0},
      {npm_result("x", "", -5.0, 0.0, 0.0), "y", 0.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(compute_relevance_score(c.result, c.query), c.score) << c.result.entry.name << " / " << c.query;
  // The sum is taken in one fixed order; a different order can differ in the last bit.
  const auto r = npm_result("ab", "", 0.3, 0.7, 0.9);
  // Exact equality on purpose, where the loop above tolerates a few units in the last place;
  // regrouping the terms may break it.
  EXPECT_EQ(compute_relevance_score(r, "ab"), (((((0.25 + 0.1) + 0.2 * 0.3) + 0.15 * 0.7) + 0.1 * 0.9) + 0.0));
}

TEST(NpmSearchReply, ObjectsMapToCatalogShapedResults) {
  // The first object fills nearly every member but has a null description; the second has the bare
  // minimum and a score without detail.
  auto read = NpmRegistry::read_search_reply(
      J{{"objects",
         {{{"package",
            {{"name", "@s/pkg"}, {"version", "2.0.0"}, {"keywords", {"a", "b"}}, {"author", {{"name", "Ann"}}},
             {"links", {{"npm", "https://npm/p"}, {"repository", "https://repo/p"}}}, {"description", nullptr}}},
           {"score", {{"detail", npm_detail(0.12345, 0.5, 1)}}}},
          {{"package", {{"name", "bare"}, {"version", "1"}}}, {"score", {{"final", 1}}}}}}}
          .dump());
  ASSERT_TRUE(read) << read.error().to_string();
  const auto& full = (*read)[0];
  EXPECT_EQ(full.entry.package_id, "npm:@s/pkg");
  EXPECT_EQ(full.entry.description, "");
  EXPECT_EQ(full.entry.author, "Ann");
  EXPECT_EQ(full.entry.category, "npm");
  EXPECT_EQ(full.entry.tags, R"(["a","b"])");
  EXPECT_EQ(full.entry.download_url, "https://npm/p");
  EXPECT_EQ(full.entry.repository_url, "https://repo/p");
  // 0.12345 times 10000 is 1234.5, cut to 1234 rather than rounded.
  EXPECT_EQ(full.entry.star_count, 1234);
  EXPECT_EQ(full.entry.open_source, 1);
  // The mapping never sets this member, so the value is the catalog entry's own default.
  EXPECT_EQ(full.entry.i18n, "{}");
  EXPECT_EQ(full.quality, 0.5);
  EXPECT_EQ(full.maintenance, 1.0);
  const auto& bare = (*read)[1];
  EXPECT_EQ(bare.entry.tags, "[]");
  EXPECT_EQ(bare.entry.author, "");
  EXPECT_EQ(bare.entry.star_count, 0);
  // Without detail the popularity is a real 0, while the two ratings below stay absent.
  EXPECT_EQ(bare.popularity, 0.0);
  EXPECT_EQ(bare.quality, std::nullopt);
  EXPECT_EQ(bare.maintenance, std::nullopt);

  // In turn: no objects member, no JSON at all, a package without its version, and null for
  // keywords, which may be missing but not null.
  for (const char* body : {"{}", "not json", R"({"objects":[{"package":{"name":"x"}}]})",
                           R"({"objects":[{"package":{"name":"x","version":"1","keywords":null}}]})"}) {
    auto refused = NpmRegistry::read_search_reply(body);
    ASSERT_FALSE(refused) << body;
    EXPECT_TRUE(refused.error().to_string().starts_with("http error: error decoding response body")) << body;
  }
}

// The merged search against the loopback registry's search endpoint.
class ExternalSearchTest : public ::testing::Test {
 protected:
  std::vector<ScoredExternalResult> search(const std::string& query, std::size_t limit) {
    // The manager is a local, so the coroutine has to finish before it goes; block_on in the same
    // scope sees to that.
    RegistryManager manager({std::make_shared<const NpmRegistry>(registry_.base_url())}, std::chrono::seconds(5));
    return utils::block_on(manager.search_external(query, limit));
  }
  std::vector<std::string> names(const std::vector<ScoredExternalResult>& found) {
    std::vector<std::string> out;
    for (const auto& f : found) out.push_back(f.result.entry.name);
    return out;
  }

  test::FakeNpmRegistry registry_;
};

TEST_F(ExternalSearchTest, ResultsAreScoredAndSortedStably) {
  // No name matches the query, so the ratings decide: "best" sums to 0.2 + 0.15 + 0.1 = 0.45,
  // "over" to 4.05, capped at 1, and both ties to 0.125.
  registry_.answer_search(test::FakeResponse{
      200, J{{"objects",
              {npm_object("tie-one", ""), npm_object("best", "", npm_detail(1, 1, 1)), npm_object("tie-two", ""),
               npm_object("over", "", npm_detail(9, 9, 9))}}}
               .dump()});
  const auto found = search("hello world", 3);
  EXPECT_EQ(registry_.requests().back().target, "/-/v1/search?text=hello+world&size=3");
  // The fake sends all four objects whatever size is asked for, so the cut to three happens on
  // this side, after sorting: "over" came last in the reply yet leads here.
  EXPECT_EQ(names(found), (std::vector<std::string>{"over", "best", "tie-one"}));
  EXPECT_EQ(found[0].score, 1.0) << "a sum above 1 is 1";
  EXPECT_EQ(names(search("hello world", 10)), (std::vector<std::string>{"over", "best", "tie-one", "tie-two"}))
      << "equal scores keep npm's order";
  EXPECT_TRUE(search("x", 0).empty());
  EXPECT_EQ(registry_.requests().back().target, "/-/v1/search?text=x&size=0") << "npm is still asked";
}

// A 503 is an empty success for the registry and logs nothing; a 200 whose body is no search reply
// is an error, which the manager turns into one warning and an empty list.
TEST_F(ExternalSearchTest, FailingRegistriesGiveNothingWithTheirWarning) {
  const struct {
    test::FakeResponse reply;
    int warnings;
  } cases[] = {
      {test::FakeResponse{503, "busy"}, 0},
      {test::FakeResponse{200, R"({"total":0})"}, 1},
      {test::FakeResponse{200, "<html>"}, 1},
  };
  for (const auto& c : cases) {
    registry_.answer_search(c.reply);
    // Made anew for each case, so the counts below cover one search alone.
    test::LogCapture log;
    EXPECT_TRUE(search("q", 5).empty()) << c.reply.body;
    EXPECT_EQ(log.count("external registry search failed: http error: error decoding response body"), c.warnings)
        << c.reply.body << "\n" << log.text();
    EXPECT_EQ(log.count("registry=npm"), c.warnings);
  }
}

TEST(ExternalSearch, ARegistryPastTheLimitIsGivenUp) {
  // The body is a valid empty reply, so only the 1500 ms delay against the manager's 200 ms limit
  // can bring about the warning.
  test::FakeHttpServer slow([](const test::FakeRequest&) {
    return test::FakeResponse{200, R"({"objects":[]})", "application/json", std::chrono::milliseconds(1500)};
  });
  RegistryManager manager({std::make_shared<const NpmRegistry>(slow.base_url())}, std::chrono::milliseconds(200));
  test::LogCapture log;
  EXPECT_TRUE(utils::block_on(manager.search_external("q", 5)).empty());
  EXPECT_EQ(log.count("external registry search timed out"), 1) << log.text();
}

TEST(NpmRegistryInstall, IsAlwaysRefused) {
  // No server is started for this address, as install answers without a request.
  auto refused = utils::block_on(NpmRegistry("http://127.0.0.1:1").install("x"));
  ASSERT_FALSE(refused);
  // The text starts with the message itself because the kind is Other, which adds no prefix.
  EXPECT_TRUE(refused.error().to_string().starts_with("npm packages should be installed via create_skill."));
}

}  // namespace
}  // namespace zq::services::marketplace

/*
 * Tests the search route against real git repositories registered through the API. One test fixes
 * the order and wording of the refusals, the other the merging, ranking and limit of the hits. Hit
 * paths begin with the repository's folder name, which is how the tests tell the two repositories
 * apart.
 */
#include "server/routes/search.h"

#include <gtest/gtest.h>

#include "server/routes/local_routes_fixture.h"
#include "tests/support/git_repo.h"
#include "utils/values/uuid.h"

namespace zq::server::routes::search {
namespace {

using Json = nlohmann::json;

class SearchRoute : public testing::LocalRoutesTest {
 protected:
  // Registers the repository and returns the id the search needs; data() unwraps the reply.
  std::string add(const test::GitRepo& r) {
    return data(send("POST", "/api/repos", {{"path", r.path().string()}}))["id"].get<std::string>();
  }
};

// The id is random and belongs to no repository, since these checks come before any lookup.
TEST_F(SearchRoute, RepoIdsAreCheckedBeforeTheQuery) {
  const auto id = utils::Uuid::new_v4().to_string();
  struct Case {
    std::string query;
    unsigned status;
    std::string message;
  };
  // The first row decodes to blanks and commas only, so it counts as no ids at all. The last has a
  // valid id but a blank q, and is refused with status 200.
  for (const auto& c : std::vector<Case>{
           {"q=x&repo_ids=%20,%20,", 400, "repo_ids parameter is required"},
           {"q=x&repo_ids=" + id + ",nope", 400, "Invalid repo_id format"},
           {"q=%20&repo_ids=" + id, 200, "Query parameter 'q' is required and cannot be empty"},
       }) {
    auto r = get("/api/search?" + c.query);
    EXPECT_EQ(r.status, c.status) << c.query;
    EXPECT_EQ(refusal(r), c.message) << c.query;
  }
  EXPECT_EQ(get("/api/search?q=x").status, 400u);
  EXPECT_EQ(get("/api/search?repo_ids=" + id).status, 400u);
  EXPECT_EQ(get("/api/search?q=x&repo_ids=" + id + "&mode=other").status, 400u);
  // An unknown id is no error: the search runs over no repository and finds nothing. The stray
  // comma and blanks are skipped.
  EXPECT_EQ(data(get("/api/search?q=x&repo_ids=,%20" + id + "%20")), Json::array());
}

TEST_F(SearchRoute, MergesReposRanksAndKeepsTen) {
  // Seven files match by name in api and seven by their folder in web, so 14 candidates compete
  // for ten places.
  test::GitRepo api(home_.path() / "api");
  test::GitRepo web(home_.path() / "web");
  for (int i = 0; i < 7; ++i) {
    api.write("notes" + std::to_string(i) + ".md", "x");
    web.write("notes/n" + std::to_string(i) + ".txt", "x");
  }
  api.write("README.md", "x");
  web.write("README.md", "x");
  api.commit_all("one");
  web.commit_all("one");
  const auto ids = add(api) + "," + add(web);

  auto readme = data(get("/api/search?q=readme&repo_ids=" + ids));
  std::set<std::string> paths;
  for (const auto& h : readme) paths.insert(h["path"].get<std::string>());
  EXPECT_EQ(paths, (std::set<std::string>{"api/README.md", "web/README.md"}));

  auto notes = data(get("/api/search?q=notes&repo_ids=" + ids));
  ASSERT_EQ(notes.size(), 10u);
  const std::vector<std::string> order{"FileName", "DirectoryName", "FullPath"};
  // Turns the match type into its position in `order`; a type not listed would rank last, as 3.
  auto rank = [&](const Json& h) { return std::find(order.begin(), order.end(), h["match_type"]) - order.begin(); };
  for (std::size_t i = 1; i < notes.size(); ++i) {
    ASSERT_LE(rank(notes[i - 1]), rank(notes[i])) << notes.dump();
    // Scores are compared only between neighbours of the same match type, where they must not
    // rise.
    if (rank(notes[i - 1]) == rank(notes[i])) {
      EXPECT_GE(notes[i - 1]["score"], notes[i]["score"]);
    }
  }
  // File name matches lead, and only api has files whose own name contains "notes".
  EXPECT_TRUE(notes[0]["path"].get<std::string>().starts_with("api/notes")) << notes.dump();

  // A repeated id searches that repository once per occurrence.
  auto twice = data(get("/api/search?q=readme&repo_ids=" + add(api) + "," + add(api)));
  EXPECT_EQ(twice.size(), 2u);
}

}  // namespace
}  // namespace zq::server::routes::search

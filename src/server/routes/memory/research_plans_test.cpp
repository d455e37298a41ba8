// Research plans over loopback, on a real database and real files in a
// temporary directory registered as a repository.
#include "server/routes/memory/memory_routes_fixture.h"

#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;

// Gives each test two sibling directories under one temporary root, of which only repo_ is
// registered; outside_ stands for everything the routes must not read. The helpers send repo_ as
// workspace_dir, so relative related files are looked up there.
class ResearchPlanRoutes : public MemoryRoutesTest {
 protected:
  void SetUp() override {
    // Resolved first, because the temporary root may itself be reached through a link. The
    // registered path is then already the canonical one.
    repo_ = fs::canonical(dir_.path()) / "repo";
    fs::create_directories(repo_);
    outside_ = fs::canonical(dir_.path()) / "outside";
    fs::create_directories(outside_);
    sql("INSERT INTO repos (id, path, name, display_name) VALUES (?, ?, 'r', 'r')", utils::Uuid::new_v4(),
        repo_.string());
  }
  // The temporary stream truncates the file and closes at the end of the statement, so the new
  // bytes are on disk before the next request is sent.
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  // Posts a complete body in which extra replaces whole keys, so a test names only what matters to
  // it: {"summary", "alpha topic"} leaves title, file_path and related_files as they are.
  Json create(const std::vector<std::string>& files, Json extra = Json::object()) {
    Json body{{"title", "plan"}, {"summary", "summary words"}, {"file_path", (repo_ / "plan.md").string()},
              {"related_files", files}, {"workspace_dir", repo_.string()}};
    body.update(extra);
    return data(call("POST", "/api/memory/research-plans", body));
  }
  Json staleness(const std::string& id) {
    return data(call("GET", "/api/memory/research-plans/" + id + "/staleness?workspace_dir=" + repo_.string()));
  }
  Json search(Json body) {
    body["workspace_dir"] = repo_.string();
    return data(call("POST", "/api/memory/research-plans/search", std::move(body)));
  }

  test::TempDir dir_;
  fs::path repo_, outside_;
};

TEST_F(ResearchPlanRoutes, APlanIsStoredWithTheHashesOfTheFilesItCouldRead) {
  write(repo_ / "a.rs", "a");
  // The link is made while its target does not exist yet, which is allowed. The next line writes
  // the target, so the link resolves by the time the plan is created.
  fs::create_symlink(outside_ / "secret", repo_ / "link.rs");
  write(outside_ / "secret", "s");
  // Of these four only a.rs gets a hash. One file is missing, one is a link leading out and one is
  // an absolute path outside, yet all four stay in related_files.
  auto plan = create({"a.rs", "missing.rs", "link.rs", (outside_ / "secret").string()},
                     {{"project_id", "not-a-uuid"}, {"embedding", "[1,0]"}});
  EXPECT_EQ(plan["category"], "research");
  EXPECT_EQ(plan["memory_type"], "R");
  EXPECT_EQ(plan["scope"], "project");
  EXPECT_EQ(plan["source"], "ai_extracted");
  EXPECT_EQ(plan["importance"], 0.8);
  // An unparsable project id is stored as null; the request is not refused for it.
  EXPECT_EQ(plan["project_id"], nullptr);
  EXPECT_EQ(plan["embedding"], "[1,0]");
  // SHA-256 of the single byte "a"; write adds no newline that would change it.
  const std::string sha_a = "sha256:ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";
  // Compared as text and not as parsed JSON, so the order of the keys is checked as well.
  EXPECT_EQ(plan["metadata"].get<std::string>(),
            R"({"file_path":")" + (repo_ / "plan.md").string() +
                R"(","related_files":["a.rs","missing.rs","link.rs",")" + (outside_ / "secret").string() +
                R"("],"file_hashes":{"a.rs":")" + sha_a + R"("},"status":"active","superseded_by":null})");
  auto empty = create({});
  EXPECT_EQ(Json::parse(empty["metadata"].get<std::string>())["file_hashes"], Json::object());
  // With no related files there is nothing to divide by, and the ratio is 0.0 with status "fresh".
  EXPECT_EQ(staleness(empty["id"]), Json({{"stale_ratio", 0.0}, {"status", "fresh"}, {"stale_files", Json::array()},
                                          {"fresh_files", Json::array()}, {"missing_files", Json::array()},
                                          {"id", empty["id"]}}));
}

TEST_F(ResearchPlanRoutes, StalenessCountsChangedAndMissingFiles) {
  write(repo_ / "a.rs", "a");
  write(repo_ / "b.rs", "b");
  const std::string id = create({"a.rs", "b.rs"})["id"];
  fs::remove(repo_ / "a.rs");
  write(repo_ / "b.rs", "changed");
  auto report = staleness(id);
  EXPECT_EQ(report["stale_files"], Json({"b.rs"}));
  EXPECT_EQ(report["fresh_files"], Json::array());
  EXPECT_EQ(report["missing_files"], Json({"a.rs"}));
  // Missing files count like changed ones: one changed and one missing out of two gives 2 / 2 =
  // 1.0.
  EXPECT_EQ(report["stale_ratio"], 1.0);
  EXPECT_EQ(report["status"], "stale");

  // A related file replaced by a link that leads out of the repository is missing, not read.
  write(repo_ / "b.rs", "b");
  // The outside copy holds the very bytes b.rs was hashed with. Following the link would therefore
  // report it fresh, and only a refusal to read it gives "missing".
  write(outside_ / "b.rs", "b");
  fs::remove(repo_ / "b.rs");
  fs::create_symlink(outside_ / "b.rs", repo_ / "b.rs");
  EXPECT_EQ(staleness(id)["missing_files"], Json({"a.rs", "b.rs"}));

  // Ten files make each changed file worth 0.1 of the ratio.
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) {
    ten.push_back("f" + std::to_string(i));
    write(repo_ / ten.back(), "x");
  }
  const std::string many = create(ten)["id"];
  struct Case {
    int changed;
    double ratio;
    std::string status;
  } cases[] = {{0, 0.0, "fresh"}, {1, 0.1, "moderate"}, {3, 0.3, "stale"}};
  for (const auto& c : cases) {
    // Every round rewrites all ten files, so no case depends on what the one before it left
    // behind.
    for (int i = 0; i < 10; ++i) write(repo_ / ten[i], i < c.changed ? "y" : "x");
    auto r = staleness(many);
    EXPECT_NEAR(r["stale_ratio"].get<double>(), c.ratio, 1e-12);
    EXPECT_EQ(r["status"], c.status) << c.changed;
  }
  auto no_dir = call("GET", "/api/memory/research-plans/" + many + "/staleness");
  EXPECT_EQ(no_dir.status, 400u);
  EXPECT_EQ(json(no_dir)["message"], "workspace_dir is required");
  auto unknown = call("GET", "/api/memory/research-plans/nope/staleness?workspace_dir=/tmp");
  EXPECT_EQ(json(unknown)["message"], "Research plan not found: nope");
}

TEST_F(ResearchPlanRoutes, SearchRanksFreshReusablePlans) {
  write(repo_ / "a.rs", "a");
  write(repo_ / "b.rs", "b");
  create({}, {{"summary", "alpha topic"}});
  create({}, {{"summary", "alpha again"}});
  const std::string half = create({"a.rs", "b.rs"}, {{"summary", "alpha half"}})["id"];
  // Matches "alpha" too but is not of category research, so the search below must return three
  // hits and not four.
  sql("INSERT INTO memory_entries (id, text, embedding, category, scope, memory_type) VALUES"
      " ('note', 'alpha note', '[]', 'other', 'project', 'F')");
  // Changed after the plan was stored, so one of its two hashes no longer matches and its
  // staleness is 0.5.
  write(repo_ / "b.rs", "changed");

  // The text hits have similarity 0.75, under the 0.9 asked for, and still come back:
  // min_similarity does not filter full-text matches. The half-stale plan scores 0.75 * (1 - 0.5)
  // = 0.375 and sorts last.
  auto text = search({{"query", "alpha"}, {"min_similarity", 0.9}});
  ASSERT_EQ(text.size(), 3u);
  for (const auto& h : text) EXPECT_EQ(h["similarity"], 0.75);
  EXPECT_NEAR(text[2]["score"].get<double>(), 0.375, 1e-12);  // the half-stale plan
  EXPECT_EQ(text[2]["id"], half);
  EXPECT_EQ(text[2]["staleness"]["stale_files"], Json({"b.rs"}));
  EXPECT_EQ(text[0]["file_path"], (repo_ / "plan.md").string());
  // A limit of 0.0 drops the plan at 0.5 and keeps the two that have no related files.
  EXPECT_EQ(search({{"query", "alpha"}, {"max_staleness", 0.0}}).size(), 2u);
  EXPECT_TRUE(search({{"query", "alpha"}, {"limit", 0}}).empty());
  // Equal scores keep the full-text order.
  std::vector<std::string> order;
  for (const auto& h : search({{"query", "alpha"}, {"max_staleness", 0.0}})) order.push_back(h["id"]);
  // The entry listing serves as the reference order. It also finds the note and the half-stale
  // plan, so both are skipped before comparing.
  std::vector<std::string> fts;
  for (const auto& e : data(call("GET", "/api/memory/unified/entries?q=alpha&scope=project")))
    if (e["category"] == "research" && e["id"] != half) fts.push_back(e["id"]);
  EXPECT_EQ(order, fts);
  // A lone quote is searched for as text.
  EXPECT_TRUE(search({{"query", "\"open"}}).empty());
}

TEST_F(ResearchPlanRoutes, VectorSearchAddsGlobalPlansAfterTheProjectsOwn) {
  create({}, {{"embedding", "[1,0]"}, {"summary", "project plan"}});
  // Measured as a cosine against [1,0], these two vectors come to about 0.995 and 0.447, while the
  // project's own plan is an exact match.
  sql("INSERT INTO memory_entries (id, text, embedding, category, scope, memory_type, metadata) VALUES"
      " ('global-plan', 'g', '[1,0.1]', 'research', 'global', 'R', '{}'),"
      " ('weak', 'w', '[0.5,1]', 'research', 'global', 'R', '{}')");
  auto hits = search({{"query", "x"}, {"embedding", {1, 0}}, {"limit", 3}});
  ASSERT_EQ(hits.size(), 2u);  // weak is below min_similarity
  EXPECT_EQ(hits[0]["text"], "project plan");
  EXPECT_EQ(hits[1]["id"], "global-plan");
  // Metadata without a file_path yields an empty string, not an error.
  EXPECT_EQ(hits[1]["file_path"], "");
  // The limit covers project and global plans together, so 1 leaves no room for a global one.
  EXPECT_EQ(search({{"query", "x"}, {"embedding", {1, 0}}, {"limit", 1}}).size(), 1u);
}

TEST_F(ResearchPlanRoutes, TheContentRouteReadsOnlyRegisteredFiles) {
  write(repo_ / "plan.md", "# the plan");
  const std::string id = create({})["id"];
  auto content = data(call("GET", "/api/memory/research-plans/" + id + "/content"));
  EXPECT_EQ(content["content"], "# the plan");
  EXPECT_EQ(content["title"], "plan");
  // Here the metadata is a JSON object, whereas the create route returns it as text.
  EXPECT_EQ(content["metadata"]["status"], "active");

  write(outside_ / "plan.md", "secret");
  // Creating a plan with such a path succeeds; the location is judged when the content is read.
  const std::string out = create({}, {{"file_path", (outside_ / "plan.md").string()}})["id"];
  auto refused = call("GET", "/api/memory/research-plans/" + out + "/content");
  EXPECT_EQ(refused.status, 500u);
  const std::string message = json(refused)["message"];
  EXPECT_TRUE(message.starts_with("Failed to read research plan file: ")) << message;
  EXPECT_NE(message.find("outside every registered"), std::string::npos) << message;
  // Looks through the whole reply, so the file's text may not turn up in any field.
  EXPECT_EQ(refused.body.find("secret"), std::string::npos);

  // Metadata that is not JSON is answered like metadata without a path, with a 400 and not a
  // server error.
  sql("INSERT INTO memory_entries (id, text, embedding, metadata) VALUES ('bare', 't', '[]', 'not json')");
  auto bare = call("GET", "/api/memory/research-plans/bare/content");
  EXPECT_EQ(bare.status, 400u);
  EXPECT_EQ(json(bare)["message"], "No file_path in metadata");
}

}  // namespace
}  // namespace zq::server::routes::testing

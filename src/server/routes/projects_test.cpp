/*
 * Exercises the project routes over HTTP against the server of the fixture, with a home directory
 * that `~` in request paths stands for. `data` gives the payload of a successful answer and
 * `refusal` the message of a refused one. The tests tell apart three kinds of refusal: status 200
 * with a message for expected mistakes, 400 or 422 for input that cannot be accepted, and a bare
 * status with an empty body for missing projects. Many of them read the lists again afterwards to
 * show that a refused request left nothing behind.
 */
#include "server/routes/projects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "utils/values/uuid.h"

#include "server/routes/local_routes_fixture.h"
#include "services/app/analytics/analytics.h"
#include "services/app/config/shared_config.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/git_repo.h"
#include "tests/support/test_runtime.h"

namespace zq::server::routes::projects {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class ProjectRoutes : public testing::LocalRoutesTest {
 protected:
  // The GitRepo object is gone when this returns, but the folder stays on disk, and the tests link
  // it by its path or as `~/name`.
  std::string repo(const std::string& name) { return test::GitRepo(home_.path() / name).path().string(); }
  Json create(const Json& body) { return data(send("POST", "/api/projects", body)); }
  std::string project_with(const Json& repos) {
    return create({{"name", "p"}, {"repositories", repos}})["id"].get<std::string>();
  }
};

TEST_F(ProjectRoutes, CreateRefusalsAreSuccessFalseAndWriteNothing) {
  const auto a = repo("a");
  // Gives `~/file` something that exists but is no directory. The temporary stream is closed at
  // the end of the statement, before any request is sent.
  std::ofstream(home_.path() / "file") << "x";
  struct Case {
    Json repos;
    std::string message;
  };
  // The first row puts a valid repository ahead of a bad one, so a creation that stored entries as
  // it went would leave traces. The fourth names one folder in two ways, by its full path and as
  // `~/a`. In the last row both the name is repeated and the path is missing, and the missing path
  // is what gets reported.
  for (const auto& c : std::vector<Case>{
           {Json::array({{{"display_name", "a"}, {"git_repo_path", a}},
                         {{"display_name", "b"}, {"git_repo_path", home_.path().string()}}}),
            "The specified directory is not a git repository"},
           {Json::array({{{"display_name", "a"}, {"git_repo_path", "~/nope"}}}), "The specified path does not exist"},
           {Json::array({{{"display_name", "a"}, {"git_repo_path", "~/file"}}}),
            "The specified path is not a directory"},
           {Json::array({{{"display_name", "a"}, {"git_repo_path", a}}, {{"display_name", "b"}, {"git_repo_path", "~/a"}}}),
            "Duplicate repository path provided"},
           {Json::array({{{"display_name", "a"}, {"git_repo_path", a}}, {{"display_name", "a"}, {"git_repo_path", "~/x"}}}),
            "The specified path does not exist"},
       }) {
    auto r = send("POST", "/api/projects", {{"name", "p"}, {"repositories", c.repos}});
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(refusal(r), c.message) << c.repos.dump();
  }
  // One check after the loop covers all five rows, as a project left by any of them would show up
  // here.
  EXPECT_EQ(data(get("/api/projects")), Json::array());
}

TEST_F(ProjectRoutes, CreateReadsTheBodyStrictlyAndChecksTheType) {
  auto missing = send("POST", "/api/projects", {{"name", "p"}});
  EXPECT_EQ(missing.status, 422u);
  EXPECT_NE(missing.body.find("missing field `repositories`"), std::string::npos) << missing.body;

  // Type names are case-sensitive: `General` is refused although `general` is valid.
  auto odd = send("POST", "/api/projects", {{"name", "p"}, {"repositories", Json::array()}, {"project_type", "General"}});
  EXPECT_EQ(odd.status, 400u);
  EXPECT_EQ(refusal(odd), "Invalid project type \"General\": expected \"coding\" or \"general\"");

  // `/nope` does not exist, yet the creation succeeds, because the repositories in the body are
  // not checked for a general project. Its working directory comes from its name instead.
  auto general = create({{"name", "Notes"},
                         {"project_type", "general"},
                         {"repositories", Json::array({{{"display_name", "x"}, {"git_repo_path", "/nope"}}})}});
  EXPECT_EQ(general["project_type"], "general");
  EXPECT_EQ(general["default_agent_working_dir"], (home_.path() / "Documents/Notes").string());

  auto plain = create({{"name", "p"}, {"repositories", Json::array()}});
  EXPECT_EQ(plain["project_type"], "coding");
}

TEST_F(ProjectRoutes, UpdateKeepsWhatTheBodyLeavesOutAndHides) {
  const auto id = project_with(Json::array());
  // A null `name` counts the same as one left out, so the project is still called `p`.
  auto updated = data(send("PUT", "/api/projects/" + id, {{"hidden", true}, {"name", nullptr}}));
  EXPECT_EQ(updated["name"], "p");
  EXPECT_EQ(updated["hidden"], true);
  // Hiding takes the project out of the list only; reading it by id still works.
  EXPECT_EQ(data(get("/api/projects")), Json::array());
  EXPECT_EQ(data(get("/api/projects/" + id))["hidden"], true);

  auto bad_type = send("PUT", "/api/projects/" + id, {{"project_type", "other"}});
  EXPECT_EQ(bad_type.status, 400u);
  EXPECT_EQ(data(get("/api/projects/" + id))["project_type"], "coding");

  // Deleted between the loader and the update.
  sql("CREATE TRIGGER vanish BEFORE UPDATE ON projects BEGIN SELECT RAISE(IGNORE); END");
  // The trigger makes SQLite skip the row without raising an error, so the loader still finds the
  // project but the update changes nothing. To the handler this looks just like a project deleted
  // in between, which it must answer with a 404 and not a 500.
  auto raced = send("PUT", "/api/projects/" + id, {{"name", "q"}});
  EXPECT_EQ(raced.status, 404u);
  EXPECT_EQ(raced.body, "");
}

TEST_F(ProjectRoutes, DeleteAnswersBareStatusesForMissingProjects) {
  const auto id = project_with(Json::array());
  auto gone = send("DELETE", "/api/projects/" + id);
  // Compares the whole envelope, so a missing or additional key fails the test too. The second
  // deletion below has no envelope at all.
  EXPECT_EQ(parsed(gone), Json({{"success", true}, {"data", nullptr}, {"error_data", nullptr}, {"message", nullptr}}));
  auto again = send("DELETE", "/api/projects/" + id);
  EXPECT_EQ(again.status, 404u);
  EXPECT_EQ(again.body, "");
}

TEST_F(ProjectRoutes, LinkingAndUnlinkingRepositories) {
  const auto a = repo("a");
  // The path is not needed, because the body below reaches this folder as `~/b`.
  repo("b");
  const auto id = project_with(Json::array({{{"display_name", "B"}, {"git_repo_path", "~/b"}}}));
  const std::string base = "/api/projects/" + id + "/repositories";

  auto added = data(send("POST", base, {{"display_name", "A"}, {"git_repo_path", a}}));
  EXPECT_EQ(added["path"], a);
  // Here `~/a` is the folder already linked by its full path, and the new display name does not
  // make it a different repository.
  EXPECT_EQ(refusal(send("POST", base, {{"display_name", "A2"}, {"git_repo_path", "~/a"}})),
            "A repository with this path already exists in the project");
  EXPECT_EQ(refusal(send("POST", base, {{"display_name", "C"}, {"git_repo_path", "~/c"}})),
            "The specified path does not exist");

  auto listed = data(get(base));
  ASSERT_EQ(listed.size(), 2u);
  // B was linked when the project was created and A only afterwards, yet A is listed first: the
  // order follows the display name, not the time of linking.
  EXPECT_EQ(listed[0]["display_name"], "A");
  EXPECT_EQ(listed[1]["display_name"], "B");

  const std::string repo_id = added["id"];
  EXPECT_EQ(data(get(base + "/" + repo_id))["repo_id"], repo_id);
  // A random id that belongs to no link. Reading such a pair gives 400, while deleting one,
  // further down, gives a refusal with a message.
  auto unlinked_pair = get(base + "/" + utils::Uuid::new_v4().to_string());
  EXPECT_EQ(unlinked_pair.status, 400u);
  EXPECT_EQ(refusal(unlinked_pair), "Repository not found in project");

  EXPECT_TRUE(data(send("DELETE", base + "/" + repo_id)).is_null());
  EXPECT_EQ(refusal(send("DELETE", base + "/" + repo_id)), "Repository not found");
  // The repository id is real but the project id is not. The answer speaks of the repository
  // because this route does not load the project first.
  const auto nobody = "/api/projects/" + utils::Uuid::new_v4().to_string() + "/repositories/" + repo_id;
  EXPECT_EQ(refusal(send("DELETE", nobody)), "Repository not found");
}

TEST_F(ProjectRoutes, TwoSpellingsOfOneRepositoryAreOneLink) {
  const auto a = repo("a");
  // `a` and `a/.` differ as text but lead to the same folder, so duplicates have to be found on
  // the resolved path.
  auto twice = send("POST", "/api/projects", {{"name", "p"},
                                              {"repositories", Json::array({{{"display_name", "A"}, {"git_repo_path", a}},
                                                                            {{"display_name", "B"}, {"git_repo_path", a + "/."}}})}});
  EXPECT_EQ(refusal(twice), "Duplicate repository path provided");

  const auto id = project_with(Json::array({{{"display_name", "A"}, {"git_repo_path", a}}}));
  const std::string base = "/api/projects/" + id + "/repositories";
  fs::create_symlink(a, home_.path() / "alias");
  // Covers trailing slashes and a symbolic link, which can only be recognised by following it on
  // disk.
  for (const std::string& spelling : {a + "/", a + "//", std::string("~/alias")})
    EXPECT_EQ(refusal(send("POST", base, {{"display_name", "A2"}, {"git_repo_path", spelling}})),
              "A repository with this path already exists in the project")
        << spelling;
  // Neither the project's links nor the list of all repositories may have gained an entry for
  // another spelling.
  EXPECT_EQ(data(get(base)).size(), 1u);
  EXPECT_EQ(data(get("/api/repos")).size(), 1u);

  // `a` exists in the home directory, but a relative path is refused for its form, with 400,
  // before it can count as a duplicate.
  auto relative = send("POST", base, {{"display_name", "R"}, {"git_repo_path", "a"}});
  EXPECT_EQ(relative.status, 400u);
  EXPECT_EQ(refusal(relative), "Path must be absolute: a");
}

TEST_F(ProjectRoutes, WorkingDirectoriesStayWhereTheyBelong) {
  struct Case {
    std::string type;
    std::string dir;
    unsigned status;
  };
  const std::string abs = (home_.path() / "g").string();
  // The two types have opposite rules: a coding project takes a relative directory that does not
  // climb out, a general one an absolute path or one starting with `~/`.
  for (const auto& c : std::vector<Case>{{"coding", "sub/dir", 200},
                                         {"coding", "/etc", 400},
                                         {"coding", "../up", 400},
                                         {"general", abs, 200},
                                         {"general", "~/g2", 200},
                                         {"general", "relative", 400}}) {
    auto r = send("POST", "/api/projects", {{"name", "p"}, {"project_type", c.type}, {"repositories", Json::array()},
                                            {"default_agent_working_dir", c.dir}});
    EXPECT_EQ(r.status, c.status) << c.type << " " << c.dir << " " << r.body;
  }
  const auto id = project_with(Json::array());
  EXPECT_EQ(send("PUT", "/api/projects/" + id, {{"default_agent_working_dir", "/tmp"}}).status, 400u);
  // The path starts with a harmless folder but still climbs out: `a`, back to the start with the
  // first `..`, one level above it with the second, then into `b`.
  EXPECT_EQ(send("PUT", "/api/projects/" + id, {{"default_agent_working_dir", "a/../../b"}}).status, 400u);
  EXPECT_EQ(data(send("PUT", "/api/projects/" + id, {{"default_agent_working_dir", "app"}}))["default_agent_working_dir"],
            "app");
}

// Without a working directory a general project's folder is named after it
// in ~/Documents: the name is one folder name there, never a path.
TEST_F(ProjectRoutes, AGeneralProjectsNameIsOneFolderInsideDocuments) {
  const auto documents = home_.path() / "Documents";
  const auto outside = home_.path() / "outside";
  std::filesystem::create_directories(documents);
  std::filesystem::create_directories(outside);
  // Inside Documents, `link` is a perfectly ordinary folder name, but using it would put the
  // project's folder in `outside`.
  std::filesystem::create_directory_symlink(outside, documents / "link");
  struct Case {
    std::string name;
    unsigned status;
  };
  // Besides separators, blank names and `..`, the rows try a line break and a name of 256
  // characters, one more than the 255 that common file systems allow. The last row shows that
  // blanks around a name are trimmed while the one inside stays.
  for (const auto& c : std::vector<Case>{{"../../../escaped-by-name", 400},
                                         {(home_.path() / "absolute-name").string(), 400},
                                         {"", 400},
                                         {"  ", 400},
                                         {"..", 400},
                                         {"a/b", 400},
                                         {"line\nbreak", 400},
                                         {std::string(256, 'n'), 400},
                                         {"link", 400},
                                         {" Notes 2026 ", 200}}) {
    auto r = send("POST", "/api/projects", {{"name", c.name}, {"project_type", "general"}, {"repositories", Json::array()}});
    EXPECT_EQ(r.status, c.status) << c.name << " " << r.body;
    if (c.status == 400) {
      EXPECT_NE(refusal(r).find("folder"), std::string::npos) << r.body;
    } else {
      EXPECT_EQ(data(r)["default_agent_working_dir"], (documents / "Notes 2026").string());
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(documents / "Notes 2026"));
  // Three steps up from Documents lead past the home directory and its parent to the folder above
  // that, which is where the first name would have ended up.
  EXPECT_FALSE(std::filesystem::exists(home_.path().parent_path().parent_path() / "escaped-by-name"));
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "absolute-name"));
  // Nothing was created through the symbolic link either.
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  // Only the last row, ` Notes 2026 `, made a project.
  EXPECT_EQ(data(get("/api/projects")).size(), 1u);
}

TEST_F(ProjectRoutes, GeneralProjectsTakeNoRepositories) {
  const auto a = repo("a");
  auto general = create({{"name", "g"}, {"project_type", "general"}, {"repositories", Json::array()}});
  auto r = send("POST", "/api/projects/" + general["id"].get<std::string>() + "/repositories",
                {{"display_name", "A"}, {"git_repo_path", a}});
  EXPECT_EQ(r.status, 400u);
  // Unlike a duplicate or missing path, this reaches the handler's default branch, hence the 400
  // and the service's own text.
  EXPECT_EQ(refusal(r), "Git operation failed: Cannot add repositories to a general project");
}

TEST_F(ProjectRoutes, SearchAcrossTheProjectsRepositories) {
  test::GitRepo api(home_.path() / "api");
  api.write("README.md", "a");
  api.commit_all("one");
  test::GitRepo web(home_.path() / "web");
  web.write("README.md", "b");
  web.commit_all("one");
  const auto id = project_with(Json::array({{{"display_name", "api"}, {"git_repo_path", "~/api"}},
                                            {{"display_name", "web"}, {"git_repo_path", "~/web"}}}));

  // Without `q` the query cannot be read, which gives 400; a `q` of two blanks can be read and is
  // then refused with the message below.
  EXPECT_EQ(get("/api/projects/" + id + "/search").status, 400u);
  EXPECT_EQ(refusal(get("/api/projects/" + id + "/search?q=%20%20")),
            "Query parameter 'q' is required and cannot be empty");
  auto hits = data(get("/api/projects/" + id + "/search?q=readme"));
  std::set<std::string> paths;
  for (const auto& hit : hits) paths.insert(hit["path"].get<std::string>());
  // Both repositories hold a README.md, and the display name in front of the path keeps the two
  // hits apart. The lower-case query also shows that case is ignored. A set is used so that the
  // order of the hits does not matter.
  EXPECT_EQ(paths, (std::set<std::string>{"api/README.md", "web/README.md"}));

  const auto empty = project_with(Json::array());
  EXPECT_EQ(data(get("/api/projects/" + empty + "/search?q=readme")), Json::array());
}

TEST_F(ProjectRoutes, AnalyticsEventsCarryTheirProperties) {
  test::FakeHttpServer collector([](const test::FakeRequest&) { return test::FakeResponse{200, "{}"}; });
  // Settings, service and user id are all in place before the server is built again, so the
  // requests below are served with analytics switched on and pointed at the local collector.
  state_->analytics.settings =
      std::make_shared<services::config::SharedConfig>(services::config::Config::defaults());
  state_->analytics.service = std::make_shared<services::analytics::AnalyticsService>(
      services::analytics::AnalyticsConfig{"key", collector.base_url()}, test::test_runtime().executor());
  state_->analytics.user_id = "u";
  server_.emplace(server::router(*state_));
  repo("a");

  const auto id = project_with(Json::array());
  const auto repo_id = data(send("POST", "/api/projects/" + id + "/repositories",
                                 {{"display_name", "A"}, {"git_repo_path", "~/a"}}))["id"].get<std::string>();
  data(send("DELETE", "/api/projects/" + id + "/repositories/" + repo_id));
  data(send("DELETE", "/api/projects/" + id));

  std::map<std::string, Json> events;
  // Events may arrive after the responses they belong to, so this polls for up to 200 times 25 ms,
  // 5 seconds in all, and stops once four different events are in. Each round reads all collected
  // requests again, which does no harm because the map is keyed by event name.
  for (int i = 0; i < 200 && events.size() < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    for (const auto& r : collector.requests()) {
      auto body = Json::parse(r.body);
      events[body["event"]] = body["properties"];
    }
  }
  ASSERT_EQ(events.size(), 4u);
  const auto& created = events["project_created"];
  EXPECT_EQ(created["project_id"], id);
  // The project was created with an empty list; the repository linked later has its own event and
  // does not change this count.
  EXPECT_EQ(created["repository_count"], 0);
  EXPECT_EQ(created["trigger"], "manual");
  EXPECT_EQ(events["project_repository_added"]["repository_id"], repo_id);
  EXPECT_EQ(events["project_repository_removed"]["project_id"], id);
  EXPECT_EQ(events["project_deleted"]["project_id"], id);
}

}  // namespace
}  // namespace zq::server::routes::projects

/*
 * Sends HTTP requests to the /api/repos endpoints and checks the statuses, refusal messages and
 * JSON they answer. Tests build git folders under the fixture's home_ directory, register them
 * with add, and put the returned id into the addresses of later requests. Successful replies are
 * read through data, refusals through refusal, and whole envelopes, where success and error_data
 * matter, through parsed. Two tests also prepare what HTTP cannot: one writes workspace rows
 * straight to the database, another scripts the command line tools with a fake.
 */
#include "server/routes/repo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "db/query.h"
#include "server/routes/local_routes_fixture.h"
#include "tests/support/fake_cli/fake_cli.h"
#include "tests/support/git_repo.h"
#include "utils/values/uuid.h"

namespace zq::server::routes::repo {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class RepoRoutes : public testing::LocalRoutesTest {
 protected:
  // Without a name the body has no display_name key at all, which is not the same request as
  // sending null. The reply goes through data, so this is for registrations that should succeed;
  // tests of refusals call send themselves.
  Json add(const std::string& path, std::optional<std::string> name = std::nullopt) {
    Json body{{"path", path}};
    if (name) body["display_name"] = *name;
    return data(send("POST", "/api/repos", body));
  }
  std::string id_of(const Json& repo) { return repo["id"].get<std::string>(); }
};

// Registering a known path again is not an error: it answers with the existing record, so the id
// stays the same and "Other" is dropped in favour of "Mine".
TEST_F(RepoRoutes, RegisterExpandsTildeAndKeepsTheFirstRegistration) {
  test::GitRepo r(home_.path() / "proj");
  auto first = add("~/proj", "Mine");
  EXPECT_EQ(first["path"], r.path().string());
  EXPECT_EQ(first["display_name"], "Mine");
  auto second = add(r.path().string(), "Other");
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(second["display_name"], "Mine");

  std::ofstream(home_.path() / "file") << "x";
  const std::string h = home_.path().string();
  struct Case {
    std::string path;
    unsigned status;
    std::string message;
  };
  // The messages quote the expanded path, never the tilde. "~" alone names an existing directory
  // and is still refused, although proj below it is a repository: only the named folder itself
  // counts.
  for (const auto& c : std::vector<Case>{{"~", 400, "Path is not a git repository: " + h},
                                         {"~/file", 400, "Path is not a directory: " + h + "/file"},
                                         {"~/none", 400, "Path does not exist: " + h + "/none"},
                                         {"", 400, "Path is empty"}}) {
    auto reply = send("POST", "/api/repos", {{"path", c.path}});
    EXPECT_EQ(reply.status, c.status) << c.path;
    EXPECT_EQ(refusal(reply), c.message);
  }
}

// A repository is identified by its resolved path, so spelling must not create a second record.
TEST_F(RepoRoutes, EverySpellingOfOneFolderIsOneRepository) {
  test::GitRepo r(home_.path() / "x" / "R");
  fs::create_symlink(r.path(), home_.path() / "link");
  const std::string R = r.path().string();
  const std::string first = id_of(add(R));
  // Trailing slashes, a dot, a climb through "..", a symlink, a tilde, and a symlink with a
  // trailing slash. Each must give back the first id and the path R, not the spelling that was
  // sent.
  for (const std::string& spelling : {R + "/", R + "//", R + "/.", R + "/../R", (home_.path() / "link").string(),
                                      std::string("~/x/R/"), (home_.path() / "link/").string()}) {
    auto again = add(spelling);
    EXPECT_EQ(id_of(again), first) << spelling;
    EXPECT_EQ(again["path"], R) << spelling;
  }
  EXPECT_EQ(data(get("/api/repos")).size(), 1u);

  // Relative paths would resolve against the backend's own directory.
  for (const std::string relative : {"x/R", "../x/R", "."}) {
    auto reply = send("POST", "/api/repos", {{"path", relative}});
    EXPECT_EQ(reply.status, 400u) << relative;
    EXPECT_EQ(refusal(reply), "Path must be absolute: " + relative);
    // The folder name is valid here, so the 400 comes from the relative parent.
    auto init = send("POST", "/api/repos/init", {{"parent_path", relative}, {"folder_name", "n"}});
    EXPECT_EQ(init.status, 400u) << relative;
  }
  // Still one: none of the refused registrations or inits left a record behind.
  EXPECT_EQ(data(get("/api/repos")).size(), 1u);
}

TEST_F(RepoRoutes, DefaultWorkingDirStaysInsideTheWorktree) {
  test::GitRepo r(home_.path() / "wd");
  const std::string id = id_of(add(r.path().string()));
  // An absolute path, a climb at the start, and one hidden in the middle: "a/../../b" enters a,
  // returns to the root, then leaves it.
  for (const char* bad : {"/etc", "../up", "a/../../b"}) {
    auto reply = send("PUT", "/api/repos/" + id, {{"default_working_dir", bad}});
    EXPECT_EQ(reply.status, 400u) << bad;
    EXPECT_EQ(refusal(reply), std::string("The default working directory must be a relative path without \"..\": ") + bad);
  }
  // The test never creates packages/app, so a setting is accepted without its folder being there.
  EXPECT_EQ(data(send("PUT", "/api/repos/" + id, {{"default_working_dir", "packages/app"}}))["default_working_dir"],
            "packages/app");
}

TEST_F(RepoRoutes, ScriptsWithANulByteAreRefusedAndKept) {
  test::GitRepo r(home_.path() / "nul");
  const std::string id = id_of(add(r.path().string()));
  // Stores a value first, so that the read at the end can tell a refused write from one that
  // changed the script.
  ASSERT_EQ(send("PUT", "/api/repos/" + id, {{"setup_script", "make"}}).status, 200u);
  for (const char* field : {"setup_script", "cleanup_script", "archive_script", "dev_server_script"}) {
    // The length is needed: 4 characters of "make", the NUL, and 8 of "rm -rf ~" make 13. Without
    // it the string would end at the NUL and an ordinary "make" would be sent.
    auto reply = send("PUT", "/api/repos/" + id, {{field, std::string("make\0rm -rf ~", 13)}});
    EXPECT_EQ(reply.status, 400u) << field;
    EXPECT_EQ(refusal(reply), "`" + std::string(field) + "` must not contain a NUL character");
  }
  EXPECT_EQ(data(get("/api/repos/" + id))["setup_script"], "make");
}

TEST_F(RepoRoutes, InitCreatesOrRefuses) {
  // The parent takes a tilde as registration does, and the display name comes from the folder
  // name.
  auto made = data(send("POST", "/api/repos/init", {{"parent_path", "~"}, {"folder_name", "fresh"}}));
  EXPECT_EQ(made["path"], (home_.path() / "fresh").string());
  EXPECT_EQ(made["display_name"], "fresh");

  // The name is judged before the parent: the refusal is about "a/b" and says nothing of /nowhere.
  auto bad = send("POST", "/api/repos/init", {{"parent_path", "/nowhere"}, {"folder_name", "a/b"}});
  EXPECT_EQ(bad.status, 400u);
  EXPECT_EQ(refusal(bad), "Invalid folder name: a/b");

  // An existing folder is refused even when it is empty and no repository; init does not adopt it.
  fs::create_directories(home_.path() / "plain");
  auto exists = send("POST", "/api/repos/init", {{"parent_path", "~"}, {"folder_name", "plain"}});
  EXPECT_EQ(refusal(exists), "Directory already exists: " + (home_.path() / "plain").string());
}

TEST_F(RepoRoutes, ListsAreOrderedAndBatchesKeepDuplicates) {
  std::vector<std::string> ids;
  // Registered out of order, so a list in order of insertion (b, A, a) would fail the check below.
  for (const char* name : {"b", "A", "a"}) {
    test::GitRepo r(home_.path() / (std::string(name) + "x"));
    ids.push_back(id_of(add(r.path().string(), name)));
  }
  std::vector<std::string> names;
  for (const auto& r : data(get("/api/repos"))) names.push_back(r["display_name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b"}));

  // A workspace that used "b" puts it first.
  auto task_project = utils::Uuid::new_v4();
  auto task = utils::Uuid::new_v4();
  auto ws = utils::Uuid::new_v4();
  // Parents go in first: project, task, workspace, then the link to the repository, each row
  // naming an id already stored.
  ASSERT_TRUE(db::execute(state_->db.pool(), "INSERT INTO projects (id, name) VALUES (?, 'p')", task_project));
  ASSERT_TRUE(db::execute(state_->db.pool(), "INSERT INTO tasks (id, project_id, title) VALUES (?, ?, 't')", task, task_project));
  ASSERT_TRUE(db::execute(state_->db.pool(), "INSERT INTO workspaces (id, task_id) VALUES (?, ?)", ws, task));
  ASSERT_TRUE(db::execute(state_->db.pool(), "INSERT INTO workspace_repos (id, workspace_id, repo_id, target_branch)"
                                      " VALUES (?, ?, ?, 'main')",
                          utils::Uuid::new_v4(), ws, *utils::Uuid::parse(ids[0])));
  // ids[0] is "b", the last by name, so only its use by the workspace can bring it to the front.
  // The other two are still listed.
  auto recent = data(get("/api/repos/recent"));
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0]["display_name"], "b");

  // Three ids go in and two records come out: the unknown id is skipped without an error, and the
  // repeated one is answered twice.
  auto batch = data(send("POST", "/api/repos/batch", {{"ids", {utils::Uuid::new_v4().to_string(), ids[1], ids[1]}}}));
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0]["id"], ids[1]);
  EXPECT_EQ(batch[1]["id"], ids[1]);
}

// The same missing repository gives 400 on a read and 404 on an update, and the two messages
// differ by the final full stop. A malformed id is a 400 as well.
TEST_F(RepoRoutes, UnknownIdsAnswerByErrorType) {
  const auto unknown = "/api/repos/" + utils::Uuid::new_v4().to_string();
  auto read = get(unknown);
  EXPECT_EQ(read.status, 400u);
  EXPECT_EQ(refusal(read), "Repository not found");
  // An empty object is a valid update that changes nothing, which leaves the unknown id as the
  // reason for the refusal.
  auto update = send("PUT", unknown, Json::object());
  EXPECT_EQ(update.status, 404u);
  EXPECT_EQ(refusal(update), "Repository not found.");
  EXPECT_EQ(get("/api/repos/not-a-uuid").status, 400u);
}

TEST_F(RepoRoutes, UpdateHasThreeStatesPerField) {
  test::GitRepo r(home_.path() / "proj");
  const auto id = id_of(add(r.path().string()));
  data(send("PUT", "/api/repos/" + id, {{"setup_script", "make"}, {"cleanup_script", "rm"}}));
  // A value sets a field, null clears it, and a missing key keeps it: cleanup_script is not sent
  // and stays "rm". A cleared script reads back as null, but a cleared display name as an empty
  // string.
  auto cleared = data(send("PUT", "/api/repos/" + id, {{"setup_script", nullptr}, {"display_name", nullptr}}));
  EXPECT_TRUE(cleared["setup_script"].is_null());
  EXPECT_EQ(cleared["cleanup_script"], "rm");
  EXPECT_EQ(cleared["display_name"], "");
}

TEST_F(RepoRoutes, RemotesAndBranches) {
  test::GitRepo r(home_.path() / "proj");
  r.write("a.txt", "a");
  r.commit_all("one");
  r.add_origin(home_.path() / "origin.git");
  // By name "feature" sorts before "main", so main in first place below cannot come from sorting
  // by name.
  r.git({"branch", "feature"});
  const auto id = id_of(add(r.path().string()));

  auto remotes = data(get("/api/repos/" + id + "/remotes"));
  ASSERT_EQ(remotes.size(), 1u);
  EXPECT_EQ(remotes[0]["name"], "origin");

  auto branches = data(get("/api/repos/" + id + "/branches"));
  ASSERT_FALSE(branches.empty());
  EXPECT_EQ(branches[0]["name"], "main");
  EXPECT_EQ(branches[0]["is_current"], true);
  // Symbolic entries such as origin/HEAD, which git can keep for a remote, must not appear as
  // branches.
  for (const auto& b : branches) EXPECT_EQ(b["name"].get<std::string>().find("HEAD"), std::string::npos);

  // A registered folder that stopped being a repository.
  fs::remove_all(r.path() / ".git");
  // The record still exists, so this is a failed git call with status 500 rather than an unknown
  // repository. Only the prefix is compared, as the rest of the message is not fixed here.
  auto broken = get("/api/repos/" + id + "/branches");
  EXPECT_EQ(broken.status, 500u);
  EXPECT_TRUE(refusal(broken).starts_with("Git operation failed: ")) << broken.body;
}

TEST_F(RepoRoutes, SearchAnswersBareStatuses) {
  test::GitRepo r(home_.path() / "proj");
  r.write("src/main.cpp", "x");
  r.commit_all("one");
  const auto id = id_of(add(r.path().string()));
  const auto unknown = utils::Uuid::new_v4().to_string();

  // %20 decodes to one space, and a blank query counts as empty. The id is unknown too, which
  // shows that the query is checked before the repository is looked up.
  EXPECT_EQ(refusal(get("/api/repos/" + unknown + "/search?q=%20")),
            "Query parameter 'q' is required and cannot be empty");
  // This 404 has an empty body, so there is no envelope for refusal to read.
  auto missing = get("/api/repos/" + unknown + "/search?q=main");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, "");
  EXPECT_EQ(get("/api/repos/" + id + "/search?q=main&mode=other").status, 400u);

  auto hits = data(get("/api/repos/" + id + "/search?q=main&mode=settings"));
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0]["path"], "src/main.cpp");
  EXPECT_EQ(hits[0]["match_type"], "FileName");
}

TEST_F(RepoRoutes, BrowseStaysInsideTheRepository) {
  test::GitRepo r(home_.path() / "proj");
  r.write("src/main.cpp", "x");
  r.write("README.md", "x");
  r.write(".env", "x");
  // A .git that is a file, as git writes for worktrees and submodules, marks a folder as a
  // repository just as a .git directory does.
  r.write("sub/.git", "gitdir: elsewhere");
  fs::create_directories(home_.path() / "outside");
  fs::create_directory_symlink(home_.path() / "outside", r.path() / "link");
  const auto base = "/api/repos/" + id_of(add(r.path().string())) + "/browse";

  auto root = data(get(base));
  EXPECT_EQ(root["current_path"], "");
  std::vector<std::string> names;
  for (const auto& e : root["entries"]) names.push_back(e["path"]);
  // Folders come first, and the symlink is not counted among them although it leads to a
  // directory: by name it would precede src. README.md is last, where byte order would put its
  // capital R before link. The hidden .env is left out.
  EXPECT_EQ(names, (std::vector<std::string>{"src", "sub", "link", "README.md"}));
  EXPECT_EQ(root["entries"][1]["is_git_repo"], true);

  auto src = data(get(base + "?path=src"));
  EXPECT_EQ(src["current_path"], "src");
  EXPECT_EQ(src["entries"][0]["path"], "src/main.cpp");

  // A plain climb, a climb through an existing folder, a symlink whose target is outside, and an
  // absolute path all get the same refusal.
  for (const char* outside : {"?path=..", "?path=src/../..", "?path=link", "?path=/tmp"})
    EXPECT_EQ(refusal(get(base + outside)), "Path is outside repository") << outside;
  auto missing = get(base + "?path=nope");
  EXPECT_EQ(missing.status, 400u);
  EXPECT_EQ(refusal(missing), "Directory not found: nope");
  EXPECT_EQ(refusal(get(base + "?path=README.md")), "Path is not a directory");
}

TEST_F(RepoRoutes, OpenPullRequestsComeFromTheRemotesHost) {
  test::GitRepo r(home_.path() / "proj");
  r.git({"remote", "add", "origin", "https://github.com/o/r.git"});
  r.git({"remote", "add", "upstream", "https://org@dev.azure.com/org/p/_git/r"});
  const auto base = "/api/repos/" + id_of(add(r.path().string())) + "/prs";
  const char* view = R"({"owner":{"login":"o"},"name":"r","url":"https://github.com/o/r"})";
  const Json unsupported = Json::parse(R"({"success":false,"data":null,"error_data":{"type":"unsupported_provider"},"message":null})");
  {
    // Each block has a fake of its own, so scripted replies and the run count do not carry over.
    test::FakeCli fake;
    fake.on("gh", {"repo", "view", "https://github.com/o/r.git"}, {test::FakeCliReply{view}});
    fake.on("gh", {"pr", "list", "--repo", "o/r"},
            {test::FakeCliReply{R"([{"number":4,"url":"u","title":"t","headRefName":"h","baseRefName":"main"}])"}});
    EXPECT_EQ(data(get(base)), Json::parse(R"([{"number":4,"url":"u","title":"t","head_branch":"h","base_branch":"main"}])"));
    // Azure DevOps is answered as unsupported, in the envelope's error_data and with no message.
    EXPECT_EQ(parsed(get(base + "?remote=upstream")), unsupported);
    // Both runs, repo view and pr list, belong to the first request; the unsupported host started
    // no tool.
    EXPECT_EQ(fake.runs().size(), 2u);
  }
  {
    test::FakeCli fake;
    // A failing gh whose text speaks of logging in becomes auth_failed, with that text passed on
    // to the client.
    fake.on("gh", {"repo", "view"}, {test::FakeCliReply{"", "To get started with GitHub CLI, please run:  gh auth login", 1}});
    EXPECT_EQ(parsed(get(base)),
              Json::parse(R"({"success":false,"data":null,"error_data":{"type":"auth_failed",)"
                          R"("message":"To get started with GitHub CLI, please run:  gh auth login"},"message":null})"));
  }
  {
    // Only az is named for this fake, so gh counts as not installed.
    test::FakeCli fake({"az"});
    EXPECT_EQ(parsed(get(base)),
              Json::parse(R"({"success":false,"data":null,"error_data":{"type":"cli_not_installed","provider":"git_hub"},"message":null})"));
  }
  // Changing origin changes the answer to a request without a remote parameter.
  r.git({"remote", "set-url", "origin", "https://gitlab.com/o/r.git"});
  EXPECT_EQ(parsed(get(base)), unsupported);
  // A remote name the repository lacks is a 500, not an unsupported provider.
  EXPECT_EQ(get(base + "?remote=nope").status, 500u);
}

}  // namespace
}  // namespace zq::server::routes::repo

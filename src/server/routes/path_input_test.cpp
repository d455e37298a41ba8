/*
 * Sends requests whose path or name holds a NUL byte and checks that the server answers each with
 * status 400. A table of cases covers JSON bodies and query strings, and there the message must
 * also name the field at fault; a multipart upload with a NUL in its file name is checked
 * separately. One real repository and one project are made first, so that the routes with an id in
 * their path have something to find. The lists read at the end show that none of the refused
 * requests stored a project, a repository or a memory entry.
 */
#include "server/routes/path_input.h"

#include "server/routes/local_routes_fixture.h"
#include "tests/support/git_repo.h"

namespace zq::server::routes {
namespace {

using Json = nlohmann::json;
using PathInput = testing::LocalRoutesTest;

// "/etc\0" once read "/etc" at the file system while "/etc\0/.git" was checked
// as "/etc/.git"; no route takes a path or name with a NUL byte any more.
TEST_F(PathInput, EveryRouteRefusesNulInAPathOrName) {
  // The later cases also use this folder as a valid `workspace_dir`, so that a NUL in another
  // field of the same body is what gets refused.
  test::GitRepo repo(home_.path() / "proj");
  const std::string repo_id = data(send("POST", "/api/repos", {{"path", repo.path().string()}}))["id"];
  const std::string project_id =
      data(send("POST", "/api/projects", {{"name", "p"}, {"repositories", Json::array()}}))["id"];
  // The length is given because a string built from the bare literal would end at the NUL: with 5
  // it holds `/etc` plus the zero byte, without it only the 4 characters `/etc`.
  const std::string etc("/etc\0", 5);
  const auto with_repo = [](const std::string& path) {
    return Json{{"name", "q"}, {"repositories", Json::array({{{"display_name", "d"}, {"git_repo_path", path}}})}};
  };
  // Starts from a filled-in plan and then sets one key, so that key alone carries the NUL:
  // `workspace_dir` replaces `/tmp`, while `related_files` is added as a new key.
  const auto plan = [](const std::string& key, Json value) {
    Json body{{"title", "t"}, {"summary", "s"}, {"file_path", "p.md"}, {"workspace_dir", "/tmp"}};
    body[key] = std::move(value);
    return body;
  };
  // Without a `body` the request is sent bare. `field` is the name expected in the message, which
  // can differ from the key in the body: `file_paths` sent to `kg/skeleton` is reported as
  // `file_path`, but sent to `chunk-batch` as `file_paths`.
  struct Case {
    std::string method, target;
    std::optional<Json> body;
    std::string field;
  };
  // No task with this random id is created, so the NUL has to be refused even though the task does
  // not exist.
  const std::string task_path = "/api/images/task/" + utils::Uuid::new_v4().to_string();
  for (const auto& c : std::vector<Case>{
           {"POST", "/api/repos", Json{{"path", etc}}, "path"},
           {"POST", "/api/repos/init", Json{{"parent_path", etc}, {"folder_name", "x"}}, "parent_path"},
           {"POST", "/api/repos/init", Json{{"parent_path", "/tmp"}, {"folder_name", std::string("x\0", 2)}},
            "folder_name"},
           {"PUT", "/api/repos/" + repo_id, Json{{"default_working_dir", std::string("a\0", 2)}}, "default_working_dir"},
           {"POST", "/api/projects", with_repo(etc), "git_repo_path"},
           {"POST", "/api/projects",
            Json{{"name", "q"}, {"repositories", Json::array()}, {"default_agent_working_dir", std::string("a\0", 2)}},
            "default_agent_working_dir"},
           {"POST", "/api/projects/" + project_id + "/repositories", Json{{"display_name", "d"}, {"git_repo_path", etc}},
            "git_repo_path"},
           {"PUT", "/api/projects/" + project_id, Json{{"default_agent_working_dir", std::string("a\0", 2)}},
            "default_agent_working_dir"},
           {"GET", "/api/filesystem/directory?path=/etc%00/x", std::nullopt, "path"},
           {"GET", "/api/filesystem/git-repos?path=/etc%00", std::nullopt, "path"},
           {"GET", "/api/repos/" + repo_id + "/browse?path=src%00", std::nullopt, "path"},
           {"GET", "/api/containers/info?ref=/w%00", std::nullopt, "ref"},
           {"GET", "/api/containers/attempt-context?ref=/w%00", std::nullopt, "ref"},
           {"GET", task_path + "/metadata?path=.zelqo-images/a%00", std::nullopt, "path"},
           {"GET", "/api/repos/" + repo_id + "/search?q=a%00", std::nullopt, "q"},
           {"GET", "/api/projects/" + project_id + "/search?q=a%00", std::nullopt, "q"},
           {"GET", "/api/search?q=a%00&repo_ids=" + repo_id, std::nullopt, "q"},
           {"POST", "/api/memory/research-plans", plan("workspace_dir", etc), "workspace_dir"},
           {"POST", "/api/memory/research-plans", plan("file_path", etc), "file_path"},
           {"POST", "/api/memory/research-plans", plan("related_files", Json::array({"a", etc})), "related_files"},
           {"POST", "/api/memory/research-plans/search", Json{{"query", "q"}, {"workspace_dir", etc}},
            "workspace_dir"},
           {"GET", "/api/memory/research-plans/x/staleness?workspace_dir=/etc%00", std::nullopt, "workspace_dir"},
           {"POST", "/api/memory/kg/discover", Json{{"workspace_dir", etc}}, "workspace_dir"},
           {"POST", "/api/memory/kg/skeleton",
            Json{{"workspace_dir", repo.path().string()}, {"file_paths", {std::string("a\0", 2)}}}, "file_path"},
           {"POST", "/api/memory/kg/update",
            Json{{"workspace_dir", repo.path().string()}, {"changed_files", {std::string("a\0", 2)}}}, "file_path"},
           {"GET", "/api/memory/kg/status?workspace_dir=/w%00", std::nullopt, "workspace_dir"},
           {"POST", "/api/memory/kg/pageindex/build", Json{{"workspace_dir", etc}}, "workspace_dir"},
           {"POST", "/api/memory/kg/pageindex/build", Json{{"workspace_dir", repo.path().string()}, {"output_dir", etc}},
            "output_dir"},
           {"POST", "/api/memory/kg/pageindex/incremental",
            Json{{"workspace_dir", repo.path().string()}, {"changed_files", {std::string("a\0", 2)}}}, "changed_files"},
           {"POST", "/api/memory/kg/pageindex/search", Json{{"index_dir", etc}, {"query", "q"}}, "index_dir"},
           {"POST", "/api/memory/kg/pageindex/search",
            Json{{"workspace_dir", repo.path().string()}, {"repo_id", std::string("r\0", 2)}, {"query", "q"}}, "repo_id"},
           {"POST", "/api/memory/kg/pageindex/patch", Json{{"workspace_dir", etc}}, "workspace_dir"},
           {"POST", "/api/memory/kg/check-freshness", Json{{"index_dir", etc}, {"files", Json::array()}}, "index_dir"},
           {"POST", "/api/memory/kg/check-freshness",
            Json{{"workspace_dir", repo.path().string()},
                 {"files", {{{"path", std::string("a\0", 2)}, {"content_hash", "h"}}}}},
            "path"},
           {"POST", "/api/memory/full-scan/start", Json{{"workspace_dir", etc}}, "workspace_dir"},
           {"POST", "/api/memory/full-scan/discover", Json{{"workspace_dir", etc}}, "workspace_dir"},
           {"POST", "/api/memory/full-scan/discover",
            Json{{"workspace_dir", repo.path().string()}, {"exclude_dirs", {std::string("a\0", 2)}}}, "exclude_dirs"},
           {"POST", "/api/memory/full-scan/chunk-batch", Json{{"workspace_dir", etc}, {"file_paths", Json::array()}},
            "workspace_dir"},
           {"POST", "/api/memory/full-scan/chunk-batch",
            Json{{"workspace_dir", repo.path().string()}, {"file_paths", {std::string("a\0", 2)}}}, "file_paths"},
           {"POST", "/api/memory/full-scan/check-freshness", Json{{"workspace_dir", etc}}, "workspace_dir"},
           {"POST", "/api/memory/kg/reindex-files",
            Json{{"workspace_dir", repo.path().string()}, {"files", {std::string("a\0", 2)}}}, "files"},
       }) {
    auto r = c.body ? send(c.method, c.target, *c.body) : send(c.method, c.target);
    EXPECT_EQ(r.status, 400u) << c.method << " " << c.target << " " << r.body;
    // The status alone would not do, because a missing folder or a malformed body may also give
    // 400; the exact text shows that the NUL check was the one that answered.
    EXPECT_EQ(refusal(r), "`" + c.field + "` must not contain a NUL character") << c.target;
  }
  // The zero byte is added as a single character, since inside the literal it would cut the string
  // off after `filename="a`. The `XYZ` in the delimiters must match the boundary in the
  // Content-Type header below.
  const std::string part = std::string("--XYZ\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a") + '\0' +
                           ".png\"\r\n\r\nx\r\n--XYZ--\r\n";
  auto upload = test::HttpClient(server_->port())
                    .request("POST", "/api/images/upload", {{"Content-Type", "multipart/form-data; boundary=XYZ"}}, part);
  EXPECT_EQ(upload.status, 400u) << upload.body;

  // The one repository and the one project are those made at the top of the test.
  EXPECT_EQ(data(get("/api/repos")).size(), 1u);
  EXPECT_EQ(data(get("/api/projects")).size(), 1u);
  EXPECT_TRUE(data(get("/api/memory/unified/entries?scope=project")).empty());
}

}  // namespace
}  // namespace zq::server::routes

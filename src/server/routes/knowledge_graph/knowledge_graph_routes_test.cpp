// The knowledge-graph routes over loopback on a real database and real git
// repositories, with a loopback stand-in for the chat-completions provider.
#include "server/routes/local_routes_fixture.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

#include <mutex>

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;

// The answer has a Markdown fence and a non-string keyword, so a route that reads it correctly
// returns the keywords OAuth and auth, leaves out the 3 and shows no trace of the fence.
constexpr const char* kKgFileAnswer =
    "```json\n{\"summary\": \"handles login\", \"keywords\": [\"OAuth\", \"auth\", 3], \"role\": \"service\"}\n```";
// Modules share this one answer by default, so however many are summarized, "core" adds just one
// distinct keyword to the index.
constexpr const char* kKgModuleAnswer =
    R"({"summary": "the module", "keywords": ["core"], "core_files": ["crates/a/src/lib.rs"], "api_summary": "api"})";

// Registers one git repository through the API and runs a loopback provider beside it. A test
// posts to a route, the route calls the provider at the base_url given by config(), and the test
// then checks the reply, the prompts received and the rows left in the database. The provider
// answers by kind of prompt until answer_with installs a handler.
class KgRoutes : public LocalRoutesTest {
 protected:
  KgRoutes()
      : repo_(dir_.path() / "repo"),
        provider_([this](const test::FakeRequest& r) {
          // The lock stays held while answer_ runs, so a handler must not call answer_with: that
          // would lock the same mutex twice on one thread.
          std::lock_guard lock(mutex_);
          // Message 0 is the fixed system text; message 1 holds the prompt that varies from call
          // to call.
          const auto prompt = Json::parse(r.body)["messages"][1]["content"].get<std::string>();
          if (answer_) return answer_(prompt);
          // A module prompt is told from a file prompt by its opening words alone. If that wording
          // changes in the routes, module calls get the file answer here.
          return test::FakeResponse{200, chat(prompt.starts_with("以下是模块") ? kKgModuleAnswer : kKgFileAnswer)};
        }) {
    // Registration is what makes ws_ acceptable as a workspace_dir. Its parent, dir_, stays
    // unregistered, and the /discover case below depends on that.
    data(send("POST", "/api/repos", Json{{"path", repo_.path().string()}}));
    ws_ = repo_.path().string();
  }

  // The content is a Json value and not a string, so that a test can also send a null content.
  static std::string chat(const Json& content) {
    return Json{{"choices", Json::array({Json{{"message", Json{{"role", "assistant"}, {"content", content}}}}})}}.dump();
  }
  Json config(const std::string& key = "k") const {
    return Json{{"provider", "p"},   {"model", "m1"},  {"base_url", provider_.base_url() + "/v1"},
                {"api_key", key},    {"max_tokens", 7}, {"temperature", 0.3}};
  }
  void answer_with(std::function<test::FakeResponse(const std::string&)> f) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(f);
  }
  // Tests index this list by call, so it keeps the order in which the provider recorded the
  // requests.
  std::vector<std::string> prompts() const {
    std::vector<std::string> out;
    for (const auto& r : provider_.requests())
      out.push_back(Json::parse(r.body)["messages"][1]["content"].get<std::string>());
    return out;
  }
  Json post(const std::string& path, Json body) { return parsed(send("POST", "/api/memory/kg" + path, body)); }
  // The statement must select exactly two columns that read as text. A failed read is recorded as
  // a test failure before the empty array is returned, so it cannot pass for a table without rows.
  Json rows(const std::string& statement) {
    auto r = db::fetch_all<std::tuple<std::string, std::string>>(state_->db.pool(), statement);
    EXPECT_TRUE(r);
    Json out = Json::array();
    if (r)
      for (const auto& [a, b] : *r) out.push_back(Json::array({a, b}));
    return out;
  }

  test::TempDir dir_;
  test::GitRepo repo_;
  std::string ws_;
  std::mutex mutex_;
  std::function<test::FakeResponse(const std::string&)> answer_;
  // Declared last, so that mutex_ and answer_, which its handler uses, are built before it and
  // destroyed after it.
  test::FakeHttpServer provider_;
};

// The refusals come first and must leave the provider untouched; one accepted call then pins the
// request sent, the reply and the stored row.
TEST_F(KgRoutes, SummaryRoutesRefuseWithoutAKeyAndOutsideRegisteredDirectories) {
  repo_.write("a.py", "def f():\n    pass\n");
  struct Case {
    std::string path;
    Json body;
    unsigned status;
    std::string message;
  };
  // An explicit null for llm_config ends in the missing-key refusal, just as leaving the field out
  // does on the other routes.
  const Json none = nullptr;
  // The first case lacks both the file and a key and reports the file, so the read comes before
  // the key check. The last one has a key and is still refused for its directory.
  for (const auto& c : std::vector<Case>{
           {"/summarize-file", {{"workspace_dir", ws_}, {"file_path", "gone.py"}, {"module_name", "m"}}, 500,
            "Failed to read file: No such file or directory"},
           {"/summarize-file", {{"workspace_dir", ws_}, {"file_path", "a.py"}, {"module_name", "m"}}, 400,
            "LLM API key is required. Provide llm_config.api_key or configure DashScope provider."},
           {"/summarize-file",
            {{"workspace_dir", ws_}, {"file_path", "a.py"}, {"module_name", "m"}, {"llm_config", config("")}}, 400,
            "LLM API key is required. Provide llm_config.api_key or configure DashScope provider."},
           {"/summarize-module",
            {{"workspace_dir", ws_}, {"module_id", "m"}, {"module_type", "t"}, {"llm_config", none}}, 400,
            "LLM API key is required."},
           {"/build", {{"workspace_dir", ws_}}, 400, "LLM API key is required for knowledge graph build."},
           {"/update", {{"workspace_dir", ws_}, {"changed_files", Json::array()}}, 400,
            "LLM API key is required for knowledge graph update."},
           {"/discover", {{"workspace_dir", dir_.path().string()}}, 400,
            "workspace_dir is outside every registered repository and workspace directory: " + dir_.path().string()},
           {"/build", {{"workspace_dir", "/etc"}, {"llm_config", config()}}, 400,
            "workspace_dir is outside every registered repository and workspace directory: /etc"},
       }) {
    auto reply = post(c.path, c.body);
    EXPECT_EQ(reply["message"], c.message) << c.path << " " << c.body;
  }
  // A file reached through a link out of the workspace is not read.
  std::filesystem::create_symlink("/etc/hostname", repo_.path() / "out.py");
  auto out = post("/summarize-file", {{"workspace_dir", ws_}, {"file_path", "out.py"}, {"module_name", "m"},
                                      {"llm_config", config()}});
  EXPECT_EQ(out["message"], "Failed to read file: the file lies outside workspace_dir");
  // Files that cannot be read are left out of the list instead of failing the call: of the three
  // paths only a.py comes back.
  auto skeletons = post("/skeleton", {{"workspace_dir", ws_}, {"file_paths", {"out.py", "gone.py", "a.py"}}});
  ASSERT_EQ(skeletons["data"].size(), 1u);
  EXPECT_EQ(skeletons["data"][0]["file_path"], "a.py");
  EXPECT_TRUE(provider_.requests().empty());

  // Blanks are a key.
  auto blank = post("/summarize-file", {{"workspace_dir", ws_}, {"file_path", "a.py"}, {"module_name", "m"},
                                        {"llm_config", config("  ")}});
  EXPECT_EQ(blank["data"], Json({{"file_path", "a.py"}, {"summary", "handles login"},
                                 {"keywords", {"OAuth", "auth"}}, {"role", "service"}}));
  const auto requests = provider_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer");  // HTTP drops a header value's trailing blanks
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  const auto body = Json::parse(requests[0].body);
  // Compared on the raw text because parsing into Json sorts the keys: "model" must be the first
  // key and "messages" the second.
  EXPECT_EQ(requests[0].body.substr(0, requests[0].body.find(",\"messages\"")), R"({"model":"m1")");
  // 0.30000001192092896 is 0.3 rounded to a 32-bit float and widened again, so the setting passes
  // through a float on its way to the provider.
  EXPECT_NE(requests[0].body.find(R"(,"max_tokens":7,"temperature":0.30000001192092896})"), std::string::npos)
      << requests[0].body;
  EXPECT_EQ(body["messages"][0], Json({{"role", "system"},
                                       {"content", "你是一个代码分析专家。请严格按照要求的 JSON 格式返回结果，不要包含任何其他文字。"}}));
  EXPECT_NE(prompts()[0].find("文件路径：a.py\n所属模块：m\n代码骨架：\n"), std::string::npos);
  // The keywords column holds JSON as text, hence the escaped quotes inside the expected string.
  EXPECT_EQ(rows("SELECT file_path, keywords FROM kg_file_summaries"), Json::parse(R"([["a.py", "[\"OAuth\",\"auth\"]"]])"));
}

TEST_F(KgRoutes, BodiesAndSettingsAlsoReadAsArraysInFieldOrder) {
  repo_.write("a.py", "def f():\n    pass\n");
  // The positions follow config(): provider, model, base_url, api_key, max_tokens, temperature.
  const Json settings = Json::array({"p", "m1", provider_.base_url() + "/v1", "k", 7, 0.3});
  auto summary = post("/summarize-file", Json::array({ws_, "a.py", "m", settings}));
  EXPECT_EQ(summary["data"]["summary"], "handles login") << summary;
  EXPECT_EQ(post("/skeleton", Json::array({ws_, Json::array({"a.py"})}))["data"].size(), 1u);
  // The first body is itself too short. The second has all four elements, but its settings array
  // has two of six, so the length reported is that of the nested array.
  for (const auto& [body, length] : std::vector<std::pair<Json, std::string>>{
           {Json::array({ws_, "a.py"}), "invalid length 2"},
           {Json::array({ws_, "a.py", "m", Json::array({"p", "m1"})}), "invalid length 2"},
       }) {
    const auto refused = send("POST", "/api/memory/kg/summarize-file", body);
    EXPECT_NE(refused.status, 200u) << body;
    EXPECT_NE(refused.body.find(length), std::string::npos) << refused.body;
  }
  // The one request is the accepted summary; the skeleton call and both refused bodies reach no
  // provider.
  EXPECT_EQ(provider_.requests().size(), 1u);
}

TEST_F(KgRoutes, ProviderFailuresBecomeErrorTexts) {
  repo_.write("a.py", "def f():\n    pass\n");
  struct Case {
    test::FakeResponse reply;
    std::string message;
  };
  // The replies go from no choices and null content, through an HTTP error and a body that is not
  // JSON, to content that parses but has no summary. In the last one, words stand before the
  // fence, and the content is then parsed as it is and fails.
  for (const auto& c : std::vector<Case>{
           {{200, R"({"choices": []})"}, "LLM call failed: No content in LLM response"},
           {{200, chat(nullptr)}, "LLM call failed: No content in LLM response"},
           {{200, "[1]"}, "LLM call failed: No content in LLM response"},
           {{401, ""}, "LLM call failed: LLM API error 401 Unauthorized: "},
           {{200, "not json", "text/plain"}, "LLM call failed: Response parse error: "},
           {{200, chat("{\"summary\": \"\", \"keywords\": [\"x\"]}")},
            "Failed to parse LLM response: Empty summary in LLM response"},
           {{200, chat("[\"a\"]")}, "Failed to parse LLM response: Empty summary in LLM response"},
           {{200, chat("see ```json {\"summary\": \"s\"}```")}, "Failed to parse LLM response: JSON parse error: "},
       }) {
    // The handler refers to c, so it is good for this round only. The next round replaces it, and
    // the call after the loop goes to a closed port and does not run it.
    answer_with([&](const std::string&) { return c.reply; });
    auto reply = post("/summarize-file", {{"workspace_dir", ws_}, {"file_path", "a.py"}, {"module_name", "m"},
                                          {"llm_config", config()}});
    EXPECT_EQ(reply["success"], false);
    // Only the start is compared, since several messages go on with detail from the parser.
    EXPECT_EQ(reply["message"].get<std::string>().substr(0, c.message.size()), c.message) << reply;
  }
  // With no listener on the port the request fails before there is any HTTP status, which gives a
  // different text from the 401 case.
  auto closed = config();
  closed["base_url"] = "http://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port());
  auto reply = post("/summarize-file",
                    {{"workspace_dir", ws_}, {"file_path", "a.py"}, {"module_name", "m"}, {"llm_config", closed}});
  EXPECT_EQ(reply["message"].get<std::string>().rfind("LLM call failed: HTTP request failed: ", 0), 0u) << reply;
  // The API key, in quotes, must not show up in an error text that goes back to the caller.
  EXPECT_EQ(reply["message"].get<std::string>().find("\"k\""), std::string::npos);
  // None of the failed calls may leave a summary row behind.
  EXPECT_EQ(rows("SELECT file_path, summary FROM kg_file_summaries"), Json::array());
}

// Runs the same build twice on an unchanged repository: the second run must skip the files by
// their skeletons but summarize the modules again.
TEST_F(KgRoutes, BuildSummarizesChangedSkeletonsAndEveryModuleWithSummaries) {
  // crates/a is listed and globbed, so its file is in two modules.
  repo_.write("Cargo.toml", "[workspace]\nmembers = [\"crates/a\", \"crates/*\"]\n");
  repo_.write("crates/a/Cargo.toml", "[package]\nname = \"a\"\n");
  repo_.write("crates/a/src/lib.rs", "pub fn login() {}\n");
  repo_.write("crates/b/Cargo.toml", "[package]\nname = \"b\"\n");
  repo_.write("crates/b/src/lib.rs", "// nothing here\n");
  repo_.commit_all("init");
  const Json build = {{"workspace_dir", ws_}, {"llm_config", config()}};
  auto first = post("/build", build)["data"];
  // The count is of module entries, not of distinct ids: crates/a from the list, crates/a from the
  // glob, and crates/b.
  EXPECT_EQ(first["modules_discovered"], 3) << first;
  EXPECT_EQ(first["files_processed"], 3);
  EXPECT_EQ(first["files_skipped"], 2);  // the second reading of a.rs, and b's empty skeleton
  EXPECT_EQ(first["files_summarized"], 1);
  // Both entries of crates/a are summarized; crates/b has no file summary to work from and is
  // passed over.
  EXPECT_EQ(first["modules_summarized"], 2);
  EXPECT_EQ(first["keywords_indexed"], 3);  // OAuth, auth and the modules' shared "core"
  EXPECT_EQ(first["errors"], Json::array());
  // One file call and two module calls.
  EXPECT_EQ(provider_.requests().size(), 3u);

  auto second = post("/build", build)["data"];
  EXPECT_EQ(second["files_summarized"], 0);
  EXPECT_EQ(second["files_skipped"], second["files_processed"]);
  EXPECT_EQ(second["modules_summarized"], 2);
  // Three calls from the first build plus two module calls from the second, with no file call
  // added.
  EXPECT_EQ(provider_.requests().size(), 5u);
  EXPECT_EQ(first["api_endpoints_found"], 0);

  // Both entries of crates/a share one id and so one row, and crates/b has none.
  auto listed = data(get("/api/memory/kg/modules?workspace_dir=" + ws_));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["module_id"], "crates/a");
  EXPECT_EQ(listed[0]["core_files"], R"(["crates/a/src/lib.rs"])");
  EXPECT_EQ(listed[0]["dependency_summary"], "");
}

// Follows src and its neighbour src-tools, whose name starts with the same letters, through
// updates with added, changed and deleted files.
TEST_F(KgRoutes, ModulesStopAtPathBoundariesAndUpdatesFollowChangedFiles) {
  repo_.write("src/a.py", "def a():\n    pass\n");
  repo_.write("src-tools/b.py", "def b():\n    pass\n");
  repo_.write("x.py", "def x():\n    pass\n");
  auto module = post("/summarize-module",
                     {{"workspace_dir", ws_}, {"module_id", "src"}, {"module_type", "directory"}, {"llm_config", config()}});
  EXPECT_EQ(module["message"], "No file summaries found for module: src. Run file summarization first.");
  EXPECT_TRUE(provider_.requests().empty());

  // An empty change list still discovers the modules src and src-tools, but nothing is processed
  // and no call is made.
  auto update = post("/update", {{"workspace_dir", ws_}, {"changed_files", Json::array()}, {"llm_config", config()}});
  EXPECT_EQ(update["data"], Json({{"modules_discovered", 2}, {"files_processed", 0}, {"files_skipped", 0},
                                  {"files_summarized", 0}, {"modules_summarized", 0}, {"keywords_indexed", 0},
                                  {"api_endpoints_found", 0}, {"errors", Json::array()}}));
  EXPECT_TRUE(provider_.requests().empty());

  update = post("/update", {{"workspace_dir", ws_},
                            {"changed_files", {"src/a.py", "src-tools/b.py", "x.py"}},
                            {"llm_config", config()}});
  EXPECT_EQ(update["data"]["files_summarized"], 3) << update;
  EXPECT_EQ(update["data"]["modules_summarized"], 2);
  auto sent = prompts();
  // Three file prompts in the order of changed_files, then one prompt for each of the two modules.
  ASSERT_EQ(sent.size(), 5u);
  // src-tools/b.py begins with the letters "src" but belongs to src-tools, because a module path
  // matches whole path segments only.
  EXPECT_NE(sent[1].find("所属模块：src-tools\n"), std::string::npos);
  // x.py lies at the root, in no module, so it is summarized under the name "unknown" and leads to
  // no module call.
  EXPECT_NE(sent[2].find("所属模块：unknown\n"), std::string::npos);
  // The blank line right after src/a.py ends the list, which shows that src-tools/b.py is not in
  // it.
  EXPECT_NE(sent[3].find("以下是模块 src（类型：directory）中各文件的描述：\n\n- src/a.py: handles login\n\n"),
            std::string::npos)
      << sent[3];
  // Module rows of an update get no keywords.
  EXPECT_EQ(rows("SELECT target_type, target_id FROM kg_keywords WHERE keyword = 'auth' ORDER BY target_id"),
            Json::parse(R"([["file", "src-tools/b.py"], ["file", "src/a.py"], ["file", "x.py"]])"));

  std::filesystem::remove(repo_.path() / "src" / "a.py");
  repo_.write("src/c.py", "def c():\n    pass\n");
  post("/summarize-file", {{"workspace_dir", ws_}, {"file_path", "src/c.py"}, {"module_name", "src"},
                           {"llm_config", config()}});
  // The update names only the deleted file. No file is processed, yet its module is summarized
  // again.
  update = post("/update", {{"workspace_dir", ws_}, {"changed_files", {"src/a.py"}}, {"llm_config", config()}});
  EXPECT_EQ(update["data"]["files_processed"], 0);
  EXPECT_EQ(update["data"]["modules_summarized"], 1);
  // The keywords of the deleted file go, while its summary row stays and is still listed in the
  // module prompt checked below.
  EXPECT_EQ(rows("SELECT target_type, target_id FROM kg_keywords WHERE target_id = 'src/a.py'"), Json::array());
  EXPECT_EQ(rows("SELECT file_path, role FROM kg_file_summaries WHERE file_path = 'src/a.py'"),
            Json::parse(R"([["src/a.py", "service"]])"));
  EXPECT_NE(prompts().back().find("- src/a.py: handles login\n- src/c.py: handles login\n"), std::string::npos);
}

TEST_F(KgRoutes, QueriesReadCountAndClearOneWorkspace) {
  const auto q = "/api/memory/kg/status?workspace_dir=" + ws_;
  EXPECT_EQ(data(get(q)), Json({{"file_summaries_count", 0}, {"module_summaries_count", 0}, {"keywords_count", 0},
                                {"last_updated", nullptr}}));
  EXPECT_EQ(data(get("/api/memory/kg/files?workspace_dir=" + ws_)), Json::array());
  EXPECT_EQ(data(call("DELETE", "/api/memory/kg/clear?workspace_dir=" + ws_)),
            Json({{"files_deleted", 0}, {"modules_deleted", 0}, {"keywords_deleted", 0}}));

  // The same path in two workspaces gives two rows; counts, searches and the clear must keep them
  // apart.
  sql("INSERT INTO kg_file_summaries (file_path, workspace_dir, summary, code_skeleton_hash) VALUES"
      " ('a.rs', '/w', 's', 'h'), ('a.rs', '/v', 's', 'h')");
  sql("INSERT INTO kg_module_summaries (module_id, workspace_dir, summary) VALUES ('m', '/w', 's')");
  sql("INSERT INTO kg_keywords (workspace_dir, keyword, target_type, target_id, relevance) VALUES"
      " ('/w', 'OAuth', 'file', 'a.rs', 0.9), ('/w', 'abc', 'file', 'a.rs', 0.8), ('/w', 'auth', 'module', 'm', 0.7),"
      " ('/w', 'gone', 'file', 'b.rs', 0.6), ('/w', 'other', 'api', 'x', 0.5), ('/v', 'OAuth', 'file', 'a.rs', 1)");
  // The fillers bring /w to 25 keywords, more than the 20 hits one search returns.
  for (int k = 0; k < 20; ++k)
    sql("INSERT INTO kg_keywords (workspace_dir, keyword, target_type, target_id, relevance)"
        " VALUES ('/w', ?, 'file', 'a.rs', 0.1)",
        "filler" + std::to_string(k));
  sql("INSERT INTO kg_node_embeddings (node_id, workspace_dir, node_type, text_for_embedding, embedding, model)"
      " VALUES ('n', '/w', 'file', 't', '[1]', 'e')");
  const auto search = [&](const std::string& ws, const std::string& text) {
    return data(get("/api/memory/kg/search?workspace_dir=" + ws + "&q=" + text));
  };
  auto auth = search("/w", "AUTH");
  // The match ignores case and accepts a part of the keyword, so AUTH finds OAuth (0.9) and auth
  // (0.7), the more relevant one first.
  ASSERT_EQ(auth["keyword_hits"].size(), 2u);
  EXPECT_EQ(auth["keyword_hits"][0]["keyword"], "OAuth");
  EXPECT_EQ(auth["matched_modules"][0]["module_id"], "m");
  EXPECT_EQ(auth["matched_files"][0]["keywords"], "[]");
  // The underscore stands for any one character, as in SQL LIKE, so a_c finds abc.
  EXPECT_EQ(search("/w", "a_c")["keyword_hits"][0]["keyword"], "abc");
  auto all = search("/w", "");
  // An empty text matches all 25 keywords of the workspace, cut to 20. OAuth leads with 0.9, since
  // the row with relevance 1 belongs to /v.
  EXPECT_EQ(all["keyword_hits"].size(), 20u);
  EXPECT_EQ(all["keyword_hits"][0]["keyword"], "OAuth");
  EXPECT_EQ(all["matched_files"].size(), 1u);  // a.rs once; b.rs has no summary
  EXPECT_EQ(search("/w", "gone")["matched_files"], Json::array());
  // The workspace is compared as plain text, so a trailing slash names a different one.
  EXPECT_EQ(search("/w/", "OAuth")["keyword_hits"], Json::array());

  // Five named keywords and twenty fillers make the 25.
  EXPECT_EQ(data(call("DELETE", "/api/memory/kg/clear?workspace_dir=/w")),
            Json({{"files_deleted", 1}, {"modules_deleted", 1}, {"keywords_deleted", 25}}));
  EXPECT_EQ(data(get("/api/memory/kg/status?workspace_dir=/v"))["keywords_count"], 1);
  // Clearing covers summaries and keywords; the node embeddings of the workspace stay.
  EXPECT_EQ(rows("SELECT node_id, workspace_dir FROM kg_node_embeddings"), Json::parse(R"([["n", "/w"]])"));
}

TEST_F(KgRoutes, RouteTable) {
  sql("INSERT INTO kg_module_summaries (module_id, workspace_dir, summary) VALUES ('packages/web', '/w', 's')");
  // The encoded slash keeps the id in one path segment and is decoded after the route is matched.
  // A plain slash makes two segments, which no route takes.
  EXPECT_EQ(data(get("/api/memory/kg/module/packages%2Fweb?workspace_dir=/w"))["module_id"], "packages/web");
  EXPECT_EQ(get("/api/memory/kg/module/packages/web?workspace_dir=/w").status, 404u);
  // An unknown module is a successful reply with null data, not a 404.
  EXPECT_TRUE(data(get("/api/memory/kg/module/nothing?workspace_dir=/w")).is_null());
  EXPECT_EQ(get("/api/memory/kg/module/x").status, 400u);
  EXPECT_EQ(send("POST", "/api/memory/kg/status").status, 405u);
  EXPECT_EQ(get("/api/memory/kg/build").status, 405u);
  EXPECT_EQ(get("/api/memory/files").status, 200u);  // the memory family stays reachable
}

}  // namespace
}  // namespace zq::server::routes::testing

// The PageIndex routes over loopback on a real database, real git
// repositories and the fake agent installed as "claude" on a test PATH,
// answering the prompts by rule.
#include "server/routes/knowledge_graph/pageindex_progress.h"
#include "server/routes/local_routes_fixture.h"
#include "services/knowledge/knowledge_graph/llm_cli/llm_cli.h"
#include "services/knowledge/knowledge_graph/pageindex/files.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/git_repo.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/fs/fd_io.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
namespace pi = services::knowledge_graph::pageindex;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Builds one line of the agent's scenario: a prompt that matches `match` is answered with `text`.
// The text is printed as given, so a caller that wants a JSON answer passes it already dumped.
Json pageindex_rule(const std::string& match, const std::string& text) {
  return Json{{"match", match}, {"actions", {{{"action", "print"}, {"text", text}}}}};
}

// The agent writes "nope" to stderr and exits with code 1. Callers see that as "claude CLI failed
// (exit Some(1)): nope", the text the log and progress checks below look for.
Json pageindex_fail_rule(const std::string& match) {
  return Json{{"match", match},
              {"actions", {{{"action", "print"}, {"text", "nope"}, {"stream", "stderr"}}, {{"action", "exit"}, {"code", 1}}}}};
}

// Records the call in `file` before it answers, so the prompt can be read back with prompt_of once
// the request has returned.
Json pageindex_capture_rule(const std::string& match, const fs::path& file, const std::string& text) {
  return Json{{"match", match},
              {"actions", {{{"action", "capture"}, {"path", file.string()}}, {{"action", "print"}, {"text", text}}}}};
}

// `names` is any JSON value, not a list of strings, so that a test can also have the model choose
// an empty list or numbers.
Json pageindex_selection(const Json& names) {
  return Json{{"thinking", "because"}, {"selected_modules", names}};
}

// A module of `files` file nodes "<name>-f<i>", each with one symbol "<name>-f<i>-s".
struct PageIndexTestModule {
  std::string name;
  // The default lets {"app"} stand for a module with one file; {"core", 2} gives core-f0 and
  // core-f1.
  std::size_t files = 1;
};

// Each test gets its own temporary directory, a registered git repository inside it and a scripted
// agent. A test sets the agent's answers first, then sends requests to the server and compares the
// replies, the captured prompts and the log.
class PageIndexRoutes : public LocalRoutesTest {
 protected:
  // The members are already built when this body runs, so the test agent is in place before the
  // first request. The repository has to be registered here because the routes refuse directories
  // that lie outside every registered repository and workspace.
  PageIndexRoutes() {
    services::knowledge_graph::llm_cli::reset_agent_for_tests();
    data(send("POST", "/api/repos", Json{{"path", repo_.path().string()}}));
    ws_ = repo_.path().string();
    answers({});
  }
  // The reset is repeated at the end so that the next test does not start with agent state left by
  // this one.
  ~PageIndexRoutes() override { services::knowledge_graph::llm_cli::reset_agent_for_tests(); }

  // The rules, then the build's own prompts answered.
  void answers(std::vector<Json> rules) {
    // The build's rules go after the test's own, and a test's rule for the same prompt takes
    // precedence: a failing "PURPOSE summary" rule passed in by a test hides this one. The answer
    // has the shape of the core crate below, two symbols in the first file and one in the second.
    rules.push_back(pageindex_rule("PURPOSE summary", R"({"1": ["sym one", "sym two"], "2": ["sym three"]})"));
    rules.push_back(pageindex_rule("Summarize each source file", R"({"1": "file one", "2": "file two"})"));
    rules.push_back(pageindex_rule("Generate a concise description", "\"A module.\""));
    // Opening the stream truncates the scenario, so each call replaces all earlier rules rather
    // than adding to them. The stream closes on return, which puts the rules on disk before the
    // next request.
    std::ofstream out(agent_.scenario);
    for (const auto& r : rules) out << r.dump() << "\n";
  }

  // A Cargo workspace of two crates, committed.
  void crates() {
    // The order of the members matters: core comes first in the built manifest, and
    // FreshnessReindexAndPatch takes modules[0].file_entries[0] as core/src/lib.rs.
    repo_.write("Cargo.toml", "[workspace]\nmembers = [\"core\", \"app\"]\n");
    repo_.write("core/Cargo.toml", "[package]\nname = \"core\"\n");
    repo_.write("core/src/lib.rs", "pub struct Config;\n\npub fn run() {}\n");
    repo_.write("core/src/util.rs", "fn helper() {}\n");
    repo_.write("app/Cargo.toml", "[package]\nname = \"app\"\n");
    repo_.write("app/src/main.rs", "fn main() {}\n");
    repo_.commit_all("crates");
  }

  // An index written by hand: node ids the test chooses, file entries hashed
  // "sha256:<node id>".
  void write_index(const fs::path& dir, const std::vector<PageIndexTestModule>& modules) {
    // The ASSERTs in this function end only the function, not the test that called it; after a
    // failed write the test runs on and reports further failures.
    std::vector<pi::ManifestModule> entries;
    for (const auto& m : modules) {
      pi::PageIndexDocument doc{m.name, "about " + m.name, {}};
      pi::ManifestModule entry;
      entry.name = m.name;
      entry.index_path = pi::module_doc_file_name(m.name);
      entry.doc_description = "about " + m.name;
      entry.source_files = m.files;
      // Ten lines a file, matching end_index below. A module of one file is therefore listed to
      // the model as "(1 files, 10 lines)".
      entry.source_lines = 10 * m.files;
      for (std::size_t i = 0; i < m.files; ++i) {
        // Module "core" with two files gives the ids core-f0 and core-f1, with the symbols
        // core-f0-s and core-f1-s. Tests write these ids out in the model's answers.
        const auto id = m.name + "-f" + std::to_string(i);
        pi::PageIndexNode symbol;
        // The symbol gets no file_path of its own, so a search result that shows one must have
        // taken it from the enclosing file node.
        symbol.node_id = id + "-s";
        symbol.title = "fn s" + std::to_string(i);
        symbol.summary = "does s";
        symbol.start_index = 2;
        symbol.end_index = 4;
        pi::PageIndexNode file;
        file.node_id = id;
        file.title = "f" + std::to_string(i) + ".rs (10 lines)";
        file.prefix_summary = "file " + id;
        file.start_index = 1;
        file.end_index = 10;
        file.file_path = "src/" + m.name + "/f" + std::to_string(i) + ".rs";
        file.nodes = std::vector<pi::PageIndexNode>{symbol};
        doc.structure.push_back(file);
        // The entry ties path, hash and node id together. Since the hash is made from the id, a
        // result's content_hash shows which entry it was read from.
        entry.file_entries.push_back({*file.file_path, "sha256:" + id, id, {}});
      }
      fs::create_directories(dir);
      ASSERT_TRUE(pi::write_pageindex_file(dir / entry.index_path, pi::to_pageindex_text(doc)));
      entries.push_back(entry);
    }
    // The manifest is written last, once the documents it names exist.
    ASSERT_TRUE(pi::write_pageindex_file(dir / pi::kManifestName, pi::to_pageindex_text(pi::make_manifest(entries))));
  }

  Json post(const std::string& path, const Json& body) { return parsed(send("POST", "/api/memory/kg" + path, body)); }
  // Gives the whole reply, for tests that check the status or a refusal as well as the data.
  test::HttpReply post_reply(const std::string& path, const Json& body) {
    return send("POST", "/api/memory/kg" + path, body);
  }
  // The prompt is the last argument the agent was started with. A capture that cannot be read
  // gives "", in which find() returns npos, so a check that something is absent from a prompt
  // needs another beside it that something is present.
  static std::string prompt_of(const fs::path& capture) {
    auto text = utils::read_file(capture);
    return text ? Json::parse(*text)["argv"].back().get<std::string>() : "";
  }
  // The directory where a workspace's index is kept. A repo_id or a further index is a directory
  // below it.
  std::string root() const { return pi::index_dir_for_repo(ws_); }

  // Must stay the first member: repo_ and agent_ take their paths from it while they are
  // constructed, and they are destroyed before it.
  test::TempDir dir_;
  test::GitRepo repo_{dir_.path() / "repo"};
  std::string ws_;
  test::PromptAgentOnPath agent_{dir_.path()};
};

TEST_F(PageIndexRoutes, SearchChoosesItsIndexAndRefusesDirectoriesOutside) {
  write_index(root(), {{"rootmod"}});
  // A second index nested below the first, with a module name of its own, so that the result tells
  // which of the two was searched.
  write_index(fs::path(root()) / "other", {{"othermod"}});
  const auto selection = dir_.path() / "selection.json";
  // The newline in the second rule's match ends the module name, so the rule cannot match a module
  // whose name merely starts with "othermod".
  answers({pageindex_capture_rule("Select the most relevant", selection, pageindex_selection({"othermod"}).dump()),
           pageindex_rule("Module: othermod\n", R"({"node_list": []})")});

  // index_dir wins over workspace_dir and repo_id.
  auto chosen = data(post_reply("/pageindex/search", {{"index_dir", root() + "/other"},
                                                      {"workspace_dir", ws_},
                                                      {"repo_id", "nothing"},
                                                      {"query", "q"}}));
  EXPECT_EQ(chosen["results"][0]["module"], "othermod");
  // Asked in the Part's words, modules listed as the manifest has them.
  EXPECT_NE(prompt_of(selection).find("Problem: q\n\nModules:\n- **othermod**: about othermod (1 files, 10 lines)\n\n"
                                      "Reply in JSON format:"),
            std::string::npos)
      << prompt_of(selection);
  EXPECT_TRUE(prompt_of(selection).ends_with("Return ONLY the JSON, no other text."));

  // The parent of the repository: a directory that exists but belongs to no registered one, so the
  // refusals below are about its place and not its absence.
  const std::string outside = dir_.path().string();
  // `message` is compared only when the status is not 200, hence the empty string in the accepted
  // case.
  struct Case {
    Json body;
    unsigned status;
    std::string message;
  };
  // With a workspace_dir the index must lie inside that workspace; without one, inside anything
  // registered. The "../../.." case shows that repo_id is joined to the index root before the
  // check, and that the message gives the joined path as it stands.
  for (const auto& c : std::vector<Case>{
           {{{"query", "q"}}, 400, "Either index_dir or workspace_dir is required."},
           {{{"index_dir", outside}, {"workspace_dir", ws_}, {"query", "q"}}, 400,
            "index directory is outside workspace_dir: " + outside},
           {{{"index_dir", outside}, {"query", "q"}}, 400,
            "index directory is outside every registered repository and workspace directory: " + outside},
           {{{"workspace_dir", ws_}, {"repo_id", "../../.."}, {"query", "q"}}, 400,
            "index directory is outside workspace_dir: " + root() + "/../../.."},
           {{{"workspace_dir", outside}, {"query", "q"}}, 400,
            "workspace_dir is outside every registered repository and workspace directory: " + outside},
           // The index_dir alone inside the repository, and a query_embedding without a workspace: no filter.
           {{{"index_dir", root() + "/other"}, {"query", "q"}, {"query_embedding", {1.0, 0.0}}}, 200, ""},
       }) {
    auto reply = post_reply("/pageindex/search", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body << reply.body;
    if (c.status != 200) {
      EXPECT_EQ(refusal(reply), c.message) << c.body;
    }
  }

  // A repository without any index: searched at the root, which fails.
  test::GitRepo bare(dir_.path() / "bare");
  // Registered so that the request passes the directory checks. It then fails on reading the
  // manifest, which is a 500 and not a 400.
  data(send("POST", "/api/repos", Json{{"path", bare.path().string()}}));
  auto none = post_reply("/pageindex/search", {{"workspace_dir", bare.path().string()}, {"query", "q"}});
  EXPECT_EQ(none.status, 500u);
  EXPECT_EQ(refusal(none), "PageIndex search failed: Failed to read manifest: No such file or directory");
}

TEST_F(PageIndexRoutes, SearchOfOneIndexReadsTheModelsAnswers) {
  // Two modules in a single index at the root. In this form one unknown module fails the whole
  // search, while a search across several indexes logs it and goes on.
  write_index(root(), {{"core", 2}, {"app"}});
  struct Case {
    std::string selection;
    std::string error;  // empty: a result
  };
  // Shared by the cases, though only the first of them ends in a result that carries this
  // "thinking".
  const auto tree = pageindex_rule("Module: core\n", R"({"thinking": "t", "node_list": ["core-f0"]})");
  // A code fence around the JSON is accepted, but prose before it is a parse error. Numbers are
  // not module names, so [1, 2] counts as nothing selected, just like the empty list.
  for (const auto& c : std::vector<Case>{
           {"```json\n" + pageindex_selection({"core"}).dump() + "\n```", ""},
           {"Here it is: " + pageindex_selection({"core"}).dump(), "Failed to parse module selection: "},
           {pageindex_selection(Json::array()).dump(), "LLM returned no selected modules"},
           {pageindex_selection({1, 2}).dump(), "LLM returned no selected modules"},
           {pageindex_selection({"core", "nope"}).dump(), "Module not found in manifest: nope"},
       }) {
    answers({pageindex_rule("Select the most relevant", c.selection), tree});
    auto reply = post_reply("/pageindex/search", {{"workspace_dir", ws_}, {"query", "where"}});
    if (c.error.empty()) {
      auto d = data(reply);
      EXPECT_EQ(d["query"], "where");
      EXPECT_EQ(d["thinking"], "because");
      EXPECT_EQ(d["results"][0]["thinking"], "t");
    } else {
      EXPECT_EQ(reply.status, 500u) << c.selection;
      // Only the start is compared, because the parse failure is followed by further detail.
      EXPECT_TRUE(refusal(reply).starts_with("PageIndex search failed: " + c.error)) << reply.body;
    }
  }

  // One of two tree searches fails; unknown ids are dropped; a symbol node
  // has its file's path but no hash, a file node both.
  answers({pageindex_rule("Select the most relevant", pageindex_selection({"app", "core"}).dump()),
           pageindex_fail_rule("Module: app\n"),
           pageindex_rule("Module: core\n",
                          "```json\n" + Json{{"node_list", {"core-f1-s", "ghost", "core-f0", 7}}}.dump() + "\n```")});
  // Set up before the request, since the failed tree search shows only in the log and not in the
  // reply.
  test::LogCapture log;
  auto d = data(post_reply("/pageindex/search", {{"workspace_dir", ws_}, {"query", "where"}}));
  // Two modules were selected and app's search failed, so core's result alone is left and the
  // request still succeeds.
  ASSERT_EQ(d["results"].size(), 1u) << d;
  // The manifest is read back for its generated_at, which write_index does not choose and which
  // each node must repeat as indexed_at.
  const auto manifest = pi::load_existing_manifest(root());
  const auto& nodes = d["results"][0]["relevant_nodes"];
  EXPECT_EQ(d["results"][0]["module"], "core");
  // The tree answer has no "thinking" key, which reads as an empty string.
  EXPECT_EQ(d["results"][0]["thinking"], "");
  const auto& at = manifest->generated_at;
  // Comparing the whole array also fixes the order: nodes come as the model named them, the symbol
  // of the second file before the first file. Of the four ids given, "ghost" and the number 7 are
  // gone.
  EXPECT_EQ(nodes, Json::array({
                       {{"node_id", "core-f1-s"}, {"title", "fn s1"}, {"summary", "does s"},
                        {"file_path", "src/core/f1.rs"}, {"start_line", 2}, {"end_line", 4}, {"indexed_at", at}},
                       {{"node_id", "core-f0"}, {"title", "f0.rs (10 lines)"}, {"summary", "file core-f0"},
                        {"file_path", "src/core/f0.rs"}, {"start_line", 1}, {"end_line", 10},
                        {"content_hash", "sha256:core-f0"}, {"indexed_at", at}},
                   }));
  EXPECT_NE(log.text().find("tree search failed for app: claude CLI failed (exit Some(1)): nope"), std::string::npos)
      << log.text();
}

TEST_F(PageIndexRoutes, SearchAcrossRepositoryIndexes) {
  // No manifest at the root itself, only in directories below it, which is what makes the search
  // cover several indexes. beta is written before alpha so that the listing below cannot owe its
  // order to creation.
  write_index(fs::path(root()) / "beta", {{"core"}});
  write_index(fs::path(root()) / "alpha", {{"core"}, {"util"}});
  // A directory without a manifest must be passed over: it adds no module to the prompt and no
  // error.
  fs::create_directories(fs::path(root()) / "empty");
  const auto selection = dir_.path() / "selection.json";
  // With several indexes a module is named "<directory>::<module>", since both have a "core". The
  // tree prompt still uses the plain name, so one rule answers for both.
  answers({pageindex_capture_rule("Select the most relevant", selection,
                                  pageindex_selection({"alpha::core", "beta::core", "gamma::x", "alpha::core"}).dump()),
           pageindex_rule("Module: core\n", R"({"node_list": ["core-f0"]})")});
  test::LogCapture log;
  auto d = data(post_reply("/pageindex/search", {{"workspace_dir", ws_}, {"query", "q"}}));
  EXPECT_NE(prompt_of(selection).find("- **alpha::core**: about core (1 files, 10 lines)\n"
                                      "- **alpha::util**: about util (1 files, 10 lines)\n"
                                      "- **beta::core**: about core (1 files, 10 lines)\n\n"),
            std::string::npos)
      << prompt_of(selection);
  // Four names were selected: gamma::x does not exist and is dropped, and alpha::core is searched
  // twice because duplicates are kept. That leaves three.
  ASSERT_EQ(d["results"].size(), 3u) << d;
  for (const auto& r : d["results"]) {
    EXPECT_EQ(r["module"], "core");
    EXPECT_EQ(r["relevant_nodes"][0]["content_hash"], "sha256:core-f0");
    // Unlike a search of one index, results drawn from several carry no indexed_at, though they
    // keep the content hash.
    EXPECT_FALSE(r["relevant_nodes"][0].contains("indexed_at"));
  }
  EXPECT_NE(log.text().find("selected module not found: gamma::x"), std::string::npos);
}

TEST_F(PageIndexRoutes, VectorFilterCutsModulesOfMoreThanFifteenFiles) {
  // One module on each side of the limit: 15 files are left whole, 16 are cut to 15.
  write_index(root(), {{"m15", 15}, {"m16", 16}});
  const auto p15 = dir_.path() / "m15.json", p16 = dir_.path() / "m16.json";
  // An empty object is enough as the tree answer, as this test looks at the prompts and not at the
  // results.
  answers({pageindex_rule("Select the most relevant", pageindex_selection({"m15", "m16"}).dump()),
           pageindex_capture_rule("Module: m15\n", p15, "{}"), pageindex_capture_rule("Module: m16\n", p16, "{}")});
  // Every file node embedded; one of each module points away from the question.
  for (const auto* m : {"m15", "m16"})
    for (int i = 0; i < (std::string(m) == "m15" ? 15 : 16); ++i)
      sql("INSERT INTO kg_node_embeddings (node_id, workspace_dir, node_type, text_for_embedding, embedding, model) "
          "VALUES (?, ?, 'file', 't', ?, 'e')",
          std::string(m) + "-f" + std::to_string(i), ws_, std::string(i == 3 ? "[0, 1]" : "[1, 0.5]"));
  // An embedding that is not JSON must not fail the search, nor count among the files kept.
  sql("INSERT INTO kg_node_embeddings (node_id, workspace_dir, node_type, text_for_embedding, embedding, model) "
      "VALUES ('junk', ?, 'file', 't', 'not json', 'e')",
      ws_);
  test::LogCapture log;
  // Against the question [1, 0], file 3's vector [0, 1] has a dot product of 0 and the others' [1,
  // 0.5] one of 1, so file 3 ranks last in both modules.
  data(post_reply("/pageindex/search", {{"workspace_dir", ws_}, {"query", "q"}, {"query_embedding", {1.0, 0.0}}}));
  // Equally dissimilar, yet still present, because m15 does not exceed the limit.
  EXPECT_NE(prompt_of(p15).find("\"m15-f3\""), std::string::npos);
  EXPECT_EQ(prompt_of(p16).find("\"m16-f3\""), std::string::npos) << "the least similar file is hidden";
  // The quotes are part of the search text; without them "m16-f1" would also be found inside
  // "m16-f15".
  EXPECT_NE(prompt_of(p16).find("\"m16-f15\""), std::string::npos);
  EXPECT_EQ(prompt_of(p16).find("\"m16-f3-s\""), std::string::npos) << "a hidden node's children go with it";
  EXPECT_NE(prompt_of(p16).find("\"m16-f4-s\""), std::string::npos);
  EXPECT_NE(log.text().find("vector pre-filter: 16 files \u2192 15 kept (top-15 + 0 without embeddings)"),
            std::string::npos);

  // Without embeddings for the workspace, no filter.
  sql("DELETE FROM kg_node_embeddings");
  data(post_reply("/pageindex/search", {{"workspace_dir", ws_}, {"query", "q"}, {"query_embedding", {1.0, 0.0}}}));
  // The second search captured its prompt anew in the same file, and file 3 is back in it.
  EXPECT_NE(prompt_of(p16).find("\"m16-f3\""), std::string::npos);
}

// One sequence rather than separate cases: each step works on the index and the sources the step
// before it left behind, so the order of the requests matters.
TEST_F(PageIndexRoutes, FreshnessReindexAndPatch) {
  crates();
  // The body may also be an array of positional arguments, with null for those left out.
  auto built = data(post_reply("/pageindex/build", Json::array({ws_, nullptr, nullptr})));
  EXPECT_EQ(built["modules_built"], 2) << built;
  const auto lib_hash = pi::load_existing_manifest(root())->modules[0].file_entries[0].content_hash;

  // A file is given as an object or as a [path, hash] pair. A path the manifest does not list is
  // stale whatever hash comes with it, here even that of another file.
  auto fresh = data(post_reply("/check-freshness", {{"workspace_dir", ws_},
                                                    {"files", {{{"path", "core/src/lib.rs"}, {"content_hash", lib_hash}},
                                                               Json::array({"core/src/util.rs", "sha256:old"}),
                                                               {{"path", "unlisted.rs"}, {"content_hash", lib_hash}}}}}));
  EXPECT_EQ(fresh, Json({{"stale_files", {"core/src/util.rs", "unlisted.rs"}}, {"fresh_files", {"core/src/lib.rs"}}}));
  EXPECT_EQ(refusal(post_reply("/check-freshness", {{"files", Json::array()}})),
            "Either index_dir or workspace_dir is required.");
  // The directory is inside the registered repository, so it passes the place check and fails only
  // for want of a manifest.
  auto missing = post_reply("/check-freshness", {{"index_dir", root() + "/none"}, {"files", Json::array()}});
  EXPECT_EQ(missing.status, 500u);
  EXPECT_EQ(refusal(missing), "Freshness check failed: No manifest found in index directory");

  // Kept to tell afterwards which module documents were rewritten.
  const auto core_doc = utils::read_file(fs::path(root()) / "core.json");
  const auto app_doc = utils::read_file(fs::path(root()) / "app.json");
  // Three ways to be skipped: a file whose content is unchanged, one that is not indexed, and an
  // indexed file spelled through "..". None of them is an error.
  auto unchanged = data(post_reply("/reindex-files", {{"workspace_dir", ws_}, {"files", {"core/src/lib.rs", "nope.rs", "../repo/core/src/lib.rs"}}}));
  EXPECT_EQ(unchanged, Json({{"updated_files", Json::array()},
                             {"skipped_files", {"core/src/lib.rs", "nope.rs", "../repo/core/src/lib.rs"}},
                             {"errors", Json::array()}}));
  EXPECT_EQ(utils::read_file(fs::path(root()) / "core.json"), core_doc);

  repo_.write("core/src/util.rs", "fn helper() {}\nfn more() {}\n");
  repo_.write("core/src/lib.rs", "pub struct Config;\n");
  // app's unchanged file stands between the two changed ones of core; the updated files come back
  // in the order of the request.
  auto changed = data(post_reply("/reindex-files", {{"workspace_dir", ws_},
                                                    {"files", {"core/src/util.rs", "app/src/main.rs", "core/src/lib.rs"}}}));
  EXPECT_EQ(changed, Json({{"updated_files", {"core/src/util.rs", "core/src/lib.rs"}},
                           {"skipped_files", {"app/src/main.rs"}},
                           {"errors", Json::array()}}));
  EXPECT_NE(utils::read_file(fs::path(root()) / "core.json"), core_doc);
  // Only the module that owns a changed file is rewritten.
  EXPECT_EQ(utils::read_file(fs::path(root()) / "app.json"), app_doc);
  EXPECT_EQ(pi::load_existing_module_doc(root(), "core")->structure[1].title, "util.rs (2 lines)");

  // A module gone from the sources; an index that was never built.
  repo_.write("Cargo.toml", "[workspace]\nmembers = [\"core\"]\n");
  // The edit matters: an unchanged file would be reported as skipped, which would hide the error
  // about its missing module.
  repo_.write("app/src/main.rs", "fn main() { run(); }\n");
  auto gone = data(post_reply("/reindex-files", {{"workspace_dir", ws_}, {"files", {"app/src/main.rs"}}}));
  EXPECT_EQ(gone, Json({{"updated_files", Json::array()}, {"skipped_files", Json::array()},
                        {"errors", {"Module app no longer exists"}}}));
  // repo_id "other" names a directory below the index root that no build has filled. The failure
  // comes back in `errors` of a successful reply.
  auto unbuilt = data(post_reply("/reindex-files", {{"workspace_dir", ws_}, {"repo_id", "other"}, {"files", {"a"}}}));
  EXPECT_EQ(unbuilt["errors"], Json({"No manifest found \u2014 run a full build first"}));

  // The patch finds nothing to complete in a fresh build.
  auto patched = data(post_reply("/pageindex/patch", Json::array({ws_})));
  EXPECT_EQ(patched, Json({{"modules_patched", 0}, {"files_patched", 0}, {"symbols_patched", 0},
                           {"file_paths_added", 0}, {"errors", Json::array()}}));
  test::GitRepo bare(dir_.path() / "bare");
  data(send("POST", "/api/repos", Json{{"path", bare.path().string()}}));
  EXPECT_EQ(data(post_reply("/pageindex/patch", {{"workspace_dir", bare.path().string()}}))["errors"],
            Json({"No existing _manifest.json found"}));

  // Builds write only inside the workspace.
  EXPECT_EQ(refusal(post_reply("/pageindex/build", {{"workspace_dir", ws_}, {"output_dir", dir_.path().string()}})),
            "index directory is outside workspace_dir: " + dir_.path().string());
  // A directory that does not exist, even below a repository, or a relative
  // one is refused and never created.
  const std::string not_yet = ws_ + "/not-yet";
  EXPECT_EQ(refusal(post_reply("/pageindex/build", {{"workspace_dir", not_yet}})),
            "workspace_dir is not an existing directory: " + not_yet);
  EXPECT_EQ(refusal(post_reply("/pageindex/build", {{"workspace_dir", "rel"}})),
            "workspace_dir must be an absolute path: rel");
  EXPECT_FALSE(fs::exists(not_yet));
  // A relative path, had it been used, would have been resolved against the current directory of
  // this process.
  EXPECT_FALSE(fs::exists(fs::current_path() / "rel"));
}

// The /pageindex_progress values of the events stream, in order, read until
// `enough` holds for them.
std::vector<Json> pageindex_progress_events(test::HttpClient& client, const std::function<bool(const std::vector<Json>&)>& enough) {
  std::vector<Json> values;
  std::string buffer;
  // On timeout the loop ends and returns what has arrived, so callers must check the values before
  // they index into them.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!enough(values) && std::chrono::steady_clock::now() < deadline) {
    // A read can end in the middle of an event. The rest stays in the buffer until the blank line
    // that closes the event has come.
    buffer += client.read_some(500ms);
    for (auto end = buffer.find("\n\n"); end != std::string::npos; end = buffer.find("\n\n")) {
      const auto event = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      const auto at = event.find("data: ");
      // Keeps only events about build progress; those without data and those for other paths are
      // dropped.
      if (at == std::string::npos || event.find("/pageindex_progress") == std::string::npos) continue;
      // "data: " is six characters long, and the JSON patch follows it.
      auto ops = Json::parse(event.substr(at + 6));
      EXPECT_EQ(ops.size(), 1u);
      EXPECT_EQ(ops[0]["op"], "replace");
      // `enough` is asked again only after all complete events in the buffer are taken, so the
      // result can hold more values than were needed.
      values.push_back(ops[0]["value"]);
    }
  }
  return values;
}

std::size_t pageindex_count(const std::vector<Json>& values, const char* status) {
  return std::count_if(values.begin(), values.end(), [&](const Json& v) { return v["status"] == status; });
}

TEST_F(PageIndexRoutes, IncrementalBuildsReportProgressOnTheEventStreams) {
  crates();
  // Connected before any build is asked for, so that the end of the test can expect every status
  // on this socket.
  auto ws = test::WsClient::connect(server_->port(), "/api/projects/stream/ws");
  ASSERT_TRUE(ws) << ws.error().status;
  (void)ws->next_after_pings(10s);  // the snapshot
  EXPECT_EQ(ws->next_after_pings(10s).data, R"({"Ready":true})");

  // The request is answered as soon as the build is accepted; its outcome is seen only in the
  // events.
  const Json started{{"status", "started"}, {"changed_files_count", 0}};
  EXPECT_EQ(data(post_reply("/pageindex/incremental", {{"workspace_dir", ws_}, {"changed_files", Json::array()}})),
            started);
  // The same request in positional form, sent while the first build may still be running.
  EXPECT_EQ(data(post_reply("/pageindex/incremental", Json::array({ws_, nullptr, Json::array(), nullptr}))), started);

  // This stream is opened after both builds were requested, yet their first announcements are
  // expected on it, so it must deliver earlier events too.
  test::HttpClient client(server_->port());
  client.send_raw("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n" +
                  test::authorization_line(server_->port()) + "\r\n");
  auto values = pageindex_progress_events(client, [](const auto& v) { return pageindex_count(v, "completed") == 2; });
  // Fatal on purpose: completed[1] and values.back() below rely on both builds having finished.
  ASSERT_EQ(pageindex_count(values, "completed"), 2u);
  const Json start{{"status", "building"}, {"message", "PageIndex: incremental build (0 files)"},
                   {"progress_pct", 0}, {"error", nullptr}};
  // Each build announces itself as it is asked for; the second waits for the
  // first, which may already be summarizing by then.
  EXPECT_EQ(values[0], start);
  EXPECT_EQ(std::count(values.begin(), values.end(), start), 2);
  std::vector<Json> first_build_steps;
  // The second announcement can fall anywhere among the first build's steps, so it is filtered out
  // by value and not by position.
  std::copy_if(values.begin() + 1, values.end(), std::back_inserter(first_build_steps),
               [&](const Json& v) { return v != start; });
  ASSERT_FALSE(first_build_steps.empty());
  // A step within a module has no percentage, which is null and not 0.
  EXPECT_EQ(first_build_steps[0], Json({{"status", "building"}, {"message", "[PageIndex] core \u2014 summarizing symbols"},
                                        {"progress_pct", nullptr}, {"error", nullptr}}));
  // One of two modules done: 1 of 2 is 50.
  EXPECT_NE(std::find(values.begin(), values.end(),
                      Json({{"status", "building"}, {"message", "[PageIndex] core"}, {"progress_pct", 50}, {"error", nullptr}})),
            values.end());
  // The first build made everything; the second, after it, found nothing to do.
  std::vector<Json> completed;
  std::copy_if(values.begin(), values.end(), std::back_inserter(completed),
               [](const Json& v) { return v["status"] == "completed"; });
  // Six calls are two modules times the three build prompts: symbols, files and description. With
  // no index present, an empty list of changed files still builds everything.
  EXPECT_EQ(completed[0], Json({{"status", "completed"}, {"message", "PageIndex updated: 2 modules, 6 LLM calls"},
                                {"progress_pct", 100}, {"error", nullptr}}));
  EXPECT_EQ(completed[1]["message"], "PageIndex updated: 0 modules, 0 LLM calls");
  EXPECT_EQ(values.back(), completed[1]);

  // Two symbol batches fail: new symbols need summaries.
  answers({pageindex_fail_rule("PURPOSE summary")});
  // Both files gain a function, extra and other, so each module has a symbol without a summary and
  // must call the agent.
  repo_.write("core/src/lib.rs", "pub struct Config;\npub fn run() {}\npub fn extra() {}\n");
  repo_.write("app/src/main.rs", "fn main() {}\nfn other() {}\n");
  data(post_reply("/pageindex/incremental", {{"workspace_dir", ws_}, {"changed_files", {"core/src/lib.rs", "app/src/main.rs"}}}));
  values = pageindex_progress_events(client, [](const auto& v) { return pageindex_count(v, "failed") == 1; });
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.front()["message"], "PageIndex: incremental build (2 files)");
  // The agent's stderr is passed on with its final newline, which therefore stands before the "; "
  // that joins the errors.
  const std::string one = "claude CLI failed (exit Some(1)): nope\n";
  // One error for each module, core before app. A failed build also ends at 100 percent.
  EXPECT_EQ(values.back(), Json({{"status", "failed"}, {"message", "PageIndex build had 2 errors"}, {"progress_pct", 100},
                                 {"error", "core: batch symbols error: " + one + "; app: batch symbols error: " + one}}));

  // The project socket passes the same events.
  std::vector<std::string> statuses;
  // Ends at the "failed" of the last build. The ASSERT on the frame kind leaves the test when no
  // text frame arrives, so the loop cannot run on for ever.
  while (statuses.empty() || statuses.back() != "failed") {
    auto frame = ws->next_after_pings(20s);
    ASSERT_EQ(frame.kind, test::WsClient::Event::Kind::text) << frame.data;
    auto op = Json::parse(frame.data)["JsonPatch"][0];
    // The socket also carries patches for other paths, which are passed over.
    if (op["path"] == "/pageindex_progress") statuses.push_back(op["value"]["status"]);
  }
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "completed"), 2);
  EXPECT_EQ(statuses.front(), "building");
}

// Three of one is 300 percent, and 300 cut to eight bits is 44. The table also covers zero of
// zero, which must not divide, rounding down from 33.3 to 33, and a count so large that
// multiplying it by 100 would overflow.
TEST(PageIndexProgress, PercentIsHeldAtOneHundred) {
  // done counts errors too and can pass total: 3 of 1 once showed as 44.
  for (const auto& [done, total, pct] : std::vector<std::tuple<std::size_t, std::size_t, int>>{
           {0, 0, 0}, {1, 3, 33}, {3, 3, 100}, {3, 1, 100}, {SIZE_MAX, 2, 100}})
    EXPECT_EQ(knowledge_graph::progress_percent(done, total), pct) << done << "/" << total;
}

}  // namespace
}  // namespace zq::server::routes::testing

/*
 * Runs whole builds against a temporary git repository, with a scripted program standing in for
 * the coding agent, then reads the manifest and documents back from disk. The fixture writes three
 * crates and a set of default answers; a test may put its own rules ahead of them, edit a source
 * file between runs, or hide the agent. Progress and status messages are gathered in the fixture
 * and add up over all runs of one test.
 */
#include "services/knowledge/knowledge_graph/pageindex/builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <future>

#include "services/knowledge/knowledge_graph/llm_cli/llm_cli.h"
#include "services/knowledge/knowledge_graph/pageindex/files.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "utils/fs/fd_io.h"

namespace zq::services::knowledge_graph::pageindex {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// One scenario rule: a prompt containing match is answered by printing text.
Json builder_test_answer(const char* match, const std::string& text) {
  return Json{{"match", match}, {"actions", {{{"action", "print"}, {"text", text}}}}};
}

// A Cargo workspace of three crates (one without sources) in a real git
// repository, and the fake agent installed as "claude" answering every prompt.
class PageIndexBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    llm_cli::reset_agent_for_tests();
    repo.write("Cargo.toml", "[workspace]\nmembers = [\"core\", \"app\", \"nofiles\"]\n");
    repo.write("core/Cargo.toml", "[package]\nname = \"core\"\n");
    // The sources fix the numbers tested below: lib.rs has 3 lines and two symbols, util.rs and
    // main.rs one symbol each, which makes three files and four symbols.
    repo.write("core/src/lib.rs", "pub struct Config;\n\npub fn run() {}\n");
    repo.write("core/src/util.rs", "fn helper() {}\n");
    repo.write("app/Cargo.toml", "[package]\nname = \"app\"\n");
    repo.write("app/src/main.rs", "fn main() {}\n");
    repo.write("nofiles/Cargo.toml", "[package]\nname = \"nofiles\"\n");
    repo.commit_all("crates");
    answers({});
  }
  void TearDown() override { llm_cli::reset_agent_for_tests(); }

  // The default answers, after `first` rules.
  void answers(std::vector<Json> first) {
    // The same answers serve both crates. For app, with one file of one symbol, the surplus texts
    // are left unused and cause no error.
    first.push_back(builder_test_answer("PURPOSE summary", R"({"1": ["sym one", "sym two"], "2": ["sym three"]})"));
    first.push_back(builder_test_answer("Summarize each source file", R"({"1": "file one", "2": "file two"})"));
    first.push_back(builder_test_answer("Generate a concise description", "\"A module.\""));
    // Opening the stream truncates the file, so a second call replaces the rules written by SetUp.
    // Rules go out one JSON object per line, those in first leading, so that they take a prompt
    // before the defaults do.
    std::ofstream out(agent.scenario);
    for (const auto& r : first) out << r.dump() << "\n";
  }

  PageIndexBuildResult run(std::optional<std::vector<std::string>> filter = std::nullopt,
                           std::optional<std::vector<std::string>> changed = std::nullopt) {
    // The two callbacks start empty and are set below; they capture this, so the fixture has to
    // outlive the build.
    BuildRequest request{repo.path(), index, std::move(filter), std::move(changed), nullptr, nullptr};
    request.progress = [this](std::size_t done, std::size_t total, const std::string& id) {
      progress.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + id);
    };
    request.status = [this](const std::string& message) { statuses.push_back(message); };
    return test::on_test_runtime(build(std::move(request)));
  }

  std::vector<std::string> manifest_names() {
    std::vector<std::string> names;
    auto manifest = load_existing_manifest(index);
    if (manifest)
      for (const auto& m : manifest->modules) names.push_back(m.name);
    return names;
  }

  // Declared first because repo, index and agent are initialized from its path, and members are
  // built in declaration order and destroyed in reverse.
  test::TempDir dir;
  test::GitRepo repo{dir / "repo"};
  fs::path index = fs::path(index_dir_for_repo((dir / "repo").string()));
  test::PromptAgentOnPath agent{dir.path()};
  std::vector<std::string> progress;
  std::vector<std::string> statuses;
};

TEST_F(PageIndexBuild, FullBuildThenNothingToDo) {
  auto first = run();
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(first.errors.empty()) << first.errors.front();
  EXPECT_EQ(first.modules_built, 2u);
  EXPECT_EQ(first.modules_skipped, 1u);  // no source files
  EXPECT_EQ(first.total_files, 3u);
  EXPECT_EQ(first.total_nodes, 3u + 4u);  // three files, four symbols
  EXPECT_EQ(first.llm_calls, 6u);         // symbols, prefixes and description for each crate
  EXPECT_EQ(manifest_names(), (std::vector<std::string>{"core", "app"}));
  // nofiles is skipped without a report, so no "3/3" line appears; the total still includes it.
  EXPECT_EQ(progress, (std::vector<std::string>{"1/3 core", "2/3 app"}));
  EXPECT_EQ(statuses.front(), "core \u2014 summarizing symbols");

  auto core = load_existing_module_doc(index, "core");
  ASSERT_TRUE(core);
  EXPECT_EQ(core->doc_description, "A module.");
  ASSERT_EQ(core->structure.size(), 2u);
  EXPECT_EQ(core->structure[0].title, "lib.rs (3 lines)");
  EXPECT_EQ(core->structure[0].prefix_summary, "file one");
  EXPECT_EQ((*core->structure[0].nodes)[1].summary, "sym two");
  EXPECT_EQ((*core->structure[1].nodes)[0].summary, "sym three");
  auto manifest = load_existing_manifest(index);
  // run is a public function and is not listed; only the struct counts as a key type.
  EXPECT_EQ(manifest->modules[0].key_types, std::vector<std::string>{"Config"});
  EXPECT_EQ(manifest->modules[0].file_entries[0].symbols.size(), 2u);

  auto doc_text = utils::read_file(index / "core.json");
  auto second = run();
  EXPECT_EQ(second.modules_built, 0u);
  EXPECT_EQ(second.llm_calls, 0u);
  // Two modules match their hash and nofiles has no sources, which makes three.
  EXPECT_EQ(second.modules_skipped, 3u);
  EXPECT_EQ(utils::read_file(index / "core.json"), doc_text);
  auto rewritten = load_existing_manifest(index);
  // Carried-over entries equal the old ones, yet the new timestamp shows that the manifest was
  // written again.
  EXPECT_EQ(rewritten->modules, manifest->modules);
  EXPECT_NE(rewritten->generated_at, manifest->generated_at);
}

// An empty filter list differs from no filter: it matches no module, so all three are skipped and
// an empty manifest is still written.
TEST_F(PageIndexBuild, ModuleFilters) {
  auto none = run(std::vector<std::string>{});
  EXPECT_EQ(none.modules_skipped, 3u);
  EXPECT_EQ(none.modules_built, 0u);
  EXPECT_TRUE(manifest_names().empty());
  EXPECT_TRUE(load_existing_manifest(index));

  auto core = run(std::vector<std::string>{"cor"});
  EXPECT_EQ(core.modules_built, 1u);
  // The filter is applied before the check for sources, so app and nofiles are both skipped by it.
  EXPECT_EQ(core.modules_skipped, 2u);
  EXPECT_EQ(manifest_names(), std::vector<std::string>{"core"});
}

// Adding a line to util.rs changes the hash of core alone. app is skipped by its hash, nofiles for
// lack of sources, and within core only util.rs is parsed into a new node.
TEST_F(PageIndexBuild, IncrementalRebuildReusesUnchangedFiles) {
  ASSERT_TRUE(run().errors.empty());
  repo.write("core/src/util.rs", "fn helper() {}\nfn more() {}\n");
  auto result = run(std::nullopt, std::vector<std::string>{"core/src/util.rs"});
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(result.modules_built, 1u);
  EXPECT_EQ(result.modules_skipped, 2u);
  auto manifest = load_existing_manifest(index);
  ASSERT_EQ(manifest_names(), (std::vector<std::string>{"core", "app"}));
  const auto& entries = manifest->modules[0].file_entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].symbols.empty());  // lib.rs reused: no skeleton this time
  EXPECT_EQ(entries[1].symbols.size(), 2u);
  auto core = load_existing_module_doc(index, "core");
  EXPECT_EQ(core->structure[0].prefix_summary, "file one");  // the old node, as it was
  EXPECT_EQ(core->structure[1].title, "util.rs (2 lines)");
}

// The symbol prompt fails with exit code 1, yet the file prompt is still sent and the module still
// counts as built. The second rule captures that prompt so its text can be checked.
TEST_F(PageIndexBuild, FailedSymbolBatchLeavesPrefixLinesWithoutSummaries) {
  auto prompt_capture = dir / "prefix.json";
  answers({
      {{"match", "PURPOSE summary"},
       {"actions", {{{"action", "print"}, {"text", "nope"}, {"stream", "stderr"}}, {{"action", "exit"}, {"code", 1}}}}},
      {{"match", "Summarize each source file"},
       {"actions",
        {{{"action", "capture"}, {"path", prompt_capture.string()}}, {{"action", "print"}, {"text", "{}"}}}}},
  });
  auto result = run(std::vector<std::string>{"core"});
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0], "core: batch symbols error: claude CLI failed (exit Some(1)): nope\n");
  EXPECT_EQ(result.modules_built, 1u);
  // The prompt is the last command-line argument given to the agent.
  auto argv = Json::parse(*utils::read_file(prompt_capture))["argv"];
  std::string prompt = argv.back();
  EXPECT_NE(prompt.find("\n=== FILE 1 : lib.rs (3 lines) ===\nContents:\n- struct Config: (no summary)\n"
                        "- pub fn run() { ... }: (no summary)\n"),
            std::string::npos)
      << prompt;
  // The agent answered "{}" to the file prompt, and the missing entry is stored as this
  // placeholder.
  EXPECT_EQ(load_existing_module_doc(index, "core")->structure[0].prefix_summary, "(no summary)");
}

// PATH points at an empty directory after the fixture has set up its agent, so the look-up finds
// nothing. The build stops before creating the index directory or reporting progress.
TEST_F(PageIndexBuild, NoAgentMeansOneErrorAndNoIndex) {
  test::TempDir empty;
  test::ScopedEnv path("PATH", empty.path().c_str());
  auto result = run();
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_TRUE(result.errors[0].starts_with("No AI CLI detected."));
  EXPECT_EQ(result.modules_built + result.modules_skipped + result.total_files + result.llm_calls, 0u);
  EXPECT_FALSE(fs::exists(index));
  EXPECT_TRUE(progress.empty());
}

// Both coroutines get their own copy of the request but share the index directory and so its lock.
// Two modules built in total, not four, shows that the later build read the manifest after the
// earlier one had finished.
TEST_F(PageIndexBuild, ConcurrentBuildsOfOneIndexTakeTurns) {
  BuildRequest request{repo.path(), index, std::nullopt, std::nullopt, nullptr, nullptr};
  auto a = boost::asio::co_spawn(test::test_runtime().executor(), build(request), boost::asio::use_future);
  auto b = boost::asio::co_spawn(test::test_runtime().executor(), build(request), boost::asio::use_future);
  auto ra = a.get();
  auto rb = b.get();
  EXPECT_TRUE(ra.errors.empty() && rb.errors.empty());
  // The second ran after the first and found every module unchanged.
  EXPECT_EQ(ra.modules_built + rb.modules_built, 2u);
  EXPECT_EQ(manifest_names(), (std::vector<std::string>{"core", "app"}));
}

}  // namespace
}  // namespace zq::services::knowledge_graph::pageindex

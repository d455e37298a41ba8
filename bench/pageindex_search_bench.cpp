// The PageIndex search over an index of 200 modules of five files each, with
// the fake coding agent installed as "claude" answering the selection and the
// tree-search prompt with one answer that serves both, beside two runs of the
// fake agent alone with the same two prompts through utils::run_capture:
// what the search costs beyond its two agent runs (reading and parsing the
// manifest and a document, building the prompts, reading the answers).
// The index is generated once in a temporary directory removed at exit.
#ifdef ZQ_FAKE_AGENT_PATH
#include "services/knowledge/knowledge_graph/llm_cli/llm_cli.h"
#include "services/knowledge/knowledge_graph/pageindex/files.h"
#include "services/knowledge/knowledge_graph/pageindex/search.h"
#include "utils/async/runtime.h"
#include "utils/process/env.h"
#include "utils/process/process.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using namespace zq;
namespace pi = services::knowledge_graph::pageindex;

// The index therefore holds 1,000 file nodes, each with one symbol node below it.
constexpr int kSearchModules = 200;
constexpr int kSearchFiles = 5;

// Builds the index on disk, the fake agent's setup and the two baseline prompts. Construction also
// changes this process's environment, which child processes inherit; the destructor removes the
// directory but leaves the environment as set.
struct SearchBenchIndex {
  fs::path dir;
  fs::path index;
  std::vector<std::string> prompts;  // the selection and the tree-search prompt

  SearchBenchIndex() {
    std::string tmpl = (fs::temp_directory_path() / "zq-bench-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs a writable string that already
    // ends in them.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    index = dir / "repo" / ".zelqo" / "pageindex";
    fs::create_directories(index);
    fs::create_directories(dir / "bin");
    fs::create_symlink(ZQ_FAKE_AGENT_PATH, dir / "bin" / "claude");
    // The ids in this answer must exist in the generated index: m0 is the first module, m0-f0 its
    // first file and m0-f1-s the symbol in its second file. The temporary stream closes at the end
    // of the statement, so the file is complete before an agent starts.
    std::ofstream(dir / "scenario.jsonl")
        << nlohmann::json{{"actions",
                           {{{"action", "print"},
                             {"text", R"({"thinking": "t", "selected_modules": ["m0"], "node_list": ["m0-f0", "m0-f1-s"]})"}}}}}
               .dump()
        << "\n";
    // The fake's directory comes first, so a lookup of "claude" finds the symlink before an
    // installed program of that name.
    utils::env::set("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    utils::env::set("FAKE_AGENT_SCENARIO", (dir / "scenario.jsonl").string());
    // Clears an inherited value, so the result does not depend on the shell that started the
    // benchmark.
    utils::env::unset("ZELQO_LLM_AGENT");

    std::vector<pi::ManifestModule> modules;
    pi::PageIndexDocument first;
    for (int m = 0; m < kSearchModules; ++m) {
      const std::string name = "m" + std::to_string(m);
      pi::PageIndexDocument doc{name, "The " + name + " module handles one part of the system.", {}};
      // The entry repeats facts about the document built beside it: five files of 40 lines give
      // 200 lines. Its index_path is also the name the document is written under below.
      pi::ManifestModule entry{name, pi::module_doc_file_name(name), *doc.doc_description, kSearchFiles,
                               40 * kSearchFiles, {"Config"}, "sha256:x", {}};
      for (int f = 0; f < kSearchFiles; ++f) {
        // Module 0, file 1 gives "m0-f1", and its symbol gets "m0-f1-s". Changing this scheme
        // means changing the scenario's node_list as well.
        const std::string id = name + "-f" + std::to_string(f);
        pi::PageIndexNode symbol{"pub fn run_" + std::to_string(f) + "()", 3, 20, id + "-s", "Runs a step.", {}, {}, {}};
        // The symbol's lines, 3 to 20, lie inside its file's range of 1 to 40.
        pi::PageIndexNode file{"f" + std::to_string(f) + ".rs (40 lines)", 1, 40, id, {}, "A source file of " + name + ".",
                               std::vector<pi::PageIndexNode>{symbol}, "src/" + name + "/f" + std::to_string(f) + ".rs"};
        doc.structure.push_back(file);
        entry.file_entries.push_back({*file.file_path, "sha256:" + id, id, {}});
      }
      if (!pi::write_pageindex_file(index / entry.index_path, pi::to_pageindex_text(doc)))
        throw std::runtime_error("write");
      // Keeps the document of m0, the module the canned answer selects, for the tree-search
      // prompt.
      if (m == 0) first = doc;
      modules.push_back(entry);
    }
    auto manifest = pi::make_manifest(modules);
    if (!pi::write_pageindex_file(index / pi::kManifestName, pi::to_pageindex_text(manifest)))
      throw std::runtime_error("write");
    // Uses the library's own prompt builders with the question that the search benchmark asks.
    // Keep the question and the module the same in both places, or the baseline no longer sends
    // matching prompts.
    prompts = {pi::build_module_selection_prompt("where are steps run", manifest),
               pi::build_tree_search_prompt("where are steps run", "m0", pi::build_search_tree(first.structure))};
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  ~SearchBenchIndex() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Created on first use and shared by both benchmarks, so whichever runs first pays for the setup,
// ahead of its timed loop.
SearchBenchIndex& search_bench_index() {
  static SearchBenchIndex index;
  return index;
}

void BM_PageIndexSearch200Modules(benchmark::State& state) {
  auto& data = search_bench_index();
  for (auto _ : state) {
    auto result = utils::block_on(pi::search(data.index, "where are steps run", std::nullopt));
    // The canned answer names one module and two nodes, so a working search returns exactly one
    // result with two relevant nodes.
    if (!result || result->results.size() != 1 || result->results[0].relevant_nodes.size() != 2)
      state.SkipWithError("search failed");
  }
}
// Wall time is needed because the agents run as child processes, whose work this process's CPU
// time would miss.
BENCHMARK(BM_PageIndexSearch200Modules)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FakeAgentTwoRunsSamePrompts(benchmark::State& state) {
  auto& data = search_bench_index();
  const auto& claude = services::knowledge_graph::llm_cli::adapters().front();
  for (auto _ : state) {
    // Runs the prompts one after the other, so one iteration stands for the two agent runs of a
    // single search.
    for (const auto& prompt : data.prompts) {
      utils::SpawnOptions options;
      options.argv = {(data.dir / "bin" / "claude").string()};
      for (auto& a : claude.build_args(prompt)) options.argv.push_back(std::move(a));
      // The child reads end of file at once and cannot wait on the terminal.
      options.stdin_mode = utils::StdioMode::null;
      auto run = utils::run_capture(options);
      if (!run || !run->status.success()) state.SkipWithError("agent run failed");
    }
  }
}
BENCHMARK(BM_FakeAgentTwoRunsSamePrompts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
#endif

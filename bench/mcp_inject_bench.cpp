// Adding one MCP server to an agent's configuration file as the MCP settings
// write it (read, merge, write through the atomic replacement) against parsing and pretty-printing
// the same text with nlohmann/json alone: a 5 MB ".claude.json" and a 1 MB
// JSONC file full of comments.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "executors/mcp/agent_config_file.h"
#include "utils/async/runtime.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;
using Json = nlohmann::ordered_json;

// Whole projects are added until the text reaches 5,000,000 bytes, so the result overshoots by
// less than one project plus the closing lines.
std::string claude_json() {
  std::string out = "{\n  \"numStartups\": 42,\n  \"projects\": {\n";
  for (int p = 0; out.size() < 5'000'000; ++p) {
    out += "    \"/home/dev/project-" + std::to_string(p) + "\": {\n      \"allowedTools\": [],\n      \"history\": [\n";
    for (int h = 0; h < 20; ++h)
      out += "        {\"display\": \"fix the failing test in module " + std::to_string(h) +
             " and update the changelog accordingly\", \"pastedContents\": {}},\n";
    out += "        {\"display\": \"done\", \"pastedContents\": {}}\n      ],\n      \"lastCost\": 0.125\n    },\n";
  }
  // Every generated project ends in a comma, so an empty "/last" entry follows to keep the object
  // strict JSON.
  out += "    \"/last\": {}\n  },\n  \"mcpServers\": {}\n}";
  return out;
}

std::string commented_jsonc() {
  std::string out = "// OpenCode settings\n{\n  \"$schema\": \"https://opencode.ai/config.json\",\n  \"agent\": {\n";
  for (int a = 0; out.size() < 1'000'000; ++a) {
    out += "    // agent " + std::to_string(a) + ": reviews pull requests\n    /* tuned by hand, keep */\n";
    out += "    \"agent-" + std::to_string(a) + "\": {\"model\": \"m\", \"temperature\": 0.2, \"tools\": [\"a\", \"b\"]},\n";
  }
  // The last agent's line also ends in a comma, which leaves a trailing comma before this closing
  // brace. BM_NlohmannJsonc has to remove it before parsing.
  out += "  },\n  \"mcp\": {}\n}\n";
  return out;
}

struct File {
  // Members are initialized in declaration order, so dir is ready when the constructor builds path
  // from it. The directory name depends only on the process id: two File objects alive at once
  // would share it, and the first one destroyed would delete both files.
  fs::path dir = fs::temp_directory_path() / ("zq-mcp-bench-" + std::to_string(::getpid()));
  fs::path path;
  std::string text;
  File(const char* name, std::string content) : path(dir / name), text(std::move(content)) {
    fs::create_directories(dir);
    // The temporary stream is flushed and closed at the end of this statement, so the whole text
    // is written before the first update reads it.
    std::ofstream(path) << text;
  }
  ~File() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void inject(benchmark::State& state, const char* name, std::string text, executors::BaseCodingAgent agent) {
  File file(name, std::move(text));
  const auto config = executors::mcp::agent_mcp_config(agent);
  int i = 0;
  for (auto _ : state) {
    // A new name each time (s0, s1, s2) makes every iteration add an entry instead of replacing
    // one. The file is not reset between iterations, so it grows slightly as the run goes on.
    Json servers = {{"s" + std::to_string(i++), {{"command", "task_tool_server"}, {"args", Json::array()}}}};
    // The callback captures locals by reference, which holds because block_on waits for the update
    // to end before they go out of scope.
    auto r = utils::block_on(executors::mcp::update_agent_config(file.path, config, [&](Json& document) {
      // Starts from the servers already in the document, so earlier entries survive and only one
      // with the same name is replaced.
      Json merged = executors::mcp::get_mcp_servers_from_config_path(document, config.servers_path);
      for (auto& [name, server] : servers.items()) merged[name] = server;
      executors::mcp::set_mcp_servers_in_config_path(document, config.servers_path, std::move(merged));
    }));
    if (!r) state.SkipWithError(r.error().to_string().c_str());
  }
  // Counts the initial text for each iteration, without the entries added since.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.text.size()));
}

void nlohmann_round_trip(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto doc = Json::parse(text, nullptr, true, /*ignore_comments=*/true);
    benchmark::DoNotOptimize(doc.dump(2));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_InjectClaudeJson(benchmark::State& state) {
  inject(state, ".claude.json", claude_json(), executors::BaseCodingAgent::CLAUDE_CODE);
}
void BM_NlohmannClaudeJson(benchmark::State& state) { nlohmann_round_trip(state, claude_json()); }
void BM_InjectJsonc(benchmark::State& state) {
  inject(state, "opencode.jsonc", commented_jsonc(), executors::BaseCodingAgent::OPENCODE);
}
// The JSONC text without its trailing commas, which nlohmann/json refuses.
void BM_NlohmannJsonc(benchmark::State& state) {
  std::string text = commented_jsonc();
  // The pattern matches only where the agent object closes: "},\n  }," becomes "}\n  },", since
  // pos + 1 is the comma after the brace. The erased comma breaks the match, so the loop ends.
  // Comments stay in the text and are skipped by the parser.
  for (auto pos = text.find("},\n  },"); pos != std::string::npos; pos = text.find("},\n  },")) text.erase(pos + 1, 1);
  nlohmann_round_trip(state, text);
}

BENCHMARK(BM_InjectClaudeJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannClaudeJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InjectJsonc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannJsonc)->Unit(benchmark::kMillisecond);

}  // namespace

// A fake coding agent for tests: it plays a JSON-lines scenario, one action
// per line, then exits 0. The scenario comes from `--scenario PATH` or the
// variable FAKE_AGENT_SCENARIO; "--input-format=stream-json" among the
// arguments picks the Claude Code mode (claude_mode.cpp), "app-server" the
// Codex mode (codex_mode.cpp), "--experimental-acp" or "--acp" the Agent
// Client Protocol mode (acp_mode.cpp), `--mode` the protocol otherwise (only
// "plain"). Other arguments are ignored (a capture records them).
//
// Amp mode, chosen by "--execute" "--stream-json" among the arguments: a run
// with "threads" "fork" plays only the actions marked "on": "fork" (its
// output and exit status); any other run first reads all of standard input
// (what a capture records) and plays the actions not marked for the fork.
//
// OpenCode mode, chosen by "serve" followed by "--hostname": a private HTTP
// server (opencode_mode.cpp).
//
// The Cursor agent's and Droid's runs, chosen by "-p" "--output-format=stream-json"
// or "--output-format" "stream-json" among the arguments, read all of
// standard input first, then play the plain actions.
//
// Plain-mode actions ({"action": ...}):
//   print          "text", "stream" ("stdout" default, "stderr"), "count" (lines, default 1)
//   print_hex      "hex": the bytes, then a line feed (output that is not UTF-8)
//   sleep          "ms"
//   write_file     "path" (relative to the working directory), "content"
//   run            "argv": a command run in the working directory; failing ends the agent with 2
//   capture        "path", "env" (names): argv, working directory, those variables
//                  (null when unset) and all of standard input, as one JSON object
//   expect_stdin   "line": the next line of standard input must equal it, else exit 3
//   exit           "code"
//   hang           wait until killed
//   ignore_sigterm, ignore_sigint   (a grandchild started later ignores it too)
//   grandchild     "pid_file": start a process in our group that waits until killed
//
// Prompt mode, chosen by the program's name (argv[0]) being that of a
// summary agent, claude, codex, gemini, amp, qwen or opencode (a link on a
// test PATH), when no other mode's arguments are given: the prompt is the
// last argument, or standard input when that is codex's "-" or claude's
// options end without "--"; each scenario line is a rule {"match": text, "actions":
// [plain-mode actions]} and the first rule whose text the prompt contains
// (a rule without "match" takes any prompt) plays its actions; no rule
// matching exits 65.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_agent/fake_agent_actions.h"

namespace {

using json = nlohmann::ordered_json;
using namespace zq::fake_agent;

// Standard input as read ahead for Amp, the Cursor agent and Droid.
std::optional<std::string> stdin_read_ahead;

void capture(const json& action, const std::vector<std::string>& argv) {
  json out;
  out["argv"] = argv;
  out["cwd"] = std::filesystem::current_path().string();
  out["env"] = env_values(action.value("env", json::array()));
  out["stdin"] = stdin_read_ahead ? *stdin_read_ahead : read_stdin_rest();
  std::ofstream(action.at("path").get<std::string>()) << out.dump();
}

void play(const json& a, const std::vector<std::string>& argv) {
  const std::string kind = a.at("action").get<std::string>();
  if (kind == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(a.at("ms").get<int>()));
  } else if (play_shared(a)) {
  } else if (kind == "capture") {
    capture(a, argv);
  } else if (kind == "expect_stdin") {
    const auto want = a.at("line").get<std::string>();
    const auto got = read_stdin_line();
    if (got != want) die(3, "expected stdin line \"" + want + "\", got \"" + got + "\"");
  } else if (kind == "hang") {
    for (;;) ::pause();
  } else {
    die(64, "unknown action " + kind);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::string scenario_path, mode = "plain";
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--scenario") scenario_path = args[i + 1];
    if (args[i] == "--mode") mode = args[i + 1];
  }
  if (scenario_path.empty())
    if (const char* env = std::getenv("FAKE_AGENT_SCENARIO")) scenario_path = env;
  if (scenario_path.empty()) die(64, "no scenario (--scenario PATH or FAKE_AGENT_SCENARIO)");
  const bool claude = std::find(args.begin(), args.end(), "--input-format=stream-json") != args.end();
  const bool codex = std::find(args.begin(), args.end(), "app-server") != args.end();
  const bool acp = std::find(args.begin(), args.end(), "--experimental-acp") != args.end() ||
                   std::find(args.begin(), args.end(), "--acp") != args.end();
  if (!claude && !codex && !acp && mode != "plain") die(64, "unknown mode " + mode);

  const auto has = [&](std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == a && args[i + 1] == b) return true;
    return false;
  };
  const bool opencode = has("serve", "--hostname");
  const bool amp = has("--execute", "--stream-json");
  const bool amp_fork = amp && has("threads", "fork");
  const bool cursor = has("-p", "--output-format=stream-json");
  const bool droid = has("--output-format", "stream-json");
  if ((amp && !amp_fork) || (!claude && (cursor || droid))) stdin_read_ahead = read_stdin_rest();

  std::vector<json> scenario;
  std::ifstream in(scenario_path);
  if (!in) die(64, "cannot read scenario " + scenario_path);
  std::string line;
  try {
    while (std::getline(in, line))
      if (line.find_first_not_of(" \t\r") != std::string::npos) {
        auto action = json::parse(line);
        if (amp && (action.value("on", "") == "fork") != amp_fork) continue;
        scenario.push_back(std::move(action));
      }
  } catch (const json::exception& e) {
    die(64, std::string("bad scenario line: ") + e.what());
  }
  const std::string program = std::filesystem::path(args[0]).filename().string();
  const bool named_as_summary_agent =
      program == "claude" || program == "codex" || program == "gemini" || program == "amp" || program == "qwen" ||
      program == "opencode";
  if (named_as_summary_agent && !claude && !codex && !acp && !opencode && !amp && !cursor && !droid) {
    try {
      // A prompt too long for an argument comes on standard input: after
      // codex's "-", or to claude when no "--" ends its options.
      const bool on_stdin = args.back() == "-" || (program == "claude" && std::ranges::find(args, "--") == args.end());
      if (on_stdin && !stdin_read_ahead) stdin_read_ahead = read_stdin_rest();
      const std::string& prompt = on_stdin ? *stdin_read_ahead : args.back();
      for (const auto& rule : scenario) {
        if (rule.contains("match") && prompt.find(rule["match"].get<std::string>()) == std::string::npos) continue;
        for (const auto& action : rule.value("actions", json::array())) play(action, args);
        return 0;
      }
    } catch (const json::exception& e) {
      die(64, std::string("bad scenario rule: ") + e.what());
    }
    die(65, "no rule matches the prompt");
  }
  if (claude) return run_claude_mode(scenario, args);
  if (opencode) run_opencode_mode(scenario, args);
  if (codex) run_codex_mode(scenario, args);
  if (acp) run_acp_mode(scenario, args);
  try {
    for (const auto& action : scenario) play(action, args);
  } catch (const json::exception& e) {
    die(64, std::string("bad scenario action: ") + e.what());
  }
  return 0;
}

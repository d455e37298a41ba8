// A fake coding agent for tests: it plays a JSON-lines scenario, one action
// per line, then exits 0. The scenario comes from `--scenario PATH` or the
// variable FAKE_AGENT_SCENARIO; `--mode` picks the protocol (only "plain").
// Other arguments are ignored (a capture records them).
//
// Amp mode, chosen by "--execute" "--stream-json" among the arguments: a run
// with "threads" "fork" plays only the actions marked "on": "fork" (its
// output and exit status); any other run first reads all of standard input
// (what a capture records) and plays the actions not marked for the fork.
//
// Plain-mode actions ({"action": ...}):
//   print          "text", "stream" ("stdout" default, "stderr"), "count" (lines, default 1)
//   sleep          "ms"
//   write_file     "path" (relative to the working directory), "content"
//   run            "argv": a command run in the working directory; failing ends the agent with 2
//   capture        "path", "env" (names): argv, working directory, those variables
//                  (null when unset) and all of standard input, as one JSON object
//   expect_stdin   "line": the next line of standard input must equal it, else exit 3
//   exit           "code"
//   hang           wait until killed
//   ignore_sigterm
//   grandchild     "pid_file": start a process in our group that waits until killed
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using nlohmann::json;

[[noreturn]] void die(int code, const std::string& why) {
  std::string line = "fake_agent: " + why + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(code);
}

void write_line(int fd, const std::string& text) {
  std::string line = text + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) std::_Exit(141);  // the reader went away
    done += static_cast<std::size_t>(n);
  }
}

std::string read_stdin_line() {
  std::string line;
  char c;
  while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

std::string read_stdin_rest() {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(STDIN_FILENO, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

void run_command(const std::vector<std::string>& argv) {
  if (argv.empty()) die(2, "run: empty argv");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) die(2, "run: cannot start " + argv[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(2, "run: " + argv[0] + " failed");
}

void start_grandchild(const std::string& pid_file) {
  const pid_t pid = ::fork();
  if (pid < 0) die(2, "grandchild: fork failed");
  if (pid == 0) {
    for (;;) ::pause();
  }
  std::ofstream(pid_file) << pid;
}

// Standard input as read ahead by Amp mode.
std::optional<std::string> stdin_read_ahead;

void capture(const json& action, const std::vector<std::string>& argv) {
  json out;
  out["argv"] = argv;
  out["cwd"] = std::filesystem::current_path().string();
  json env = json::object();
  for (const auto& name : action.value("env", json::array())) {
    const char* v = std::getenv(name.get<std::string>().c_str());
    env[name.get<std::string>()] = v ? json(v) : json(nullptr);
  }
  out["env"] = env;
  out["stdin"] = stdin_read_ahead ? *stdin_read_ahead : read_stdin_rest();
  std::ofstream(action.at("path").get<std::string>()) << out.dump();
}

void play(const json& a, const std::vector<std::string>& argv) {
  const std::string kind = a.at("action").get<std::string>();
  if (kind == "print") {
    const int fd = a.value("stream", "stdout") == "stderr" ? STDERR_FILENO : STDOUT_FILENO;
    const auto text = a.at("text").get<std::string>();
    for (int i = 0, n = a.value("count", 1); i < n; ++i) write_line(fd, text);
  } else if (kind == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(a.at("ms").get<int>()));
  } else if (kind == "write_file") {
    std::ofstream(a.at("path").get<std::string>()) << a.at("content").get<std::string>();
  } else if (kind == "run") {
    run_command(a.at("argv").get<std::vector<std::string>>());
  } else if (kind == "capture") {
    capture(a, argv);
  } else if (kind == "expect_stdin") {
    const auto want = a.at("line").get<std::string>();
    const auto got = read_stdin_line();
    if (got != want) die(3, "expected stdin line \"" + want + "\", got \"" + got + "\"");
  } else if (kind == "exit") {
    std::exit(a.at("code").get<int>());
  } else if (kind == "hang") {
    for (;;) ::pause();
  } else if (kind == "ignore_sigterm") {
    ::signal(SIGTERM, SIG_IGN);
  } else if (kind == "grandchild") {
    start_grandchild(a.at("pid_file").get<std::string>());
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
  if (mode != "plain") die(64, "unknown mode " + mode);

  const auto has = [&](std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == a && args[i + 1] == b) return true;
    return false;
  };
  const bool amp = has("--execute", "--stream-json");
  const bool amp_fork = amp && has("threads", "fork");
  if (amp && !amp_fork) stdin_read_ahead = read_stdin_rest();

  std::ifstream in(scenario_path);
  if (!in) die(64, "cannot read scenario " + scenario_path);
  std::string line;
  try {
    while (std::getline(in, line))
      if (line.find_first_not_of(" \t\r") != std::string::npos) {
        const auto action = json::parse(line);
        if (amp && (action.value("on", "") == "fork") != amp_fork) continue;
        play(action, args);
      }
  } catch (const json::exception& e) {
    die(64, std::string("bad scenario line: ") + e.what());
  }
  return 0;
}

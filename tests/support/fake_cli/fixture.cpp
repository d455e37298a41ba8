/*
 * Puts a fake executable on PATH under the tool names a test asks for, and shares a temporary
 * directory with it. on() adds an entry and rewrites the whole scenario file, which the executable
 * reads afresh at each run, so replies can be added between runs. Each run's JSON line in the log
 * comes back through runs().
 */
#include "tests/support/fake_cli/fake_cli.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <tuple>

namespace zq::test {
namespace {

namespace fs = std::filesystem;

std::string bin_of(const TempDir& d) { return (d.path() / "bin").string(); }

}  // namespace

FakeCli::FakeCli(std::vector<std::string> tools)
    : path_("PATH", (bin_of(dir_) + ":/usr/bin:/bin").c_str()),
      shell_("SHELL", (dir_.path() / "login-shell").c_str()),
      scenario_("ZQ_FAKE_CLI_SCENARIO", (dir_.path() / "scenario.json").c_str()),
      log_("ZQ_FAKE_CLI_LOG", (dir_.path() / "runs.jsonl").c_str()) {
  fs::create_directories(bin_of(dir_));
  // The executable takes its tool name from the link it was started by, so the link's name decides
  // which scenario entries answer.
  for (const auto& tool : tools) fs::create_symlink(ZQ_FAKE_CLI, fs::path(bin_of(dir_)) / tool);
  // A login shell whose PATH is the test's own, so refreshing PATH finds nothing new.
  const fs::path shell = dir_.path() / "login-shell";
  // The loop leaves the last argument in last: called with -l -c env, the script runs env.
  std::ofstream(shell) << "#!/bin/sh\nPATH='" << bin_of(dir_) << ":/usr/bin:/bin'; export PATH\n"
                       << "for a; do last=\"$a\"; done\nexec /bin/sh -c \"$last\"\n";
  fs::permissions(shell, fs::perms::owner_all);
  write_scenario();
}

void FakeCli::on(const std::string& tool, std::vector<std::string> args, std::vector<FakeCliReply> replies) {
  entries_.emplace_back(tool, std::move(args), std::move(replies));
  write_scenario();
}

void FakeCli::write_scenario() const {
  nlohmann::json scenario = nlohmann::json::object();
  for (const auto& [tool, args, replies] : entries_) {
    nlohmann::json r = nlohmann::json::array();
    for (const auto& reply : replies)
      r.push_back(
          {{"stdout", reply.stdout_text}, {"stderr", reply.stderr_text}, {"exit", reply.exit}, {"run", reply.run}});
    // The first entry that matches answers, so a longer prefix must be given to on() before a
    // shorter one that also fits.
    scenario[tool].push_back({{"args", args}, {"replies", r}});
  }
  std::ofstream(dir_.path() / "scenario.json") << scenario.dump();
}

std::vector<FakeCliRun> FakeCli::runs() const {
  std::vector<FakeCliRun> out;
  // Before the first run there is no log, and the result is empty.
  std::ifstream in(dir_.path() / "runs.jsonl");
  for (std::string line; std::getline(in, line);) {
    const auto j = nlohmann::json::parse(line);
    out.push_back(FakeCliRun{j["tool"], j["args"], j["seen"], j["cwd"], j["files"], j["modes"]});
  }
  return out;
}

}  // namespace zq::test

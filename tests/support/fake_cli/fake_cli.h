// Installs the fake gh and az (main.cpp here) on a temporary PATH
// for one test: the scenario they answer from, the runs they recorded, and a
// login shell that reports the same PATH so a missed lookup stays missed.
// Changes the process environment: use from tests that run one at a time.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zq::test {

struct FakeCliRun {
  std::string tool;
  std::vector<std::string> args;  // as received
  std::vector<std::string> seen;  // as az reads them ("@" files expanded)
  std::string cwd;
  std::map<std::string, std::string> files;  // path -> contents read while it ran
  std::map<std::string, int> modes;          // path -> permission bits of those files
};

struct FakeCliReply {
  FakeCliReply(std::string out = {}, std::string err = {}, int code = 0, std::string shell = {})
      : stdout_text(std::move(out)), stderr_text(std::move(err)), exit(code), run(std::move(shell)) {}
  std::string stdout_text;
  std::string stderr_text;
  int exit;
  std::string run;  // a shell command run first in the tool's working directory; its failure is the reply
};

class FakeCli {
 public:
  // `tools`: the names installed ("gh", "az"); others are absent from PATH.
  explicit FakeCli(std::vector<std::string> tools = {"gh", "az"});
  FakeCli(const FakeCli&) = delete;
  FakeCli& operator=(const FakeCli&) = delete;

  // Commands beginning with `args` answer with `replies` in turn, the last repeating.
  void on(const std::string& tool, std::vector<std::string> args, std::vector<FakeCliReply> replies);
  std::vector<FakeCliRun> runs() const;
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  void write_scenario() const;

  TempDir dir_;
  std::vector<std::tuple<std::string, std::vector<std::string>, std::vector<FakeCliReply>>> entries_;
  ScopedEnv path_, shell_, scenario_, log_;
};

}  // namespace zq::test

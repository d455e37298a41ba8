// Real git repositories for tests: a working repository on "main" with a test
// identity, an optional bare "origin" on disk, and helpers to write files and
// commit; and a sandbox that points HOME at an empty directory so that the
// user's own git configuration never leaks into a test. Not thread-safe; one
// per test.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testing {
class Environment;
}  // namespace testing

namespace zq::test {

// Runs git in `dir`; returns standard output, throws std::runtime_error with
// git's messages when it fails.
std::string run_git(const std::filesystem::path& dir, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env = {});

class GitRepo {
 public:
  // Initialises `dir` (created when missing) on branch "main" with a test identity.
  explicit GitRepo(std::filesystem::path dir);
  // An existing repository or worktree, left as it is.
  static GitRepo at(std::filesystem::path dir);

  const std::filesystem::path& path() const { return path_; }
  std::string git(const std::vector<std::string>& args) const { return run_git(path_, args); }

  void write(const std::filesystem::path& rel, std::string_view content) const;
  void remove(const std::filesystem::path& rel) const;
  std::string read(const std::filesystem::path& rel) const;
  // Stages everything and commits; returns the new HEAD id.
  std::string commit_all(const std::string& message) const;
  std::string head() const;
  std::string rev_parse(const std::string& rev) const;

  // Creates a bare repository at `bare`, adds it as "origin" and pushes main.
  void add_origin(const std::filesystem::path& bare) const;

 private:
  struct Existing {};
  GitRepo(std::filesystem::path dir, Existing) : path_(std::move(dir)) {}
  std::filesystem::path path_;
};

// Gives every test of the calling binary an empty HOME and no system git
// configuration, set up before its first test (so before any git or libgit2
// call). Call once per binary, at static initialisation; the result is what
// ::testing::AddGlobalTestEnvironment returns.
::testing::Environment* add_git_sandbox();

}  // namespace zq::test

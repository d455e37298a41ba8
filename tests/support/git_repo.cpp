/*
 * Drives the real git program so that tests can build and inspect repositories on disk. Git
 * operations go through run_git, one process per command, and a failure becomes an exception, so a
 * test stops at the step that broke. The file helpers touch only the working tree; nothing they do
 * is staged until commit_all. The sandbox changes the process environment, so it has to be
 * registered before any test runs git.
 */
#include "tests/support/git_repo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "tests/support/temp_dir.h"
#include "utils/process/env.h"
#include "utils/process/process.h"

namespace zq::test {

namespace fs = std::filesystem;

std::string run_git(const fs::path& dir, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env) {
  utils::SpawnOptions opts;
  // With -C git itself changes to `dir`, so the test process keeps its own working directory. Each
  // argument is its own argv entry: a message with spaces needs no quoting.
  opts.argv = {"git", "-C", dir.string()};
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  opts.env_set = env;
  auto out = utils::run_capture(opts);
  if (!out) throw std::runtime_error("cannot run git: " + out.error().message());
  if (!out->status.success()) {
    std::string cmd;
    for (const auto& a : args) cmd += " " + a;
    // Git prints some refusals, such as "nothing to commit", on standard output, so both streams
    // go into the message.
    throw std::runtime_error("git" + cmd + " failed: " + out->err + out->out);
  }
  return out->out;
}

GitRepo::GitRepo(fs::path dir) : path_(std::move(dir)) {
  // Must come first: git -C fails on a missing directory.
  fs::create_directories(path_);
  git({"init", "-q", "-b", "main"});
  git({"config", "user.name", "Test User"});
  git({"config", "user.email", "test@example.com"});
}

// The empty tag picks the constructor that only stores the path, so neither init nor config runs.
GitRepo GitRepo::at(fs::path dir) { return GitRepo(std::move(dir), Existing{}); }

void GitRepo::write(const fs::path& rel, std::string_view content) const {
  fs::path p = path_ / rel;
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void GitRepo::remove(const fs::path& rel) const { fs::remove_all(path_ / rel); }

// A file that cannot be opened reads as "", just like an empty one.
std::string GitRepo::read(const fs::path& rel) const {
  std::ifstream f(path_ / rel, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string GitRepo::commit_all(const std::string& message) const {
  git({"add", "-A"});
  // --allow-empty gives a new commit even when nothing changed.
  git({"commit", "-q", "--allow-empty", "-m", message});
  return head();
}

std::string GitRepo::head() const { return rev_parse("HEAD"); }

std::string GitRepo::rev_parse(const std::string& rev) const {
  std::string out = git({"rev-parse", rev});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Needs a commit on main, or the push has nothing to send and throws; the parent directory of
// `bare` must exist.
void GitRepo::add_origin(const fs::path& bare) const {
  run_git(bare.parent_path(), {"init", "-q", "--bare", "-b", "main", bare.string()});
  git({"remote", "add", "origin", bare.string()});
  git({"push", "-q", "origin", "main"});
  git({"fetch", "-q", "origin"});
}

namespace {

class GitSandboxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_.emplace();
    utils::env::set("HOME", home_->path().string());
    utils::env::unset("XDG_CONFIG_HOME");
    utils::env::set("GIT_CONFIG_NOSYSTEM", "1");
    // GIT_DIR and its like would override the repository that -C selects, and the identity
    // variables would override the test user in the config.
    for (const char* v : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL",
                          "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "GIT_EDITOR", "EDITOR", "VISUAL"})
      utils::env::unset(v);
  }
  void TearDown() override { home_.reset(); }

 private:
  std::optional<TempDir> home_;
};

}  // namespace

::testing::Environment* add_git_sandbox() { return ::testing::AddGlobalTestEnvironment(new GitSandboxEnvironment); }

}  // namespace zq::test

#include "utils/process/security.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/temp_dir.h"

namespace zq::utils {
namespace {
namespace fs = std::filesystem;

CommandClass writes(std::vector<std::string> p) { return CommandClass::writes(std::move(p)); }
CommandClass danger(std::string r) { return CommandClass::dangerous(std::move(r)); }

TEST(ClassifyCommand, Table) {
  const std::pair<std::string, CommandClass> cases[] = {
      {"", CommandClass::safe()},
      {"  \t ", CommandClass::safe()},
      {"ls -la", CommandClass::safe()},
      // pipe to a shell with a download tool anywhere
      {"curl -s x | sh", danger("Remote code execution pattern (pipe to shell): curl -s x | sh")},
      {"echo hi | /bin/zsh | wget x",
       danger("Remote code execution pattern (pipe to shell): echo hi | /bin/zsh | wget x")},
      {"curl x || sh", danger("Remote code execution pattern (pipe to shell): curl x || sh")},
      {"sh | curl x", CommandClass::safe()},
      {"cat install.sh | bash", CommandClass::safe()},
      // shell unwrapping
      {"bash -c 'rm -rf build/x*'", danger("Destructive command with glob pattern: rm -rf build/x*")},
      {"bash -lc \"npm install -g pnpm\"", danger("Global package install: npm install -g pnpm")},
      {"sh -c \"bash -c 'sudo ls'\"", danger("Privilege escalation: sudo ls")},
      {"bash -c 'curl x | sh'", CommandClass::safe()},
      {"bash --rcfile x", CommandClass::safe()},
      {"bash script-cleanup.sh", CommandClass::safe()},
      // destructive commands and copies
      {"rm -rf dist", writes({"dist"})},
      {"rm -f", CommandClass::safe()},
      {"rmdir a b", writes({"a", "b"})},
      {"chmod +x", writes({"+x"})},
      {"truncate", writes({})},
      {"cp a b -v", CommandClass::safe()},
      {"cp a /etc/hosts", writes({"/etc/hosts"})},
      {"cp", writes({"cp"})},
      {"cp a b > c", writes({"c", "c"})},
      {"mv a b >c", writes({">c", "c"})},
      {"tee out*.log", danger("tee with glob pattern: tee out*.log")},
      {"dd if=/dev/zero of=x", danger("Low-level disk write: dd if=/dev/zero of=x")},
      // redirections
      {"echo x > out.txt 2>&1", writes({"out.txt"})},
      {"echo x > /dev/null", CommandClass::safe()},
      {"echo x 2>/dev/stderr >>/dev/fd/1", CommandClass::safe()},
      {"echo x > 'x*.log'", danger("Redirect with glob pattern: echo x > 'x*.log'")},
      {"cmd &>> 'my log'", writes({"my log"})},
      {"cmd > >(tee)", CommandClass::safe()},
      {"echo \"a > b\"", CommandClass::safe()},
      {"echo x >", CommandClass::safe()},
      {"echo x >\"a\\\"b\"c", writes({"a\"bc"})},
      // splitting
      {"echo 'a; sudo x'", CommandClass::safe()},
      {"make && sudo make install", danger("Privilege escalation: sudo make install")},
      {"ls & sudo x", CommandClass::safe()},
      {"kill 1; sudo x", danger("Process termination: kill 1")},
      {"rm a; rm b", writes({"a", "b"})},
      // command names and flags
      {"/usr/bin/SUDO ls", danger("Privilege escalation: /usr/bin/SUDO ls")},
      {"pip INSTALL x", CommandClass::safe()},
      {"pip install x", danger("System-wide pip install: pip install x")},
      {"pip install --user x", CommandClass::safe()},
      {"pip install --prefix=/opt x", CommandClass::safe()},
      {"pip3 install --target=dir x", danger("System-wide pip install: pip3 install --target=dir x")},
      {"pip download x", CommandClass::safe()},
      {"git push origin main --force-with-lease",
       danger("Dangerous git operation: git push origin main --force-with-lease")},
      {"git reset --hard", danger("Dangerous git operation: git reset --hard")},
      {"git clean -fdx", CommandClass::safe()},
      {"git push", CommandClass::safe()},
      {"brew list", CommandClass::safe()},
      {"brew install jq", danger("Homebrew package management: brew install jq")},
      {"crontab -l", CommandClass::safe()},
      {"crontab -e", danger("Crontab modification: crontab -e")},
      {"npm ls -g", danger("Global package install: npm ls -g")},
      {"yarn global add x", danger("Global package install: yarn global add x")},
      {"apt-get install x", danger("System package manager: apt-get install x")},
      {"docker ps", danger("Container management: docker ps")},
      {"systemctl stop x", danger("Service management: systemctl stop x")},
      // word splitting details
      {"rm \"a b\" c\\ d", writes({"a b", "c d"})},
      {"rm a # b", writes({"a"})},
      {"rm a 'unclosed", writes({"a"})},
  };
  for (const auto& [cmd, want] : cases) {
    auto got = classify_command(cmd);
    EXPECT_EQ(got.kind, want.kind) << cmd;
    EXPECT_EQ(got.paths, want.paths) << cmd;
    EXPECT_EQ(got.reason, want.reason) << cmd;
  }
}

TEST(ClassifyCommand, LongCommandsAreQuotedByTheirFirst120Bytes) {
  const std::string cmd = "sudo " + std::string(200, 'x');
  EXPECT_EQ(classify_command(cmd).reason, "Privilege escalation: " + cmd.substr(0, 120) + "...");
  // A cut inside a multi-byte character backs off to its start.
  const std::string wide = "sudo " + std::string(114, 'x') + "\u00e9\u00e9";
  EXPECT_EQ(classify_command(wide).reason,
            "Privilege escalation: " + wide.substr(0, 119) + "...");
}

class Policy : public ::testing::Test {
 protected:
  Policy()
      : home_env_("HOME", home_.path().c_str()),
        tmp_env_("TMPDIR", (dir_ / "tmp").c_str()),
        worktree_(dir_ / "wt") {
    fs::create_directories(worktree_);
    fs::create_directories(dir_ / "tmp");
    policy_ = SecurityPolicy::for_worktree(worktree_);
  }
  SecurityDecision cmd(const std::string& c) const { return policy_.evaluate_command(c); }
  bool allowed(const std::string& c) const { return cmd(c).kind == SecurityDecision::Kind::allow; }

  test::TempDir home_, dir_;
  test::ScopedEnv home_env_, tmp_env_;
  fs::path worktree_;
  SecurityPolicy policy_;
};

TEST_F(Policy, RootsAreTheWorktreeTempDirAndAgentDirectories) {
  const auto& roots = policy_.allowed_roots();
  ASSERT_EQ(roots.size(), 14u);
  EXPECT_EQ(roots[0], worktree_);
  EXPECT_EQ(roots[1], dir_ / ("tmp/zelqo-" + std::to_string(::geteuid())));
  EXPECT_EQ(roots[2], home_ / ".zelqo/extensions");
  EXPECT_EQ(roots.back(), home_ / ".config/opencode");
}

TEST_F(Policy, ATempDirectoryOthersMayWriteToIsNoRoot) {
  const fs::path temp = dir_ / ("tmp/zelqo-" + std::to_string(::geteuid()));
  fs::permissions(temp, fs::perms::all);
  const auto policy = SecurityPolicy::for_worktree(worktree_);
  const auto& roots = policy.allowed_roots();
  EXPECT_EQ(std::ranges::count(roots, temp), 0);
  EXPECT_EQ(roots.size(), 13u);
}

TEST_F(Policy, CommandsInsideTheWorktreeAreAllowed) {
  for (const char* c : {"rm -rf dist", "chmod +x", "echo x > out.txt", "rm -f", "ls",
                        "cd sub && rm -rf build", "rm -rf a/../b", "touch x; mv x y"})
    EXPECT_TRUE(allowed(c)) << c;
}

TEST_F(Policy, WritesOutsideNeedApproval) {
  EXPECT_EQ(cmd("rm -rf /usr/local/lib/x"),
            SecurityDecision::requires_approval(
                "Command 'rm -rf /usr/local/lib/x' targets path '/usr/local/lib/x' outside allowed "
                "directories",
                "out_of_scope_command"));
  EXPECT_EQ(cmd("rm -rf ../sibling").category, "out_of_scope_command");
  EXPECT_EQ(cmd("cp a /etc/hosts").reason,
            "Command 'cp a /etc/hosts' targets path '/etc/hosts' outside allowed directories");
  EXPECT_EQ(cmd("sudo ls"), SecurityDecision::requires_approval("Privilege escalation: sudo ls",
                                                                  "dangerous_command"));
}

// Paths the shell rewrites before the command runs cannot be judged as written.
TEST_F(Policy, ShellExpandedPathsNeedApproval) {
  for (const char* c : {"rm -rf ~", "rm -rf ~/x", "rm -rf $HOME/x", "rm -rf ${HOME}", "rm -rf `pwd`/x",
                        "rm -rf $(pwd)/x", "echo x > ~/.bashrc", "bash -c 'rm -rf ~'"}) {
    auto d = cmd(c);
    EXPECT_EQ(d.kind, SecurityDecision::Kind::requires_approval) << c;
    EXPECT_EQ(d.category, "out_of_scope_command") << c;
  }
}

TEST_F(Policy, RelativePathsFollowEarlierCd) {
  EXPECT_EQ(cmd("cd / && rm -rf etc").category, "out_of_scope_command");
  EXPECT_EQ(cmd("cd /tmp; echo x > f").category, "out_of_scope_command");
  EXPECT_EQ(cmd("cd && rm -rf x").category, "out_of_scope_command");
  EXPECT_EQ(cmd("cd - && rm -rf x").category, "out_of_scope_command");
  EXPECT_EQ(cmd("cd $X && rm -rf x").category, "out_of_scope_command");
  EXPECT_EQ(cmd("cd .. && rm -rf wt2").category, "out_of_scope_command");
  EXPECT_TRUE(allowed("cd / && cd " + worktree_.string() + " && rm -rf x"));
  EXPECT_TRUE(allowed("cd .. && rm -rf wt/x"));
}

TEST_F(Policy, SymbolicLinksOutOfTheWorktreeAreFollowed) {
  test::TempDir outside;
  fs::create_directory_symlink(outside.path(), worktree_ / "link");
  EXPECT_EQ(cmd("rm -rf link/x").category, "out_of_scope_command");
  EXPECT_EQ(cmd("echo x > link/new/file").category, "out_of_scope_command");
  EXPECT_EQ(policy_.evaluate_file_path("link/x").category, "out_of_scope_write");
  EXPECT_FALSE(policy_.is_path_allowed(worktree_ / "link/x"));
  // A link from elsewhere into the worktree writes inside it.
  fs::create_directory_symlink(worktree_, outside / "inward");
  EXPECT_TRUE(policy_.is_path_allowed(outside / "inward/file"));
}

TEST_F(Policy, FilePaths) {
  EXPECT_EQ(policy_.evaluate_file_path("src/a.ts"), SecurityDecision::allow());
  EXPECT_EQ(policy_.evaluate_file_path("/etc/passwd"),
            SecurityDecision::requires_approval("Path '/etc/passwd' is outside allowed directories",
                                                "out_of_scope_write"));
  EXPECT_EQ(policy_.evaluate_file_path("../x").kind, SecurityDecision::Kind::requires_approval);
}

TEST_F(Policy, AgentLocationsAnywhereAreAllowed) {
  const fs::path h = home_.path();
  EXPECT_TRUE(policy_.is_path_allowed(h / ".claude/projects/p1/memory/notes.md"));
  EXPECT_TRUE(policy_.is_path_allowed("/tmp/x/.claude/skills/s"));
  EXPECT_TRUE(policy_.is_path_allowed(h / ".zelqo/extensions/e"));
  EXPECT_TRUE(policy_.is_path_allowed(h / ".codex/config.toml"));
  EXPECT_FALSE(policy_.is_path_allowed(h / ".claude/settings.json"));
  EXPECT_FALSE(policy_.is_path_allowed(h / ".claude/projects/memory"));
}

TEST(PolicyPaths, PrivateAliasIsTheSamePath) {
  auto policy = SecurityPolicy::for_worktree("/var/folders/w");
  EXPECT_TRUE(policy.is_path_allowed("/private/var/folders/w/a"));
  EXPECT_FALSE(policy.is_path_allowed("/private/var/folders/wx"));
}

}  // namespace
}  // namespace zq::utils

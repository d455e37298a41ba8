/*
 * Exercises the port and token files end to end on a real file system: how their paths are
 * derived, how they are written and read, and which directories are refused. The fixture points
 * XDG_RUNTIME_DIR at a temporary directory and fixes the worktree id, so its tests write there and
 * not into the user's own directory. Several tests then damage the file or the directory by hand
 * and check the error code that comes back. Environment and working directory belong to the whole
 * process, so scoped helpers put them back.
 */
#include "utils/process/port_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace zq::utils {
namespace {
namespace fs = std::filesystem;

// Restores the old directory even when a test leaves early. Relative paths in other threads would
// shift too, since the working directory is shared by the process.
class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& p) : old_(fs::current_path()) { fs::current_path(p); }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// Uses lstat so that a symbolic link would show its own mode, not its target's; the mask keeps the
// permission bits and drops the file type.
mode_t file_mode(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(WorktreeId, VariableFirstThenWorkingDirectory) {
  test::TempDir dir;
  fs::create_directories(dir / "worktrees/1a2b-fix-login/app");
  {
    test::ScopedEnv id("ZELQO_WORKTREE_ID", " 1a2b \n");
    EXPECT_EQ(worktree_id(), "1a2b");
  }
  // A blank value counts as unset. Holding it for the rest of the test also hides an id set in the
  // shell that runs the tests.
  test::ScopedEnv blank("ZELQO_WORKTREE_ID", "   ");
  {
    ScopedCwd cwd(dir / "worktrees/1a2b-fix-login/app");
    EXPECT_EQ(worktree_id(), "1a2b-fix-login");
  }
  {
    // Here "worktrees" is the last component, so no directory name follows it to serve as the id.
    ScopedCwd cwd(dir / "worktrees");
    EXPECT_EQ(worktree_id(), std::nullopt);
  }
}

class PortFile : public ::testing::Test {
 protected:
  PortFile()
      : runtime_env_("XDG_RUNTIME_DIR", runtime_.path().c_str()),
        id_env_("ZELQO_WORKTREE_ID", "t1") {}
  fs::path dir() const { return runtime_ / "zelqo"; }
  // Declared before the variables, so it exists when its path goes into XDG_RUNTIME_DIR and is
  // removed only after they are destroyed.
  test::TempDir runtime_;
  test::ScopedEnv runtime_env_, id_env_;
};

TEST_F(PortFile, PathNamesTheWorktreeInAPerUserDirectory) {
  EXPECT_EQ(port_file_path("zelqo"), dir() / "zelqo-t1.port");
  test::ScopedEnv no_id("ZELQO_WORKTREE_ID", nullptr);
  test::TempDir plain;
  // A directory outside any worktree; run from a checkout below "/worktrees/", the test would
  // otherwise pick up an id.
  ScopedCwd cwd(plain.path());
  EXPECT_EQ(port_file_path("zelqo"), dir() / "zelqo.port");
  test::ScopedEnv no_runtime("XDG_RUNTIME_DIR", nullptr);
  test::ScopedEnv tmp("TMPDIR", "/var/tmp/x");
  EXPECT_EQ(port_file_path("zelqo"), fs::path("/var/tmp/x/zelqo-" + std::to_string(::geteuid())) / "zelqo.port");
}

TEST_F(PortFile, WritesPrivatelyAndReadsBack) {
  ASSERT_TRUE(write_port_file("zelqo", 19420));
  EXPECT_EQ(file_mode(dir()), 0700u);
  EXPECT_EQ(file_mode(port_file_path("zelqo")), 0600u);
  std::ifstream in(port_file_path("zelqo"));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "19420");
  EXPECT_EQ(read_port_file("zelqo"), 19420);

  // The second text is shorter on purpose: writing "7" over "19420" without replacing it would
  // leave "79420".
  ASSERT_TRUE(write_port_file("zelqo", 7));
  EXPECT_EQ(read_port_file("zelqo"), 7);
  // One entry means that replacing the file left no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
}

TEST_F(PortFile, ReadsOnlyAPortNumber) {
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"19420\n", 19420}, {"+19420", 19420}, {"  65535 ", 65535}, {"0", 0},
      {"65536", {}},      {"-1", {}},        {"", {}},            {"19420a", {}},
      {"+", {}},          {"++1", {}},       {"1 2", {}},
  };
  // Creates the directory and file with acceptable rights; the loop then changes only the content.
  ASSERT_TRUE(write_port_file("zelqo", 1));
  for (auto [text, want] : cases) {
    // The unnamed stream is destroyed at the semicolon, which flushes the text before it is read.
    std::ofstream(port_file_path("zelqo"), std::ios::trunc) << text;
    auto got = read_port_file("zelqo");
    if (want) EXPECT_EQ(got, *want) << text;
    else EXPECT_EQ(got.error(), std::errc::invalid_argument) << text;
  }
  std::ofstream(port_file_path("zelqo"), std::ios::trunc) << " 19420x\n";
  EXPECT_EQ(read_port_file("zelqo").error().message(), "invalid digit found in string");
}

TEST(ParsePort, NamesTheReasonAndTrimsNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"19420", ""},
      {"+80", ""},
      {"0", ""},
      {"", "cannot parse integer from empty string"},
      {"+", "invalid digit found in string"},
      {"-", "invalid digit found in string"},
      {"-1", "invalid digit found in string"},
      {" 80", "invalid digit found in string"},
      {"80 ", "invalid digit found in string"},
      {"++1", "invalid digit found in string"},
      {"65536", "number too large to fit in target type"},
      {"70000x", "number too large to fit in target type"},
  };
  for (auto [text, reason] : cases) {
    auto got = parse_port(text);
    // An empty reason marks a text that must parse. In the other branch "ok" stands for an
    // unexpected success, because error() may not be called on a result that holds a value.
    if (*reason == '\0') EXPECT_TRUE(got) << text;
    else EXPECT_EQ(got ? std::string("ok") : got.error().message(), reason) << text;
  }
  EXPECT_EQ(parse_port("+80"), 80);
}

TEST_F(PortFile, TokenFileSitsBesideItPrivately) {
  EXPECT_EQ(token_file_path("zelqo"), dir() / "zelqo-t1.token");
  EXPECT_EQ(read_token_file("zelqo").error(), std::errc::no_such_file_or_directory);
  ASSERT_TRUE(write_token_file("zelqo", "abc-_9"));
  EXPECT_EQ(file_mode(token_file_path("zelqo")), 0600u);
  EXPECT_EQ(read_token_file("zelqo"), "abc-_9");
  std::ofstream(token_file_path("zelqo"), std::ios::trunc) << " \n";
  EXPECT_EQ(read_token_file("zelqo").error(), std::errc::invalid_argument);

  // Mode 0777 lets others write to the directory, so even the intact token file is no longer read.
  fs::permissions(dir(), fs::perms::all);
  EXPECT_EQ(write_token_file("zelqo", "x").error(), std::errc::permission_denied);
  EXPECT_EQ(read_token_file("zelqo").error(), std::errc::permission_denied);
}

TEST_F(PortFile, MissingFileIsNotFound) {
  EXPECT_EQ(read_port_file("zelqo").error(), std::errc::no_such_file_or_directory);
}

TEST_F(PortFile, RefusesADirectoryOthersControl) {
  fs::create_directory(dir());
  fs::permissions(dir(), fs::perms::all);
  EXPECT_EQ(write_port_file("zelqo", 19420).error(), std::errc::permission_denied);
  EXPECT_EQ(read_port_file("zelqo").error(), std::errc::permission_denied);

  // Removing works only on an empty directory, so this also shows that the refused write left
  // nothing inside.
  fs::remove(dir());
  test::TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), dir());
  EXPECT_EQ(write_port_file("zelqo", 19420).error(), std::errc::permission_denied);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));

  // Only root can give a directory away. The mode is set to owner-only first, leaving the foreign
  // owner as the sole ground for refusal.
  if (::geteuid() == 0) {
    fs::remove(dir());
    fs::create_directory(dir());
    fs::permissions(dir(), fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(::chown(dir().c_str(), 65534, 65534), 0);
    EXPECT_EQ(write_port_file("zelqo", 19420).error(), std::errc::permission_denied);
  }
}

}  // namespace
}  // namespace zq::utils

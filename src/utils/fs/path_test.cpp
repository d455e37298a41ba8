/*
 * Checks the path helpers against tables of literal paths and against real directories and links
 * built in a temporary directory. Tests whose result depends on HOME or TMPDIR set it first, so
 * the expected paths do not vary with the account that runs them. The removal guards and
 * `join_inside` are tested from both sides: what has to be accepted, including paths that do not
 * exist yet, and what has to be refused, above all links and ".." components that lead out of the
 * root.
 */
#include "utils/fs/path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>

#include "tests/support/temp_dir.h"

namespace zq::utils {
namespace {
namespace fs = std::filesystem;

// Another account's home ("~bob") stays as written, and so does a tilde that is not the first
// character.
TEST(ExpandTilde, OnlyALoneTildeOrTildeSlashIsExpanded) {
  test::ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(expand_tilde("~"), fs::path("/home/u"));
  EXPECT_EQ(expand_tilde("~/src"), fs::path("/home/u/src"));
  EXPECT_EQ(expand_tilde("~bob/src"), fs::path("~bob/src"));
  EXPECT_EQ(expand_tilde("/x/~"), fs::path("/x/~"));
}

// Spells out the expected directory name independently of the helper, with the effective user id,
// the same id that `check_private_dir` compares the owner with.
fs::path per_user(const fs::path& tmp) { return tmp / ("zelqo-" + std::to_string(::geteuid())); }

TEST(TempDirs, PerUserUnderTmpdirCreatedPrivate) {
  test::TempDir dir;
  // "T" does not exist yet, so the call has to create the parent as well as the per-user
  // directory.
  test::ScopedEnv tmp("TMPDIR", (dir / "T").c_str());
  EXPECT_EQ(get_zelqo_temp_dir(), per_user(dir / "T"));
  EXPECT_EQ(test::file_mode(per_user(dir / "T")), 0700u);
  EXPECT_EQ(get_zelqo_temp_dir(), per_user(dir / "T")) << "an existing private directory is kept";
}

// Each squatter occupies the per-user name before the helper runs: a directory with every
// permission bit set, a link to another directory, and a plain file. All three have to give the
// same error.
TEST(TempDirs, RefusedWhenOthersCouldPlantFilesInIt) {
  test::TempDir dir;
  test::ScopedEnv tmp("TMPDIR", dir.path().c_str());
  fs::create_directories(dir / "elsewhere");
  const std::function<void()> squatters[] = {
      [&] { fs::create_directory(per_user(dir.path())); fs::permissions(per_user(dir.path()), fs::perms::all); },
      [&] { fs::create_directory_symlink(dir / "elsewhere", per_user(dir.path())); },
      [&] { std::ofstream(per_user(dir.path())) << "x"; },
  };
  for (const auto& squat : squatters) {
    // Clears what the previous round left. For the link, `remove_all` deletes the link and leaves
    // "elsewhere" in place.
    fs::remove_all(per_user(dir.path()));
    squat();
    auto r = get_zelqo_temp_dir();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::make_error_code(std::errc::permission_denied));
    // Nothing under a refused directory counts as managed; workspace subtrees still do.
    EXPECT_FALSE(assert_in_zelqo_managed_dir(per_user(dir.path()) / "worktrees/a"));
    // This path does not exist and owes nothing to the refused directory; the ".zelqo-workspaces"
    // component alone makes it managed.
    EXPECT_TRUE(assert_in_zelqo_managed_dir(dir / ".zelqo-workspaces/ws"));
  }
}

// The alias is matched by whole components: "/private/varx" begins with the characters of
// "/private/var" but is a different directory, so it stays.
TEST(NormalizeMacosPrivateAlias, MapsOnlyVarAndTmp) {
  const std::pair<const char*, const char*> cases[] = {
      {"/private/var/folders/ab/T/zelqo", "/var/folders/ab/T/zelqo"},
      {"/private/tmp", "/tmp"},
      {"/private/var", "/var"},
      {"/private", "/private"},
      {"/private/etc", "/private/etc"},
      {"/private/varx", "/private/varx"},
      {"/var/x", "/var/x"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(normalize_macos_private_alias(in), fs::path(out)) << in;
}

TEST(ContainedRelativePath, OnlyRelativePathsThatNeverClimb) {
  using namespace std::string_view_literals;
  // The `sv` suffix keeps the NUL inside the text. As a plain C string "a\0b" would end after "a"
  // and wrongly count as contained. "a..b" passes because the dots are not a component of their
  // own, while "a/.." fails although it climbs no higher than its start.
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},          {"sub", true},         {"a/b/", true},     {"./a", true},      {"a..b", true},
      {"/abs", false},     {"..", false},         {"a/../b", false},  {"a/..", false},    {"a\0b"sv, false},
  };
  for (auto [path, want] : cases) EXPECT_EQ(is_contained_relative_path(path), want) << path;
}

TEST(MakePathRelative, TextualPrefixFirst) {
  // "/repobc/a.ts" shares characters with "/repo" but no whole component, so it comes back
  // unchanged. The "/private/var/w" row matches only once the macOS alias is taken off.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"src/main.rs", "/repo", "src/main.rs"},
      {"/repo/src/a.ts", "/repo", "src/a.ts"},
      {"/repo", "/repo", "."},
      {"/repo/", "/repo", "."},
      {"/repobc/a.ts", "/repo", "/repobc/a.ts"},
      {"/private/var/w/src/a.ts", "/var/w", "src/a.ts"},
      {"/missing/a.ts", "/repo", "/missing/a.ts"},
  };
  for (auto [path, root, want] : cases) EXPECT_EQ(make_path_relative(path, root), want) << path;
}

// The path through "link" has no textual prefix in common with the root below "repo", so
// "src/a.ts" can only come from resolving the link. "repo2" guards against comparing characters
// instead of components after resolving.
TEST(MakePathRelative, ResolvesSymbolicLinksWhenBothExist) {
  test::TempDir dir;
  fs::create_directories(dir / "repo/src");
  fs::create_directories(dir / "repo2");
  std::ofstream(dir / "repo/src/a.ts") << "x";
  std::ofstream(dir / "repo2/a.ts") << "x";
  fs::create_directory_symlink(dir / "repo", dir / "link");
  const auto root = (dir / "repo").string();
  EXPECT_EQ(make_path_relative((dir / "link/src/a.ts").string(), root), "src/a.ts");
  EXPECT_EQ(make_path_relative((dir / "repo2/a.ts").string(), root), (dir / "repo2/a.ts").string());
}

// Points TMPDIR at a fresh directory and creates the per-user directory in it, so the tests have a
// managed root on disk.
class ManagedDir : public ::testing::Test {
 protected:
  ManagedDir() : tmpdir_("TMPDIR", dir_.path().c_str()) {
    fs::create_directories(managed());
  }
  fs::path managed() const { return per_user(dir_.path()); }
  // Has to stay declared before `tmpdir_`, which is initialised from its path. Destruction runs
  // the other way, so the variable's guard goes before the directory it names.
  test::TempDir dir_;
  test::ScopedEnv tmpdir_;
};

TEST_F(ManagedDir, AcceptsPathsStrictlyBelowManagedRoots) {
  EXPECT_TRUE(assert_in_zelqo_managed_dir(managed() / "worktrees/abc"));
  // Neither component exists: the guard judges where a path lies, not whether there is something
  // to remove.
  EXPECT_TRUE(assert_in_zelqo_managed_dir(managed() / "not-yet-created/x"));
  EXPECT_TRUE(assert_in_zelqo_managed_dir("/home/u/.zelqo-workspaces/ws1"));
  EXPECT_TRUE(assert_in_zelqo_managed_dir("/home/u/.zelqo-workspaces/ws1/repo"));
}

TEST_F(ManagedDir, RefusesEverythingElse) {
  // The managed roots themselves are refused, also when spelled with a final ".". The last entry
  // contains a ".zelqo-workspaces" component but leads to "/home/u/repo", which is why ".." is
  // refused outright.
  const fs::path cases[] = {
      "/",
      "/home/u",
      "/home/u/repo",
      managed(),
      managed() / ".",
      managed() / "",
      "/home/u/.zelqo-workspaces",
      managed() / "../../home",
      managed() / "x/../../..",
      "/home/u/.zelqo-workspaces/../repo",
  };
  for (const auto& p : cases) {
    auto r = assert_in_zelqo_managed_dir(p);
    ASSERT_FALSE(r) << p;
    // The message quotes the path as the caller gave it, not a resolved form.
    EXPECT_TRUE(r.error().starts_with("Safety guard: refusing to remove '" + p.string() + "' \u2014"))
        << r.error();
  }
  // Compares one message in full, including the managed root it names as the expected place.
  EXPECT_EQ(assert_in_zelqo_managed_dir("/home/u").error(),
            "Safety guard: refusing to remove '/home/u' \u2014 path is outside zelqo-managed "
            "directories (expected under '" +
                managed().string() + "' or a '.zelqo-workspaces' subtree)");
}

TEST_F(ManagedDir, SymbolicLinksInTheMiddleAreResolvedTheLastIsNot) {
  test::TempDir outside;
  // A link inside the managed root to a directory outside it: removing below
  // it would delete outside files.
  fs::create_directory_symlink(outside.path(), managed() / "escape");
  EXPECT_FALSE(assert_in_zelqo_managed_dir(managed() / "escape/file"));
  // The trailing slash makes the link a middle component, so it is resolved and the path lands
  // outside, unlike the bare link below.
  EXPECT_FALSE(assert_in_zelqo_managed_dir(managed() / "escape/"));
  // The link itself may go: removing it leaves its target alone.
  EXPECT_TRUE(assert_in_zelqo_managed_dir(managed() / "escape"));
  // A link outside that points into the managed root is still outside.
  fs::create_directory_symlink(managed(), outside / "inward");
  // The last component is not resolved, so the link counts where it lies, in `outside`, and not
  // where it points.
  EXPECT_FALSE(assert_in_zelqo_managed_dir(outside / "inward"));
}

TEST(RemovableBelow, TheSameRuleForARootTheCallerNames) {
  test::TempDir dir;
  const fs::path root = dir / "extensions";
  fs::create_directories(root / "pkg");
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", root / "escape");
  fs::create_directory_symlink(dir / "extensions", dir / "alias");
  // "alias/pkg" is allowed because "alias" is a middle component and resolves to the root.
  // "escape" may be removed as a link, but "escape/file" would reach into "outside".
  const std::pair<fs::path, bool> cases[] = {
      {root / "pkg", true},          {root / "missing", true},      {root / "escape", true},
      {dir / "alias/pkg", true},     {root, false},                 {root / ".", false},
      {root / "escape/file", false}, {root / "pkg/../../outside", false}, {dir / "outside", false},
  };
  for (const auto& [path, allowed] : cases) {
    auto r = assert_removable_below(path, root);
    EXPECT_EQ(r.has_value(), allowed) << path;
    if (!r) {
      EXPECT_TRUE(r.error().starts_with("Safety guard: refusing to remove '" + path.string() + "'")) << r.error();
    }
  }
}

TEST(JoinInside, StaysBelowTheRootThroughLinksOrIsRefused) {
  test::TempDir dir;
  const fs::path root = dir / "ws";
  fs::create_directories(root / "repo/src");
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", root / "out");
  // Relative targets are resolved from the directory that holds the link, so "in" leads to
  // "ws/repo/src" and stays inside.
  fs::create_directory_symlink("repo/src", root / "in");
  // From "ws/repo" this climbs to "outside/new", which does not exist. Creating a file through the
  // link would still write outside the root, so a dangling link has to be refused too.
  fs::create_symlink("../../outside/new", root / "repo/dangling");
  // A link to itself never resolves to a place that could be compared with the root.
  fs::create_symlink("loop", root / "loop");
  const std::pair<const char*, bool> cases[] = {
      {"repo", true},
      {"repo/src", true},
      {"", true},
      {".", true},
      {"./repo//src/", true},
      {"not-yet/created", true},
      {"in/file", true},
      {"/etc", false},
      {"..", false},
      {"repo/../repo", false},
      {"a/../../x", false},
      {"out", false},
      {"out/file", false},
      {"repo/dangling", false},
      {"repo/dangling/deeper", false},
      {"loop", false},
  };
  for (auto [name, inside] : cases) {
    auto joined = join_inside(root, name);
    EXPECT_EQ(joined.has_value(), inside) << name;
    if (joined) {
      // The result is the plain join, with links left unresolved.
      EXPECT_EQ(*joined, root / name) << name;
    }
  }
  // The root may itself be reached through a link.
  fs::create_directory_symlink(root, dir / "ws-link");
  // Both sides have to be resolved: the target of "in" lies below "ws", which does not match the
  // text "ws-link".
  EXPECT_TRUE(join_inside(dir / "ws-link", "in"));
  EXPECT_FALSE(join_inside(dir / "ws-link", "out"));
}

}  // namespace
}  // namespace zq::utils

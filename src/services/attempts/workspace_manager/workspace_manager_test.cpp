// Workspace directories on real repositories: creation with worktrees and
// links, rollback, lazy workspaces, activation, repair by recorded status,
// the old single-repository layout, and the names a workspace refuses.
#include "services/attempts/workspace_manager/workspace_manager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "git/service/index_entries.h"
#include "services/attempts/workspace_manager/workspace_jobs.h"
#include "services/attempts/worktree_manager/worktree_fixture.h"
#include "tests/support/log_capture.h"

namespace zq::services::workspace_manager {
namespace {

namespace fs = std::filesystem;
using db::models::Repo;
using db::models::WorktreeStatus;
using Kind = WorkspaceError::Kind;

// Builds a record in memory with a fresh random id; no database is involved. The name is
// independent of the directory, which lets tests give one directory a refused or repeated name.
Repo repo_at(const fs::path& path, std::string name) {
  Repo r;
  r.id = utils::Uuid::new_v4();
  r.path = path.string();
  r.name = std::move(name);
  return r;
}

// Runs the manager's static functions against one workspace directory, `ws`, with four kinds of
// source: two repositories with tracked files, one that tracks nothing, and a directory that is
// not a repository.
class Workspaces : public worktree_manager::WorktreeFixture {
 protected:
  // `second` gets a commit so that its index has an entry. `empty` gets none, which makes it a
  // repository without git content.
  Workspaces() {
    second.write("lib.c", "int x;\n");
    second.commit_all("second");
    fs::create_directories(plain_dir / "docs");
    std::ofstream(plain_dir / "notes.txt") << "not in git";
  }

  WorkspaceResult<WorktreeContainer> create(std::vector<RepoWorkspaceInput> inputs, bool lazy = false) {
    if (lazy) return run(WorkspaceManager::create_workspace_lazy(ws, std::move(inputs)));
    return run(WorkspaceManager::create_workspace(ws, std::move(inputs), "ws-branch"));
  }
  // The target branches are passed empty, and a repository missing from `statuses` counts as
  // active, so ensure({x}) asks for a worktree of x.
  WorkspaceResult<void> ensure(std::vector<Repo> repos, std::map<utils::Uuid, WorktreeStatus> statuses = {}) {
    return run(WorkspaceManager::ensure_workspace_exists_with_status(ws, std::move(repos), "ws-branch",
                                                                     std::move(statuses), {}));
  }
  // is_regular_file follows links, so the second test is what tells a worktree from a link to one.
  static bool is_worktree(const fs::path& p) { return fs::is_regular_file(p / ".git") && !fs::is_symlink(p); }
  // Compares the path stored in the link, so `target` must be spelled exactly as the link was
  // made; an equivalent path does not match.
  static bool links_to(const fs::path& p, const fs::path& target) {
    return fs::is_symlink(p) && fs::read_symlink(p) == target;
  }

  // The members are initialised in the order declared, so the sources must stay above the Repo
  // records that take their paths. The constructor does not create `ws`, and several tests rely on
  // its absence.
  const fs::path ws = managed / "ws";
  test::GitRepo second{tmp / "second"};
  test::GitRepo empty{tmp / "empty"};
  const fs::path plain_dir = tmp / "plain";
  const Repo main_repo = repo_at(repo.path(), "repo");
  const Repo second_repo = repo_at(second.path(), "second");
  const Repo empty_repo = repo_at(empty.path(), "empty");
  const Repo plain_repo = repo_at(plain_dir, "plain");
};

TEST_F(Workspaces, WorktreesForGitContentAndLinksForTheRest) {
  test::LogCapture logs;
  // `empty` does have a ".git", but tracks no file, so it must be linked just like `plain`.
  auto c = create({{main_repo, "main"}, {plain_repo, "main"}, {empty_repo, "main"}});
  ASSERT_TRUE(c) << c.error().to_string();
  EXPECT_EQ(c->workspace_dir, ws);
  ASSERT_EQ(c->worktrees.size(), 3u);
  // The result keeps the order of the input, so index 1 is `plain` and index 2 is `empty`, and
  // links are listed as well as worktrees.
  EXPECT_EQ(c->worktrees[1].repo_id, plain_repo.id);
  EXPECT_EQ(c->worktrees[1].worktree_path, ws / "plain");
  EXPECT_EQ(c->worktrees[2].source_repo_path, empty.path());
  EXPECT_TRUE(is_worktree(ws / "repo"));
  // The new branch starts from the target branch and has no commit of its own yet.
  EXPECT_EQ(repo.rev_parse("ws-branch"), base);
  EXPECT_TRUE(links_to(ws / "plain", plain_dir));
  EXPECT_TRUE(links_to(ws / "empty", empty.path()));
  EXPECT_EQ(logs.count("Repo 'plain' has no git content, linking source directory directly"), 1);
  EXPECT_EQ(logs.count("Successfully created workspace with 3 worktrees"), 1);
}

TEST_F(Workspaces, ASecondRepositorysFailureRollsTheFirstBack) {
  // No branch "nope" exists, so the second worktree fails after the first one has been made, which
  // gives the rollback something to undo.
  auto c = create({{main_repo, "main"}, {second_repo, "nope"}});
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().kind, Kind::PartialCreation);
  EXPECT_EQ(c.error().to_string(),
            "Partial workspace creation failed: Failed to create worktree for repo 'second': Branch not found: nope");
  EXPECT_FALSE(fs::exists(ws)) << "empty after the rollback";
  // Deleting the files alone would leave the worktree known to git, so the registration is checked
  // too.
  EXPECT_FALSE(registered(ws / "repo"));
  EXPECT_EQ(repo.rev_parse("ws-branch"), base) << "a created branch stays";
}

// Here the entry to undo is a link, and the directory existed before the creation with a file of
// its own. The rollback must take the link and nothing else.
TEST_F(Workspaces, ARollbackKeepsAWorkspaceDirectoryThatHoldsOtherFiles) {
  fs::create_directories(ws);
  std::ofstream(ws / "keep.txt") << "x";
  ASSERT_FALSE(create({{plain_repo, "main"}, {second_repo, "nope"}}));
  EXPECT_FALSE(fs::exists(ws / "plain"));
  EXPECT_TRUE(fs::exists(plain_dir / "notes.txt")) << "the link's target is untouched";
  EXPECT_TRUE(fs::exists(ws / "keep.txt"));
}

// `repo` has git content and would get a worktree from create_workspace, so its link shows that
// the lazy path does not make that distinction.
TEST_F(Workspaces, LazyWorkspacesAreLinksOnly) {
  auto c = create({{main_repo, "main"}, {plain_repo, "main"}}, true);
  ASSERT_TRUE(c);
  EXPECT_TRUE(links_to(ws / "repo", repo.path()));
  EXPECT_TRUE(links_to(ws / "plain", plain_dir));
  EXPECT_THROW(repo.rev_parse("refs/heads/ws-branch"), std::runtime_error) << "no branch is created";
}

TEST_F(Workspaces, NoRepositoriesIsRefusedBeforeAnythingIsCreated) {
  // Creation, lazy creation and repair each have to refuse an empty list, with the same text.
  const WorkspaceError errors[] = {create({}).error(), create({}, true).error(), ensure({}).error()};
  for (const auto& e : errors) EXPECT_EQ(e.to_string(), "No repositories provided");
  EXPECT_FALSE(fs::exists(ws));
}

TEST_F(Workspaces, NamesThatAreNoEntryOrRepeatAreRefusedBeforeAnythingIsTouched) {
  // `victim` serves as a workspace directory below. With the name "" or "." the entry would be
  // `victim` itself, and replacing that entry would delete work.txt.
  fs::create_directories(managed / "victim");
  std::ofstream(managed / "victim/work.txt") << "x";
  const fs::path inner = managed / "outer/ws";  // ".." of it would be managed/outer
  // The last name is built with its length, 3, because the literal would otherwise end at the NUL
  // and become the harmless name "a".
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", std::string("a\0b", 3)}) {
    SCOPED_TRACE(name);
    auto r = run(WorkspaceManager::create_workspace(inner, {{repo_at(plain_dir, name), "main"}}, "b"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::InvalidPath);
    EXPECT_TRUE(r.error().to_string().starts_with("Path safety guard: repository name '"));
    // Activation and repair take names from their callers too, so the same refusal is expected
    // from them and not just from creation.
    EXPECT_FALSE(run(WorkspaceManager::activate_repo(managed / "victim", repo_at(repo.path(), name), "b", "main")));
    EXPECT_FALSE(ensure({repo_at(plain_dir, name)}));
  }
  EXPECT_FALSE(fs::exists(inner));
  EXPECT_FALSE(fs::exists(ws));
  EXPECT_TRUE(fs::exists(managed / "victim/work.txt"));

  // Two different repositories under one name. The check runs over the whole list first, so not
  // even the first entry is made.
  auto twice = create({{main_repo, "main"}, {repo_at(second.path(), "repo"), "main"}});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().to_string(), "Path safety guard: two repositories of the workspace are named 'repo'");
  EXPECT_FALSE(fs::exists(ws));
  EXPECT_FALSE(ensure({main_repo, repo_at(second.path(), "repo")}));
  EXPECT_FALSE(create({{main_repo, "main"}, {repo_at(second.path(), "repo"), "main"}}, true));
  EXPECT_FALSE(fs::exists(ws / "repo"));
}

// Three starting states for activation: a link is replaced by a worktree, a finished worktree is
// left as it is, and a plain directory is replaced only where the guard allows it.
TEST_F(Workspaces, ActivationOfALinkAFinishedWorktreeAndAPlainDirectory) {
  ASSERT_TRUE(create({{main_repo, "main"}}, true));
  ASSERT_TRUE(run(WorkspaceManager::activate_repo(ws, main_repo, "ws-branch", "main")));
  EXPECT_TRUE(is_worktree(ws / "repo"));
  EXPECT_TRUE(fs::exists(repo.path() / "README.md")) << "the link's target is untouched";

  // The untracked file is the witness: recreating the worktree would lose it, so its survival
  // shows that the second activation left the worktree in place.
  std::ofstream(ws / "repo/untracked.txt") << "work";
  test::LogCapture logs;
  ASSERT_TRUE(run(WorkspaceManager::activate_repo(ws, main_repo, "ws-branch", "main")));
  EXPECT_EQ(logs.count("Repo 'repo' already appears to be an active worktree"), 1);
  EXPECT_TRUE(fs::exists(ws / "repo/untracked.txt"));

  // A plain directory is replaced inside the managed directories, never outside.
  fs::create_directories(ws / "second/leftover");
  // `second` was not part of the lazy workspace, so its entry is just the directory made above,
  // without a ".git".
  ASSERT_TRUE(run(WorkspaceManager::activate_repo(ws, second_repo, "ws-branch", "main")));
  EXPECT_TRUE(is_worktree(ws / "second"));
  fs::create_directories(outside / "second");
  std::ofstream(outside / "second/mine.txt") << "x";
  // The same kind of directory, but under `outside`. The guard's text arrives behind the workspace
  // error's own prefix, and the user's file is still there.
  auto r = run(WorkspaceManager::activate_repo(outside, second_repo, "other", "main"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::InvalidPath);
  EXPECT_TRUE(r.error().to_string().starts_with("Path safety guard: Safety guard: refusing to remove"));
  EXPECT_TRUE(fs::exists(outside / "second/mine.txt"));
}

// Starts from links only and takes the entries through the states a repair can meet. The steps
// build on each other: the worktree made for `second` is the one kept, and later broken, further
// down.
TEST_F(Workspaces, RepairFollowsTheRecordedStatus) {
  ASSERT_TRUE(create({{main_repo, "main"}, {second_repo, "main"}, {plain_repo, "main"}}, true));
  const std::map<utils::Uuid, WorktreeStatus> reference = {{main_repo.id, WorktreeStatus::reference},
                                                           {second_repo.id, WorktreeStatus::reference}};
  // Links of reference entries stay; an active entry (status absent) becomes a worktree.
  ASSERT_TRUE(ensure({main_repo, plain_repo}, {{main_repo.id, WorktreeStatus::reference}}));
  EXPECT_TRUE(links_to(ws / "repo", repo.path()));
  // No status is given for `second`, so it counts as active and its link is turned into a
  // worktree.
  ASSERT_TRUE(ensure({second_repo}));
  EXPECT_TRUE(is_worktree(ws / "second"));

  // A reference entry that is a finished worktree is kept and ensured as active.
  std::ofstream(ws / "second/untracked.txt") << "work";
  test::LogCapture logs;
  // The record says reference for both, but `second` is a worktree with work in it. Following the
  // record here would throw that work away, so what is on disk wins.
  ASSERT_TRUE(ensure({main_repo, second_repo}, reference));
  EXPECT_EQ(logs.count("Repo 'second' has DB status Reference but filesystem shows a completed worktree"), 1);
  EXPECT_TRUE(fs::exists(ws / "second/untracked.txt"));

  // A reference entry that is missing or a broken directory becomes a link again.
  fs::remove(ws / "repo");
  fs::remove_all(ws / "second");
  // A directory without a ".git" is neither a link nor a worktree, which is the broken state the
  // next repair must recognise.
  fs::create_directories(ws / "second/half");
  ASSERT_TRUE(ensure({main_repo, second_repo}, reference));
  EXPECT_EQ(logs.count("Repo 'second' has DB status Reference but found a broken directory (no .git marker)"), 1);
  EXPECT_TRUE(links_to(ws / "repo", repo.path()));
  EXPECT_TRUE(links_to(ws / "second", second.path()));
}

TEST_F(Workspaces, RepairOfARepositoryWithoutGitContentRelinksOnlyWhatIsBroken) {
  ASSERT_TRUE(create({{plain_repo, "main"}}));
  test::LogCapture logs;
  // Both statuses are tried because neither may change the entry: without git content there is
  // nothing to make a worktree from, even when the repository is active.
  ASSERT_TRUE(ensure({plain_repo}, {{plain_repo.id, WorktreeStatus::reference}}));
  ASSERT_TRUE(ensure({plain_repo}));
  // The capture started after the creation, so the link made there is not counted.
  EXPECT_EQ(logs.count("Linked non-git repo"), 0) << "a working link is left alone";

  fs::remove(ws / "plain");
  // The link itself is present but its target is not, so a repair that looked only for a link
  // would wrongly leave it.
  fs::create_directory_symlink(tmp / "gone", ws / "plain");  // dangling
  ASSERT_TRUE(ensure({plain_repo}));
  EXPECT_TRUE(links_to(ws / "plain", plain_dir));
  EXPECT_EQ(logs.count("Linked non-git repo " + plain_dir.string() + " -> " + (ws / "plain").string()), 1);
}

// Git content is the index's entries, read in-process; an index libgit2
// cannot read (a split one) is asked of git instead, with the same answer.
TEST_F(Workspaces, GitContentIsAnEntryInTheIndexHoweverItIsStored) {
  EXPECT_TRUE(WorkspaceManager::repo_has_git_content(repo.path()));
  EXPECT_FALSE(WorkspaceManager::repo_has_git_content(empty.path()));
  EXPECT_FALSE(WorkspaceManager::repo_has_git_content(plain_dir));
  empty.write("staged.txt", "only added\n");
  empty.git({"add", "staged.txt"});
  // Staging is enough: the answer comes from the index, and this repository still has no commit.
  EXPECT_TRUE(WorkspaceManager::repo_has_git_content(empty.path()));

  // After this the entries lie in a shared index file beside the index. The in-process reader
  // gives no answer, as the next line checks, so the result comes from `git ls-files`.
  second.git({"update-index", "--split-index"});
  ASSERT_EQ(git::index_has_entries(second.path()), std::nullopt);
  EXPECT_TRUE(WorkspaceManager::repo_has_git_content(second.path()));
}

TEST_F(Workspaces, TheOldSingleRepositoryLayoutMovesIntoItsEntry) {
  fs::create_directories(managed);
  // In the old layout the workspace directory is itself the worktree, with no entry per
  // repository. It is built with git directly because the manager's creators make entries.
  repo.git({"worktree", "add", "-q", "-b", "ws-branch", ws.string()});
  std::ofstream(ws / "untracked.txt") << "work";
  test::LogCapture logs;
  ASSERT_TRUE(ensure({main_repo}));
  EXPECT_TRUE(is_worktree(ws / "repo"));
  // The file is untracked, so a fresh checkout would not have it. Its presence shows that the
  // worktree was moved and not made anew.
  EXPECT_TRUE(fs::exists(ws / "repo/untracked.txt"));
  EXPECT_TRUE(registered(ws / "repo"));
  EXPECT_FALSE(fs::exists(managed / "ws-migrating"));
  EXPECT_EQ(logs.count("Detected legacy worktree at " + ws.string() + ", migrating to new layout"), 1);
  EXPECT_EQ(logs.count("Successfully migrated legacy worktree to " + (ws / "repo").string()), 1);
  EXPECT_EQ(logs.count("Ensuring repo"), 0) << "no per-repository pass after a migration";
}

// A step failing after the worktree left the directory puts it back: the
// old layout again, with its files, rather than a stranded "-migrating".
TEST_F(Workspaces, AFailureAfterTheFirstMoveOfTheOldLayoutPutsItBack) {
  fs::create_directories(managed);
  repo.git({"worktree", "add", "-q", "-b", "ws-branch", ws.string()});
  std::ofstream(ws / "untracked.txt") << "work";
  int moves = 0;
  // Stands in for the real mover and fails its second call only. The counter is captured by
  // reference, so it keeps counting when the callable is copied into a WorktreeMove.
  auto failing_second = [&moves](fs::path repo_path, fs::path from, fs::path to) -> awaitable<WorkspaceResult<void>> {
    if (++moves == 2) co_return std::unexpected(WorkspaceError::io(std::make_error_code(std::errc::no_space_on_device)));
    auto moving = detail::move_worktree(std::move(repo_path), std::move(from), std::move(to));
    co_return co_await std::move(moving);
  };
  // Calls the detail function directly, since the class's own migrate_legacy_worktree has no
  // parameter for a mover.
  auto migrated = run(detail::migrate_legacy_worktree(ws, main_repo, failing_second));
  ASSERT_FALSE(migrated);
  // Move 1 takes `ws` to "ws-migrating", move 2 into `ws / "repo"` fails, and move 3 brings
  // "ws-migrating" back to `ws`.
  EXPECT_EQ(moves, 3) << "away, the failed move in, and back";
  EXPECT_TRUE(is_worktree(ws));
  EXPECT_EQ(test::GitRepo::at(ws).read("untracked.txt"), "work");
  EXPECT_TRUE(registered(ws));
  EXPECT_FALSE(fs::exists(managed / "ws-migrating"));
  EXPECT_FALSE(fs::exists(ws / "repo"));

  // Nothing failing, the next attempt migrates it.
  ASSERT_TRUE(ensure({main_repo}));
  EXPECT_TRUE(is_worktree(ws / "repo"));
}

// The directory looks like the old layout, but that layout held a single repository. With two
// given, the worktree must stay where it is and the entries are made inside it.
TEST_F(Workspaces, TwoRepositoriesAreNeverTheOldLayout) {
  repo.git({"worktree", "add", "-q", "-b", "ws-branch", ws.string()});
  test::LogCapture logs;
  // `main_repo` is linked because of its reference status; `plain_repo` has none recorded and is
  // linked for lack of git content.
  ASSERT_TRUE(ensure({main_repo, plain_repo}, {{main_repo.id, WorktreeStatus::reference}}));
  EXPECT_EQ(logs.count("Detected legacy worktree"), 0);
  EXPECT_TRUE(is_worktree(ws));
  EXPECT_TRUE(links_to(ws / "repo", repo.path()));
}

TEST(WorkspaceErrorTexts, EachKindShowsItsFixedText) {
  // The first case carries a worktree error and shows that error's own text, with no prefix from
  // the workspace error.
  const std::pair<WorkspaceError, const char*> cases[] = {
      {WorkspaceError::from_worktree(worktree_manager::WorktreeError::repository("r")), "Repository error: r"},
      {WorkspaceError::background_task_failed(), "IO error: background task failed"},
      {WorkspaceError::no_repositories(), "No repositories provided"},
      {WorkspaceError::partial_creation("x"), "Partial workspace creation failed: x"},
      {WorkspaceError::invalid_path("g"), "Path safety guard: g"},
  };
  for (const auto& [error, want] : cases) EXPECT_EQ(error.to_string(), want);
}

}  // namespace
}  // namespace zq::services::workspace_manager

/*
 * Checks how a finished run's work is committed: which repositories get a commit, with which
 * message, and when none is made. The first test compares the fallback texts alone, without a
 * workspace. The others create a workspace with real git worktrees, change files in them, store a
 * finished run in the database and pass its loaded context to try_commit_changes(). They judge the
 * result by the number of commits, the last message and whether the worktree is still dirty, not
 * by the return value alone.
 */
#include <gtest/gtest.h>

#include "db/models/coding_agent_turn.h"
#include "local_deployment/after_run_fixture.h"
#include "local_deployment/commit_messages.h"
#include "utils/text/text.h"

namespace zq::local_deployment {
namespace {

using namespace test_support;

using db::models::ExecutionContext;
using services::config::UiLanguage;

TEST(CommitMessages, EachCommitLanguageHasItsTextsAndAnyOtherNameGetsTheEnglishOnes) {
  // A fixed id, so that whole texts can be compared, including the place of the id: it ends the
  // English text but stands inside the Korean one.
  const auto id = utils::Uuid::parse("0b4a7e52-3c1f-4d2e-9a6b-5f8e7d6c5b4a").value();
  const std::string w = id.to_string();
  struct Case {
    std::string language, cleanup, agent;
  };
  // Kept by name because unknown languages are expected to give exactly these texts. The lookup is
  // case-sensitive: "French" has its own texts, "french" gets the English ones.
  const Case english{"English", "Cleanup script changes for workspace " + w,
                     "Commit changes from coding agent for workspace " + w};
  const std::vector<Case> cases{
      english,
      {"French", "Changements du script de nettoyage pour l'espace de travail " + w,
       "Changements de code validés pour l'espace de travail " + w},
      {"Korean", "작업 공간 " + w + " 의 정리 스크립트 변경사항", "작업 공간 " + w + " 의 코드 변경사항 커밋"},
      {"Spanish", "Cambios del script de limpieza para el espacio de trabajo " + w,
       "Cambios de código confirmados para el espacio de trabajo " + w},
      {"Japanese", "ワークスペース " + w + " のクリーンアップスクリプト変更", "ワークスペース " + w + " のコード変更をコミット"},
      {"Simplified Chinese", "工作区 " + w + " 的清理脚本变更", "工作区 " + w + " 的代码变更已提交"},
      {"Traditional Chinese", "工作區 " + w + " 的清理腳本變更", "工作區 " + w + " 的程式碼變更已提交"},
      {"German", english.cleanup, english.agent},
      {"french", english.cleanup, english.agent},
      {"", english.cleanup, english.agent},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fallback_cleanup_commit_message(c.language, id), c.cleanup) << c.language;
    EXPECT_EQ(fallback_coding_agent_commit_message(c.language, id), c.agent) << c.language;
  }
}

class CommitChanges : public test_support::AfterRunFixture {
 protected:
  // The context of a finished run of `reason` in a new session of `ws`, with
  // an agent turn carrying `summary` when one is given.
  ExecutionContext finished_run(const db::models::Workspace& ws, ExecutionProcessRunReason reason,
                                std::optional<std::string> summary = std::nullopt) {
    // Each run gets its own session, so several runs in one test don't share one.
    const auto s = session(ws);
    auto p = ExecutionProcess::create(pool(), utils::Uuid::new_v4(), s.id, reason, script("true"), {});
    // The ASSERT macros work only in functions returning void, so the steps here use EXPECT.
    EXPECT_TRUE(p);
    if (summary) {
      // The turn is created without its summary, which is then stored by a separate update.
      EXPECT_TRUE(db::models::CodingAgentTurn::create(pool(), {.execution_process_id = p->id, .prompt = "go"},
                                                      utils::Uuid::new_v4()));
      EXPECT_TRUE(db::models::CodingAgentTurn::update_summary(pool(), p->id, *summary));
    }
    // Has to precede load_context(), so that the returned context shows a completed run.
    EXPECT_TRUE(ExecutionProcess::update_completion(pool(), p->id, ExecutionProcessStatus::completed, 0, std::nullopt));
    return *ExecutionProcess::load_context(pool(), p->id);
  }
  services::container::ContainerResult<bool> commit(const ExecutionContext& context) {
    return utils::block_on(runs_->try_commit_changes(context));
  }
  // Works on a copy of the settings and puts it back whole, so the other settings keep their
  // values.
  void set_commit_language(UiLanguage language) {
    auto settings = deployment_->shared_config()->snapshot();
    settings.commit_language = language;
    deployment_->shared_config()->replace(std::move(settings));
  }
  // Porcelain output is empty for a clean worktree and also lists untracked files, which is what
  // the tests create.
  static bool dirty(const fs::path& worktree) { return !test::run_git(worktree, {"status", "--porcelain"}).empty(); }
};

TEST_F(CommitChanges, OnlyTheChangedRepositoryGetsACommitAndTheSummaryIsItsWholeMessage) {
  const auto ws = repo_workspace({"a", "b", "c"});
  // Only b is changed. The unchanged a and c on either side of it show that the commit is decided
  // for each repository.
  test::GitRepo::at(worktree(ws, "b")).write("parser.c", "int parse(void);\n");
  // Has a subject, an empty line and a body with backquotes, to show that the text reaches git
  // uncut and unaltered.
  const std::string summary = "Fix the parser\n\nIt no longer drops the last token; see `parse` for details.";

  auto committed = commit(finished_run(ws, ExecutionProcessRunReason::codingagent, summary));
  ASSERT_TRUE(committed) << committed.error().to_string();
  EXPECT_TRUE(*committed);
  // The counts are compared as raw command output, hence the newline. "1" is the commit each
  // repository starts with, so "2" means one new commit.
  EXPECT_EQ(commit_count(worktree(ws, "a")), "1\n");
  EXPECT_EQ(commit_count(worktree(ws, "b")), "2\n");
  EXPECT_EQ(commit_count(worktree(ws, "c")), "1\n");
  // Trimmed because the message read back from git ends in a newline.
  EXPECT_EQ(utils::trim_whitespace(last_message(worktree(ws, "b"))), summary);
  EXPECT_FALSE(dirty(worktree(ws, "b")));
}

TEST_F(CommitChanges, TheFallbackTextFollowsTheRunAndTheCommitLanguage) {
  const auto ws = repo_workspace({"a"});
  const auto a = worktree(ws, "a");
  const auto id = ws.id.to_string();

  // A clean-up script gets its own text whatever the turn says.
  set_commit_language(UiLanguage::FR);
  test::GitRepo::at(a).write("one.txt", "1\n");
  // The outer check only rules out an error; that a commit was made is shown by the last message
  // below.
  ASSERT_TRUE(commit(finished_run(ws, ExecutionProcessRunReason::cleanupscript, "an agent's summary")));
  EXPECT_EQ(utils::trim_whitespace(last_message(a)),
            "Changements du script de nettoyage pour l'espace de travail " + id);

  // An agent without a summary.
  set_commit_language(UiLanguage::JA);
  // The previous commit left the worktree clean, so a new file is needed to have something to
  // commit.
  test::GitRepo::at(a).write("two.txt", "2\n");
  ASSERT_TRUE(commit(finished_run(ws, ExecutionProcessRunReason::codingagent)));
  EXPECT_EQ(utils::trim_whitespace(last_message(a)), "ワークスペース " + id + " のコード変更をコミット");
}

TEST_F(CommitChanges, RunsThatKeepNoWorkAndCleanWorkspacesCommitNothing) {
  const auto ws = repo_workspace({"a", "b"});
  // The two reasons that do commit, so false here can only come from the clean worktrees.
  for (auto reason : {ExecutionProcessRunReason::codingagent, ExecutionProcessRunReason::cleanupscript}) {
    auto committed = commit(finished_run(ws, reason));
    ASSERT_TRUE(committed) << committed.error().to_string();
    EXPECT_FALSE(*committed) << "all clean";
  }
  // From now on there is a change to commit, so false in the next loop comes from the reason of
  // the run.
  test::GitRepo::at(worktree(ws, "a")).write("setup.out", "x\n");
  for (auto reason : {ExecutionProcessRunReason::setupscript, ExecutionProcessRunReason::archivescript,
                      ExecutionProcessRunReason::devserver}) {
    auto committed = commit(finished_run(ws, reason));
    ASSERT_TRUE(committed);
    EXPECT_FALSE(*committed);
  }
  // The script's output is neither committed nor removed.
  EXPECT_TRUE(dirty(worktree(ws, "a")));
  EXPECT_EQ(commit_count(worktree(ws, "a")), "1\n");
}

TEST_F(CommitChanges, ARepositoryWhoseStatusCannotBeReadStopsEveryCommit) {
  const auto ws = repo_workspace({"a", "b", "c"});
  // These two are ready to be committed, so a commit made before c was checked would show up in
  // the counts below.
  for (const char* name : {"a", "b"}) test::GitRepo::at(worktree(ws, name)).write("x.txt", "x\n");
  // Without its directory c has no status to read.
  fs::remove_all(worktree(ws, "c"));

  auto committed = commit(finished_run(ws, ExecutionProcessRunReason::codingagent, "summary"));
  ASSERT_FALSE(committed);
  // rfind() with position 0 matches only at the start, so this is a prefix test. The rest of the
  // message comes from git and is left open.
  EXPECT_EQ(committed.error().to_string().rfind("Pre-flight check failed for repo 'c': ", 0), 0u)
      << committed.error().to_string();
  for (const char* name : {"a", "b"}) {
    EXPECT_EQ(commit_count(worktree(ws, name)), "1\n") << name;
    EXPECT_TRUE(dirty(worktree(ws, name))) << name;
  }

  // Without a directory there is nothing to look at.
  ASSERT_TRUE(db::execute(pool(), "UPDATE workspaces SET container_ref = NULL WHERE id = ?", ws.id));
  // finished_run() loads its context after the update and so sees the empty reference. The
  // reference is tested before the repositories, so this error replaces the one about c.
  auto no_dir = commit(finished_run(ws, ExecutionProcessRunReason::codingagent));
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().to_string(), "Container reference not found");
}

TEST_F(CommitChanges, ARepositoryLinkedIntoTheWorkspaceIsNeitherInspectedNorCommitted) {
  const auto ws = repo_workspace({"a", "linked"});
  // The entry stands for a repository not yet given its own worktree: its source has work of the user's.
  fs::remove_all(worktree(ws, "linked"));
  fs::create_directory_symlink(source_of("linked"), worktree(ws, "linked"));
  // Makes the linked source dirty: if the link were followed, there would be something to commit.
  test::GitRepo::at(source_of("linked")).write("mine.txt", "the user's\n");

  auto committed = commit(finished_run(ws, ExecutionProcessRunReason::codingagent, "summary"));
  ASSERT_TRUE(committed) << committed.error().to_string();
  // A skipped entry is not an error, and it doesn't count as a change either.
  EXPECT_FALSE(*committed);
  EXPECT_EQ(commit_count(source_of("linked")), "1\n");
  // The user's file is still uncommitted in the source repository.
  EXPECT_TRUE(dirty(source_of("linked")));
}

}  // namespace
}  // namespace zq::local_deployment

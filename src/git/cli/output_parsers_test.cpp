/*
 * Feeds handwritten git output to each parser and compares the records that come back, with no
 * repository involved. Most inputs mix well-formed records with ones that must be skipped, so the
 * expected size shows what was dropped and the indexed checks show that the neighbours were read
 * correctly.
 */
#include "git/cli/output_parsers.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace zq::git {

TEST(PorcelainStatus, ReadsRecordsRenamesAndCounts) {
  // The s suffix keeps the literal's full length; a conversion from const char* would stop at the
  // first embedded NUL.
  std::string out = "MM both.txt\0"s
                    "R  new.txt\0old.txt\0"s
                    "?? dir/\0"s
                    " D gone.txt\0"s
                    "x\0"s;  // shorter than four bytes: skipped
  WorktreeStatusSummary s = parse_porcelain_status(out);
  // old.txt is taken as the source of new.txt and "x" is skipped, which leaves four entries.
  ASSERT_EQ(s.entries.size(), 4u);
  EXPECT_EQ(s.entries[0], (StatusEntry{"both.txt", std::nullopt, 'M', 'M', false}));
  EXPECT_EQ(s.entries[1], (StatusEntry{"new.txt", "old.txt", 'R', ' ', false}));
  EXPECT_EQ(s.entries[2], (StatusEntry{"dir/", std::nullopt, '?', '?', true}));
  // both.txt, new.txt and gone.txt make up the three.
  EXPECT_EQ(s.uncommitted_tracked, 3u);  // a file changed in index and tree counts once
  EXPECT_EQ(s.untracked, 1u);
}

TEST(WorktreeList, KeepsEntriesWithHeadAndOnlyLocalBranches) {
  std::string out =
      "worktree /bare\nbare\n\n"
      "worktree /a\nHEAD 1111\nbranch refs/heads/feature/x\n\n"
      "worktree /b\nHEAD 2222\ndetached\n\n"
      "worktree /c\nHEAD 3333\nbranch refs/remotes/origin/main\nlocked\n\n"
      "worktree /d\nHEAD 4444\nbranch refs/heads/last";  // no final empty line
  auto entries = parse_worktree_list(out);
  // Of five worktrees only /bare is missing, because it has no HEAD line.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], (WorktreeEntry{"/a", "feature/x"}));
  EXPECT_EQ(entries[1], (WorktreeEntry{"/b", std::nullopt}));
  // A ref outside refs/heads/ keeps the entry but gives it no branch name.
  EXPECT_EQ(entries[2], (WorktreeEntry{"/c", std::nullopt}));
  EXPECT_EQ(entries[3], (WorktreeEntry{"/d", "last"}));
}

TEST(NameStatus, ParsesKindsRenamesAndUnknownLetters) {
  std::string out = "A\tadded.txt\nM\tmod.txt  \nR087\told name.txt\tnew name.txt\nC100\ta\tb\nT\tlink\n"
                    "U\tconflict\nX\tweird\nR100\tonly-one\nD\n\n";
  auto e = parse_name_status(out);
  // Nine lines are not empty. "R100\tonly-one" lacks a destination and "D" lacks a path, so seven
  // remain.
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(e[0].change.kind, ChangeType::Kind::Added);
  // The two spaces after the name went with the trimming of the line.
  EXPECT_EQ(e[1].path, "mod.txt");
  EXPECT_EQ(e[2], (StatusDiffEntry{"new name.txt", "old name.txt", {ChangeType::Kind::Renamed, {}}}));
  EXPECT_EQ(e[3], (StatusDiffEntry{"b", "a", {ChangeType::Kind::Copied, {}}}));
  EXPECT_EQ(e[4].change.kind, ChangeType::Kind::TypeChanged);
  EXPECT_EQ(e[5].change.kind, ChangeType::Kind::Unmerged);
  EXPECT_EQ(e[6], (StatusDiffEntry{"weird", std::nullopt, {ChangeType::Kind::Unknown, "X"}}));
  EXPECT_EQ(change_type_from_field("").unknown, "?");
  // 0xFF falls in the range for four bytes but the field holds one, so the fallback "?" is used.
  EXPECT_EQ(change_type_from_field("\xff").unknown, "?");
}

TEST(BranchListing, SkipsRemoteHeadAndReadsDatesAndMarkers) {
  std::string out =
      "main|1700000000|*\n"
      "origin/HEAD|1700000000| \n"
      "origin/main|+1699999999| \n"
      "feature/x|notanumber| \n"
      "big|99999999999999999999| \n"
      "short|1\n";
  auto b = parse_branch_listing(out);
  // origin/HEAD is filtered out and "short" has two fields where three are needed, so four of six
  // lines remain.
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0], (CliBranch{"main", 1700000000, true, false}));
  EXPECT_EQ(b[1], (CliBranch{"origin/main", 1699999999, false, true}));
  EXPECT_EQ(b[2], (CliBranch{"feature/x", 0, false, true}));  // a slash reads as remote
  EXPECT_EQ(b[3].last_commit_unix, 0);                        // overflow
}

TEST(RemoteListing, StripsSuffixAndKeepsFirstLinePerRemote) {
  auto r = parse_remote_listing("origin\thttps://h/x.git (fetch)\norigin\thttps://h/push.git (push)\n"
                                "up\t/srv/up.git (push)\nbroken\n");
  // origin's push line is a repeat and "broken" has no tab. A push line is accepted for "up"
  // because it is the first for that name.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], (RemoteEntry{"origin", "https://h/x.git"}));
  EXPECT_EQ(r[1], (RemoteEntry{"up", "/srv/up.git"}));
}

}  // namespace zq::git

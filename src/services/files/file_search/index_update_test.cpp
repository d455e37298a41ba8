/*
 * Checks that moving an index to a new HEAD gives the same list as building it afresh. For every
 * kind of move a real git repository is seeded in a temporary directory and indexed, HEAD is
 * moved, git names the paths that differ, and the updated list is compared with one built from the
 * disk as it then stands. Other tests cover the order that the update's binary searches rely on,
 * and the changes for which it must give up.
 */
#include "services/files/file_search/index_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "git/service/tree_changes.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::services::file_search {
namespace {

namespace fs = std::filesystem;

// The first differing byte decides, with '/' ranking below every other byte: in "a/z" against
// "a-b" it is '/' against '-', so "a/z" comes first although '-' (0x2D) is the smaller byte. The
// \xc3 case needs the unsigned comparison, as a signed char would put that byte before 'z'.
TEST(WalkOrder, ComparesPathsComponentByComponent) {
  const struct {
    std::string_view a, b;
    bool less;
  } cases[] = {
      {"a", "a/b", true},        // a directory before its members
      {"a/z", "a-b", true},      // "a" < "a-b" although '/' > '-'
      {"a-b", "a/z", false},
      {"a/b", "a/b", false},
      {"B", "a", true},          // bytes, not letters
      {"a/\xc3\xa9", "a/z", false},
      {"a0", "a/z/y", false},
  };
  for (const auto& c : cases) EXPECT_EQ(walk_order_less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

// A committed tree whose names test the walk's order, with ignored files
// beside it that no commit holds.
void seed(const test::GitRepo& r) {
  // '-' and '.' are smaller bytes than '/', so a plain string sort would put a-b/f.txt and a.c
  // ahead of a/f.txt.
  for (const char* rel : {"src/a/one.txt", "src/a/two.txt", "src/b/three.txt", "docs/readme.md", "top.txt",
                          "a/f.txt", "a-b/f.txt", "a.c", "build/kept.txt"})
    r.write(rel, "x\n");
  r.write(".gitignore", "*.log\nscratch/\n");
  r.commit_all("base");
  r.write("app.log", "ignored\n");
  r.write("scratch/notes.txt", "ignored\n");
}

std::vector<IndexedFile> index_of(const fs::path& path) {
  auto files = build_file_index(path);
  EXPECT_TRUE(files) << files.error().message;
  return files.value_or(std::vector<IndexedFile>{});
}

class IndexUpdateTest : public ::testing::Test {
 protected:
  IndexUpdateTest() { seed(repo); }

  // The index moved from `from` to the current HEAD.
  std::optional<FileList> updated_from(const std::vector<IndexedFile>& files, const std::string& from) {
    auto changed = git::paths_changed_between(repo.path(), from, repo.head());
    if (!changed) return std::nullopt;
    return update_file_index(repo.path(), FileList(files), *changed);
  }

  test::TempDir dir;
  test::GitRepo repo{dir.path()};
};

TEST(IndexUpdate, MatchesAFullBuildAfterEveryKindOfHeadMove) {
  using Step = std::function<void(const test::GitRepo&)>;
  const auto nothing = [](const test::GitRepo&) {};
  const struct {
    const char* name;
    Step before;  // run before the index is built
    Step move;    // moves HEAD
  } cases[] = {
      {"adds a file to a directory", nothing, [](const auto& r) { r.write("src/a/new.txt", "n"); r.commit_all("c"); }},
      {"adds new nested directories", nothing, [](const auto& r) { r.write("src/c/d/e.txt", "n"); r.commit_all("c"); }},
      {"adds top-level entries among close names", nothing,
       [](const auto& r) {
         // Sorted in walk order, the places to read again are a/g.txt, a-b/a and a0; the update
         // copies the old entries between them in one pass.
         r.write("a0", "n");
         r.write("a/g.txt", "n");
         r.write("a-b/a/x.txt", "n");
         r.commit_all("c");
       }},
      {"deletes the last file of a directory", nothing,
       [](const auto& r) { r.git({"rm", "-q", "src/b/three.txt"}); r.git({"commit", "-qm", "c"}); }},
      {"deletes a file and leaves its directory", nothing,
       [](const auto& r) { fs::remove(r.path() / "src/b/three.txt"); r.commit_all("c"); }},
      {"renames across directories", nothing,
       [](const auto& r) { r.git({"mv", "src/a/one.txt", "docs/moved.txt"}); r.git({"commit", "-qm", "c"}); }},
      {"turns a file into a directory", nothing,
       [](const auto& r) {
         // Both top.txt and top.txt/inner.txt differ. The index knows top.txt as a file, so both
         // lead to the single place top.txt, which is read with all below it.
         fs::remove(r.path() / "top.txt");
         r.write("top.txt/inner.txt", "n");
         r.commit_all("c");
       }},
      {"force-adds an ignored file and a file under a skipped name", nothing,
       [](const auto& r) {
         r.write("forced.log", "n");
         r.git({"add", "-f", "forced.log"});
         r.write("node_modules/pkg/index.js", "n");
         r.write("build/new.txt", "n");
         r.commit_all("c");
       }},
      {"adds a link to a directory", nothing,
       [](const auto& r) { fs::create_directory_symlink("src", r.path() / "link"); r.commit_all("c"); }},
      {"commits nothing", nothing, [](const auto& r) { r.git({"commit", "-q", "--allow-empty", "-m", "c"}); }},
      {"checks out another branch",
       [](const auto& r) {
         // Ends with main checked out, so the index is built there. The later move deletes the
         // whole of src, and its three files fall together into one place to read, src, since no
         // directory below it is left on disk.
         r.git({"checkout", "-qb", "other"});
         r.git({"rm", "-rq", "src"});
         r.write("lib/x/y.txt", "n");
         r.write("docs/guide.md", "n");
         r.commit_all("other");
         r.git({"checkout", "-q", "main"});
       },
       [](const auto& r) { r.git({"checkout", "-q", "other"}); }},
      {"resets hard to an older commit",
       [](const auto& r) {
         r.write("src/later/one.txt", "n");
         r.commit_all("c1");
         r.git({"rm", "-q", "docs/readme.md"});
         r.write("src/a/two.txt", "changed");
         r.commit_all("c2");
       },
       [](const auto& r) { r.git({"reset", "-q", "--hard", "HEAD~2"}); }},
      {"resets softly, leaving the disk as it is",
       [](const auto& r) {
         // The commits differ in src/later/one.txt although it stays on disk; its entry has to
         // survive because the update reads the disk, not the commit.
         r.write("src/later/one.txt", "n");
         r.commit_all("c1");
       },
       [](const auto& r) { r.git({"reset", "-q", "--soft", "HEAD~1"}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir other;
    const test::GitRepo r(other.path());
    seed(r);
    c.before(r);
    // Index and commit id have to be taken between before and move: the diff must start at the
    // state the index describes.
    const auto files = index_of(r.path());
    const std::string from = r.head();
    c.move(r);
    auto changed = git::paths_changed_between(r.path(), from, r.head());
    ASSERT_TRUE(changed);
    auto updated = update_file_index(r.path(), FileList(files), *changed);
    ASSERT_TRUE(updated);
    EXPECT_EQ(*updated, FileList(index_of(r.path())));
  }
}

TEST_F(IndexUpdateTest, LeavesToAFullBuildWhatItCannotMatch) {
  const auto files = index_of(repo.path());
  const std::string from = repo.head();

  repo.write(".gitignore", "*.txt\n");  // every entry's ignore state may change
  repo.commit_all("rules");
  EXPECT_FALSE(updated_from(files, from));

  repo.write("src/.ignore", "a\n");
  repo.commit_all("more rules");
  EXPECT_FALSE(updated_from(files, from));

  // A new index and starting commit put the ignore files outside the compared range, so the
  // invalid name alone can cause the refusal.
  const auto rebuilt = index_of(repo.path());
  const std::string ruled = repo.head();
  // 0xFF occurs in no UTF-8 text, and the .md ending keeps the file clear of the *.txt rule
  // committed above.
  std::ofstream(repo.path() / "bad\xff.md") << "x";
  repo.commit_all("bytes");
  EXPECT_FALSE(updated_from(rebuilt, ruled));

  // No value is expected here rather than an empty list, which the update would take as nothing
  // changed and answer with the old index.
  EXPECT_FALSE(git::paths_changed_between(repo.path(), std::string(40, '0'), repo.head()));
  EXPECT_FALSE(git::paths_changed_between(dir / "missing", from, repo.head()));
}

}  // namespace
}  // namespace zq::services::file_search

/*
 * Installs generated archives over a small program tree in a temporary folder and compares what is
 * on disk afterwards. The fixture supplies the old tree and a valid release to which a test can
 * append entries. Refused archives are checked in two ways: by the error text, which shows which
 * check stopped them, and by the old program still being there with nothing extra beside it.
 */
#include "desktop/updater/archive_install.h"

#include "tests/support/signed_release.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zq::desktop::updater {
namespace {

namespace fs = std::filesystem;
using Kind = test::ArchiveEntry::Kind;

// A file that cannot be opened reads as an empty string, so the comparison fails and nothing is
// thrown.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct InstallFixture : ::testing::Test {
  test::TempDir root;
  // Initialised from `root`, which must therefore stay declared before it.
  fs::path tree = root / "zelqo";

  void SetUp() override {
    fs::create_directories(tree / "bin");
    fs::create_directories(tree / "Resources/frontend");
    std::ofstream(tree / "bin/zelqo-desktop") << "old";
    std::ofstream(tree / "Resources/frontend/index.html") << "old page";
  }

  // Mixes plain and "./" names, both of which must land in the same tree. "app.js" comes before
  // its hard link because the target has to exist when the link is made. Extra entries go last, so
  // a bad one is met after valid ones were already extracted.
  static std::vector<test::ArchiveEntry> release(std::vector<test::ArchiveEntry> extra = {}) {
    std::vector<test::ArchiveEntry> entries = {{"bin/", "", Kind::directory, 0755},
                                               {"bin/zelqo-desktop", "new", Kind::file, 0755},
                                               {"./Resources/frontend/index.html", "new page"},
                                               {"Resources/frontend/app.js", "link target"},
                                               {"Resources/frontend/main.js", "app.js", Kind::symlink},
                                               {"Resources/frontend/copy.js", "Resources/frontend/app.js", Kind::hardlink}};
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  }

  // Only the tree itself beside nothing else: no staging folder left behind.
  void expect_untouched() {
    EXPECT_EQ(read_file(tree / "bin/zelqo-desktop"), "old");
    // The one entry is the tree; a remaining staging or set-aside folder would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator{}), 1);
  }
};

TEST_F(InstallFixture, ReplacesTheTreeWithTheArchivesContents) {
  ASSERT_TRUE(install_archive(test::make_tar_gz(release()), tree, "bin/zelqo-desktop"));
  EXPECT_EQ(read_file(tree / "bin/zelqo-desktop"), "new");
  EXPECT_EQ(read_file(tree / "Resources/frontend/index.html"), "new page");
  // Opening the link follows it to "app.js", so the text also shows that the relative target
  // survived the final rename.
  EXPECT_EQ(read_file(tree / "Resources/frontend/main.js"), "link target");
  EXPECT_EQ(read_file(tree / "Resources/frontend/copy.js"), "link target");
  EXPECT_TRUE((fs::status(tree / "bin/zelqo-desktop").permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator{}), 1) << "old tree removed";
}

TEST_F(InstallFixture, HostileOrIncompleteArchivesInstallNothing) {
  fs::create_directories(root / "outside");
  // Each archive is paired with a fragment of the error it must cause. "truncated" is part of
  // libarchive's own message, which extract appends to its text.
  const std::pair<std::string, std::string> cases[] = {
      {test::make_tar_gz(release({{"../outside/evil", "x"}})), "unsafe entry name"},
      {test::make_tar_gz(release({{"bin/../../outside/evil", "x"}})), "unsafe entry name"},
      {test::make_tar_gz(release({{"/tmp/evil", "x"}})), "unsafe entry name"},
      {test::make_tar_gz(release({{"bin/out", "../../outside", Kind::symlink}})), "leads out"},
      {test::make_tar_gz(release({{"bin/abs", "/etc/passwd", Kind::symlink}})), "leads out"},
      {test::make_tar_gz(release({{"bin/hard", "../outside/evil", Kind::hardlink}})), "leads out"},
      {test::make_tar_gz(release({{"a/b/up", "../../", Kind::symlink}, {"deep", "a/b/up", Kind::hardlink}})),
       "leads out"},
      {test::make_tar_gz(release({{"link", "bin", Kind::symlink}, {"link/evil", "x"}})), "cannot extract"},
      {test::make_tar_gz({{"Resources/frontend/index.html", "no program"}}), "no program"},
      {test::make_tar_gz({{"bin/zelqo-desktop", "not executable", Kind::file, 0644}}), "no program"},
      {"plain bytes, not an archive", "not a .tar.gz"},
      {test::make_tar_gz(release()).substr(0, 200), "truncated"},
  };
  // All cases share one fixture, which works because a refused archive leaves the tree as the next
  // case expects it.
  for (const auto& [archive, error] : cases) {
    auto installed = install_archive(archive, tree, "bin/zelqo-desktop");
    ASSERT_FALSE(installed) << error;
    EXPECT_NE(installed.error().find(error), std::string::npos) << error << ": " << installed.error();
    EXPECT_TRUE(fs::is_empty(root / "outside"));
    // expect_untouched allows a single entry in the root, so the folder is removed for that count
    // and created again for the next case.
    fs::remove(root / "outside");
    expect_untouched();
    fs::create_directories(root / "outside");
  }
}

TEST_F(InstallFixture, NeverReplacesAFolderHoldingMoreThanTheProgram) {
  // An empty folder is enough, since top-level names are compared and not contents.
  fs::create_directories(tree / "lib");  // a shared prefix such as /usr
  auto installed = install_archive(test::make_tar_gz(release()), tree, "bin/zelqo-desktop");
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("\"lib\""), std::string::npos) << installed.error();
  EXPECT_TRUE(fs::exists(tree / "lib"));
  expect_untouched();
}

}  // namespace
}  // namespace zq::desktop::updater

/*
 * Checks that PrivateFiles stores contents unchanged in distinct owner-only files, and that their
 * directory disappears with its owner.
 */
#include "services/git_host/private_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "utils/fd_io.h"

namespace zq::services::git_host {
namespace {

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the comparisons
  // are exact.
  return st.st_mode & 07777;
}

TEST(PrivateFiles, OwnerOnlyFilesGoneWithTheirAttempt) {
  std::filesystem::path dir;
  {
    auto files = PrivateFiles::create();
    ASSERT_TRUE(files);
    auto first = files->add("@~/.ssh/id_rsa\n", "value");
    auto second = files->add("", "body");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    dir = first->parent_path();
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(*first), 0600u);
    EXPECT_EQ(utils::read_file(*first).value(), "@~/.ssh/id_rsa\n");
    EXPECT_EQ(utils::read_file(*second).value(), "");
    // Both the moved-from and the new object end at this brace.
    auto moved = std::move(*files);
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace zq::services::git_host

/*
 * Makes two private files, checks their modes and contents, and expects the directory to vanish
 * once the owning object has gone out of scope.
 */
#include "services/attempts/git_host/private_files.h"


#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "utils/fs/fd_io.h"

namespace zq::services::git_host {
namespace {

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
    EXPECT_EQ(test::file_mode(dir), 0700u);
    EXPECT_EQ(test::file_mode(*first), 0600u);
    EXPECT_EQ(utils::read_file(*first).value(), "@~/.ssh/id_rsa\n");
    EXPECT_EQ(utils::read_file(*second).value(), "");
    // The move leaves two objects to be destroyed here, so the check below also covers removal
    // after ownership has changed hands.
    auto moved = std::move(*files);
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace zq::services::git_host

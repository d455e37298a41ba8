/*
 * Checks the choice of the target alone, without touching the process's real limit.
 */
#include "desktop/fd_limit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace zq::desktop {
namespace {

TEST(FdLimit, TargetIsTenThousandTwoHundredFortyCappedByTheHardLimit) {
  // RLIM_INFINITY is the largest value, so it never caps the target.
  EXPECT_EQ(fd_limit_target(256, RLIM_INFINITY), 10240u);
  EXPECT_EQ(fd_limit_target(256, 4096), 4096u);
  EXPECT_EQ(fd_limit_target(12000, RLIM_INFINITY), std::nullopt);
  EXPECT_EQ(fd_limit_target(4096, 4096), std::nullopt);
}

}  // namespace
}  // namespace zq::desktop

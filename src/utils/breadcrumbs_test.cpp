#include "utils/breadcrumbs.h"

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <string>

namespace zq::utils::sentry {
namespace {

// Logged messages at info level and above become breadcrumbs, oldest first,
// and only the last hundred stay.
TEST(Breadcrumbs, TheLastMessagesAtInfoAndAboveInOrder) {
  spdlog::logger logger("crumbs", breadcrumb_sink());
  logger.set_level(spdlog::level::trace);
  logger.debug("a debug line is none");
  for (int i = 0; i < 105; ++i) logger.info("step {}", i);
  logger.error("failed");
  logger.info(std::string(kBreadcrumbBytes - 1, 'x') + "é");

  const auto crumbs = breadcrumbs();
  ASSERT_EQ(crumbs.size(), kMaxBreadcrumbs);
  EXPECT_EQ(crumbs.front().message, "step 7");
  EXPECT_EQ(crumbs[97].message, "step 104");
  EXPECT_EQ(crumbs[98].message, "failed");
  EXPECT_EQ(breadcrumb_level_text(crumbs[98].level), "error");
  EXPECT_EQ(crumbs.back().message, std::string(kBreadcrumbBytes - 1, 'x')) << "cut before a whole character";
  for (std::size_t i = 1; i < crumbs.size(); ++i) EXPECT_LE(crumbs[i - 1].unix_ms, crumbs[i].unix_ms);
}

}  // namespace
}  // namespace zq::utils::sentry

#include "utils/diagnostics/breadcrumbs.h"

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  for (std::size_t i = 1; i < crumbs.size(); ++i) EXPECT_LE(crumbs[i - 1].unix_ms, crumbs[i].unix_ms);
  // What another thread may have logged meanwhile aside, the kept ones are
  // the latest, in order: the oldest steps went.
  std::vector<Breadcrumb> ours;
  for (const auto& c : crumbs)
    if (c.message.starts_with("step ") || c.message == "failed" || c.message.starts_with("xx")) ours.push_back(c);
  ASSERT_GE(ours.size(), 90u);
  EXPECT_EQ(ours.back().message, std::string(kBreadcrumbBytes - 1, 'x')) << "cut before a whole character";
  EXPECT_EQ(ours[ours.size() - 2].message, "failed");
  EXPECT_EQ(breadcrumb_level_text(ours[ours.size() - 2].level), "error");
  const std::size_t steps = ours.size() - 2;
  for (std::size_t i = 0; i < steps; ++i) EXPECT_EQ(ours[i].message, fmt::format("step {}", 105 - steps + i));
}

}  // namespace
}  // namespace zq::utils::sentry

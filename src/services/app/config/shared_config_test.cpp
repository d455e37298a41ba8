/*
 * Checks that `update` serialises whole changes, save included, and that a failing callback leaves
 * the record as it was.
 */
#include "services/app/config/shared_config.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace zq::services::config {
namespace {

TEST(SharedConfigUpdate, OverlappingWritersLeaveTheFileAndTheRecordAlike) {
  SharedConfig settings(Config::defaults());
  std::string file;  // what each writer "saves", slowly
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&, i] {
      auto previous = settings.update([&](const Config& current) -> std::expected<Config, std::string> {
        Config next = current;
        next.git_branch_prefix = "w" + std::to_string(i);
        // Widens the gap between copying the record and saving it, so writers would interleave
        // here if the lock did not span both. `file` has no lock of its own and relies on that
        // one.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        file = next.git_branch_prefix;
        return next;
      });
      EXPECT_TRUE(previous);
    });
  for (auto& t : writers) t.join();
  EXPECT_EQ(settings.snapshot().git_branch_prefix, file);

  auto failed = settings.update([](const Config&) -> std::expected<Config, std::string> {
    return std::unexpected(std::string("disk full"));
  });
  EXPECT_EQ(failed.error(), "disk full");
  EXPECT_EQ(settings.snapshot().git_branch_prefix, file);
}

}  // namespace
}  // namespace zq::services::config

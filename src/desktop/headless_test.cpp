#include "desktop/headless.h"

#include "tests/support/headless_desktop.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zq::desktop {
namespace {

// The real program: serves until SIGTERM, then ends cleanly.
TEST(Headless, ServesTheApiAndStopsCleanlyOnSigterm) {
  test::TempDir dir;
  test::HeadlessDesktop desktop(dir.path(),
                                {.log_level = "info", .env = {{"HOME", dir.path().string()}}, .keep_stderr = true});
  const std::string port = desktop.port_text();

  auto health = test::http_get(desktop.port(), "/api/health");
  EXPECT_EQ(health.status, 200u);
  EXPECT_EQ(health.body, R"({"success":true,"data":"OK","error_data":null,"message":null})");
  auto status = test::http_get(desktop.port(), "/api/startup-status");
  EXPECT_NE(status.body.find(R"("phase":5,"phase_key":"ready","ready":true)"), std::string::npos);

  auto exit = desktop.stop();
  const std::string& log = desktop.stderr_text();
  EXPECT_EQ(exit.code, 0) << log;
  EXPECT_NE(log.find("Backend server running on http://127.0.0.1:" + port), std::string::npos) << log;
  EXPECT_NE(log.find("Backend server stopped"), std::string::npos) << log;
  // The deployment was built, to its last step, before the server bound.
  const auto settings = log.find("No config file found, creating one");
  const auto cron = log.find("Cron service started with 5 handlers");
  const auto running = log.find("Backend server running");
  EXPECT_LT(settings, cron) << log;
  EXPECT_LT(cron, running) << log;
  EXPECT_EQ(log.find("Failed to kill running processes on shutdown"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(dir / "data" / "db.sqlite"));
}

}  // namespace
}  // namespace zq::desktop

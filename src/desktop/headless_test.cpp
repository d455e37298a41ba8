/*
 * Runs the desktop program over a temporary directory and judges it from outside: by its HTTP
 * replies, its stderr log, its exit code and the files it leaves. The first test follows one
 * process from start to stop. The second spans two processes on the same directory, so the
 * restarted one can only serve what the first left on disk.
 */
#include "desktop/headless.h"

#include "tests/support/headless_desktop.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

namespace zq::desktop {
namespace {

// The real program: serves until SIGTERM, then ends cleanly.
TEST(Headless, ServesTheApiAndStopsCleanlyOnSigterm) {
  test::TempDir dir;
  // The log checks below need both options: keep_stderr so there is text to search, and "info" so
  // the ordinary progress lines are in it.
  test::HeadlessDesktop desktop(dir.path(),
                                {.log_level = "info", .env = {{"HOME", dir.path().string()}}, .keep_stderr = true});
  const std::string port = desktop.port_text();

  auto health = test::http_get(desktop.port(), "/api/health");
  EXPECT_EQ(health.status, 200u);
  EXPECT_EQ(health.body, R"({"success":true,"data":"OK","error_data":null,"message":null})");
  auto status = test::http_get(desktop.port(), "/api/startup-status");
  EXPECT_NE(status.body.find(R"("phase":5,"phase_key":"ready","ready":true)"), std::string::npos);

  // Stopping comes before reading the log, because the "stopped" lines looked for below belong to
  // the shutdown.
  auto exit = desktop.stop();
  const std::string& log = desktop.stderr_text();
  EXPECT_EQ(exit.code, 0) << log;
  EXPECT_NE(log.find("Backend server running on http://127.0.0.1:" + port), std::string::npos) << log;
  EXPECT_NE(log.find("Backend server stopped"), std::string::npos) << log;
  // The deployment was built, to its last step, before the server bound.
  const auto settings = log.find("No config file found, creating one");
  const auto cron = log.find("Registered cron handler handler_kind=task_scheduler");
  const auto running = log.find("Backend server running");
  // find() gives npos, the largest size_t, for a missing line. A missing settings line therefore
  // fails here and a missing cron line fails the next check, while a missing "running" line was
  // already caught above.
  EXPECT_LT(settings, cron) << log;
  EXPECT_LT(cron, running) << log;
  EXPECT_EQ(log.find("Failed to kill running processes on shutdown"), std::string::npos) << log;
  EXPECT_NE(log.find("CronService started (precise sleep_until + notify mode)"), std::string::npos) << log;
  EXPECT_NE(log.find("CronService stopped"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(dir / "data" / "db.sqlite"));
}

// The start-up backup of the version exists already; a manual one must still
// hold what was written since, all the way through a restore and a restart.
TEST(Headless, AManualBackupRestoredAfterARestartHoldsTheDataWrittenBeforeIt) {
  test::TempDir dir;
  const test::HeadlessDesktopOptions options{.env = {{"HOME", dir.path().string()}}};
  std::string backup;
  {
    // Lives in an inner block so that this process is gone before the second one opens the same
    // data.
    test::HeadlessDesktop desktop(dir.path(), options);
    test::HttpClient client(desktop.port());
    const auto tag = client.request("POST", "/api/tags", {{"Content-Type", "application/json"}},
                                    R"({"tag_name":"kept","content":"written before the backup"})");
    ASSERT_EQ(tag.status, 200u) << tag.body;
    const auto made = client.request("POST", "/api/backup/create");
    ASSERT_EQ(made.status, 200u) << made.body;
    backup = nlohmann::json::parse(made.body)["data"]["filename"];
    // The restore goes to the running server, and only the restart afterwards shows which data it
    // put in place.
    const auto restored = client.request("POST", "/api/backup/restore/" + backup);
    ASSERT_EQ(restored.status, 200u) << restored.body;
    desktop.stop();
  }
  test::HeadlessDesktop restarted(dir.path(), options);
  const auto tags = nlohmann::json::parse(test::http_get(restarted.port(), "/api/tags").body);
  // A backup taken before the tag was written would give 0 here. The ASSERT also keeps the [0]
  // below from reading an empty list.
  ASSERT_EQ(tags["data"].size(), 1u) << tags.dump() << " from " << backup;
  EXPECT_EQ(tags["data"][0]["tag_name"], "kept");
}

}  // namespace
}  // namespace zq::desktop

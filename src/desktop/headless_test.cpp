#include "desktop/headless.h"

#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"
#include "utils/env.h"
#include "utils/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace zq::desktop {
namespace {

using namespace std::chrono_literals;

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// The real program: serves until SIGTERM, then ends cleanly.
TEST(Headless, ServesTheApiAndStopsCleanlyOnSigterm) {
  auto bin = utils::env::get("ZQ_TEST_BIN_DIR");
  ASSERT_TRUE(bin) << "run through ctest";
  test::TempDir dir;
  utils::SpawnOptions opts;
  opts.argv = {*bin + "/src/desktop/zelqo-desktop", "--headless"};
  opts.env_set = {{"ZQ_DATA_DIR", (dir / "data").string()},
                  {"XDG_RUNTIME_DIR", dir.path().string()},
                  {"TMPDIR", dir.path().string()},  // its workspace clean-up scans only the test's own
                  {"HOME", dir.path().string()},
                  {"PORT", "0"},
                  {"ZQ_LOG", "info"}};
  opts.env_unset = {"HOST", "ZQ_FRONTEND_DIR", "ZQ_SHARED_API_BASE"};
  opts.stdout_mode = utils::StdioMode::null;
  auto child = utils::spawn(opts);
  ASSERT_TRUE(child.has_value());

  auto port_file = dir / "zelqo" / "zelqo.port";
  std::string port;
  for (int i = 0; i < 2400 && port.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    std::ifstream(port_file) >> port;
  }
  ASSERT_FALSE(port.empty()) << "no port file";

  auto health = test::http_get(static_cast<std::uint16_t>(std::stoi(port)), "/api/health");
  EXPECT_EQ(health.status, 200u);
  EXPECT_EQ(health.body, R"({"success":true,"data":"OK","error_data":null,"message":null})");
  auto status = test::http_get(static_cast<std::uint16_t>(std::stoi(port)), "/api/startup-status");
  EXPECT_NE(status.body.find(R"("phase":5,"phase_key":"ready","ready":true)"), std::string::npos);

  ASSERT_EQ(::kill(*child->pid(), SIGTERM), 0);
  auto exit = child->wait();
  auto log = read_all(child->stderr_fd());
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

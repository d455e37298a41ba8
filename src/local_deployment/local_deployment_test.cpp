#include "local_deployment/local_deployment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <thread>

#include "db/migrator.h"
#include "db/query.h"
#include "services/attempts/task_scheduler/workstations.h"
#include "services/attempts/worktree_manager/worktree_manager.h"
#include "services/planning/cron/cron_service.h"
#include "tests/support/fake_peer_parts.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_deployment.h"
#include "utils/fs/fd_io.h"
#include "utils/process/env.h"

namespace zq::local_deployment {
namespace {

namespace fs = std::filesystem;
using deployment::DeploymentError;

// Waits (up to 20 s) until a background task has logged `part`.
bool deployment_logged(const test::LogCapture& log, std::string_view part) {
  for (int i = 0; i < 400; ++i) {
    if (log.count(part) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The line's position in the log, or -1.
long deployment_line_index(const test::LogCapture& log, std::string_view part) {
  const auto lines = log.lines();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].message.find(part) != std::string::npos) return static_cast<long>(i);
  return -1;
}

class DeploymentTest : public ::testing::Test {
 protected:
  std::int64_t migrations_applied(const LocalDeployment& d) {
    return *db::fetch_one<std::int64_t>(d.db().pool(), "SELECT count(*) FROM schema_migrations WHERE success = 1");
  }

  test::ScopedEnv no_remote_{"ZQ_SHARED_API_BASE", nullptr};
};

TEST_F(DeploymentTest, AFreshDataDirectoryGetsSettingsBackupAndSchemaInOrder) {
  test::TestDeployment env(true);
  test::LogCapture log;
  auto options = env.options();
  options.start_cron_loop = true;
  auto started = env.start(std::move(options));
  ASSERT_TRUE(started);
  const auto d = *started;
  EXPECT_EQ(migrations_applied(*d), static_cast<std::int64_t>(db::embedded_migrations().size()));
  const auto settings = nlohmann::json::parse(*utils::read_file(env.data_dir() / "config.json"));
  EXPECT_EQ(settings["last_app_version"], "0.9.0");
  EXPECT_EQ(log.count("No config file found, creating one"), 1);
  EXPECT_EQ(log.count("Version upgrade detected, starting background DB backup for v0.9.0"), 1);
  EXPECT_TRUE(deployment_logged(log, "Starting orphaned image cleanup..."));
  EXPECT_EQ(log.count("ZQ_SHARED_API_BASE not set; remote features disabled"), 1);
  EXPECT_FALSE(d->remote_client());
  EXPECT_EQ(log.count("P2P"), 0) << "peer-to-peer is off by default";
  EXPECT_EQ(log.count("credentials"), 0) << "a missing credentials file is silent";
  EXPECT_FALSE(d->auth_context().get_credentials());

  // The five cron handlers, in order, all before the loop.
  long last = -1;
  for (const auto& [kind, description] : std::initializer_list<std::pair<const char*, const char*>>{
           {"ai_agent", "AI Agent scheduled execution"},
           {"plan_scheduler", "Execution plan scheduler \u2014 advances actionable nodes"},
           {"signal_scanner", "Signal scanner \u2014 monitors external events via Skill platform tools"},
           {"usage_probe", "Periodic usage probe for all AI providers"},
           {"task_scheduler", "Task scheduler: auto-starts timed and immediate tasks with workstation control"}}) {
    const long at = deployment_line_index(
        log, std::string("Registered cron handler handler_kind=") + kind + " description=" + description);
    EXPECT_GT(at, last) << kind;
    last = at;
    EXPECT_TRUE(d->cron_service()->handler(kind)) << kind;
  }
  ASSERT_TRUE(deployment_logged(log, "CronService started (precise sleep_until + notify mode)"));
  EXPECT_GT(deployment_line_index(log, "CronService started"), last);
  // The seeded jobs are due at once: the scheduler, with the limit this
  // machine's memory gives, finds nothing to start; the usage probe probes
  // the three providers.
  for (const char* job : {"task-scheduler-default", "usage-probe-default"})
    ASSERT_TRUE(deployment_logged(log, std::string("Cron job executed job_id=") + job)) << job;
  EXPECT_EQ(log.count("task_scheduler: system memory="), 1) << "computed once, at start-up";
  const auto limit = services::task_scheduler::calculate_max_workstations();
  const auto scheduled = db::fetch_one<std::string>(
      d->db().pool(), "SELECT status || ' ' || result_json FROM cron_run_logs WHERE job_id = 'task-scheduler-default'");
  ASSERT_TRUE(scheduled) << scheduled.error().message();
  EXPECT_EQ(*scheduled, fmt::format(R"(ok {{"triggered":0,"manual_recurrences_advanced":0,"errors":0,"running":0,)"
                                    R"("reserved_upcoming":0,"max_workstations":{}}})",
                                    limit));
  const auto probe = db::fetch_one<std::string>(
      d->db().pool(), "SELECT result_json FROM cron_run_logs WHERE job_id = 'usage-probe-default'");
  ASSERT_TRUE(probe) << probe.error().message();
  EXPECT_TRUE(probe->starts_with(R"({"probed":3,)")) << *probe;

  // The router's state is the deployment's.
  const auto state = d->app_state();
  EXPECT_EQ(state.containers, d->container());
  EXPECT_EQ(state.images, d->image_service());
  EXPECT_FALSE(state.remote_client);
  EXPECT_EQ(state.cron, d->cron_service());

  // The loop ends with the deployment.
  env.end();
  EXPECT_EQ(log.count("CronService stopped"), 1);
}

TEST_F(DeploymentTest, AFileWhereTheImagesGoStopsAfterTheMigrations) {
  test::TestDeployment env;
  fs::create_directories(env.image_dir().parent_path());
  std::ofstream(env.image_dir()) << "not a directory";
  auto d = env.start(env.options());
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind(), DeploymentError::Kind::Image);
  auto pool = db::Pool::open(db::DBService::base_connect_options(env.data_dir()));
  ASSERT_TRUE(pool);
  EXPECT_EQ(*db::fetch_one<std::int64_t>(*pool, "SELECT count(*) FROM schema_migrations"),
            static_cast<std::int64_t>(db::embedded_migrations().size()));
}

TEST_F(DeploymentTest, ASecondStartInTheProcessImportsAndBacksUpNothingAndCleansOrphanedImages) {
  test::TestDeployment env(true);
  // A legacy installation the first start takes over.
  const fs::path legacy = env.home() / "Library/Application Support/ai.zelqo.app";
  fs::create_directories(legacy);
  {
    auto pool = db::Pool::open(db::DBService::base_connect_options(legacy));
    ASSERT_TRUE(pool);
    ASSERT_TRUE(db::run_migrations(*pool));
  }
  {
    test::LogCapture log;
    auto first = env.start();
    ASSERT_TRUE(first);
    EXPECT_EQ(log.count("Successfully migrated data from"), 1) << log.text();
    ASSERT_TRUE(deployment_logged(log, "No orphaned images found during cleanup"));
    // An image no task links, with its file.
    const auto id = utils::Uuid::new_v4();
    ASSERT_TRUE(db::execute(first->db().pool(),
                            "INSERT INTO images (id, file_path, original_name, hash) VALUES (?, 'a.png', 'a.png', 'h')",
                            id));
    std::ofstream(env.image_dir() / "a.png") << "png";
  }
  test::LogCapture log;
  auto second = env.start();
  ASSERT_TRUE(second);
  EXPECT_EQ(log.count("legacy"), 0) << log.text();
  EXPECT_EQ(log.count("DB backup"), 0) << log.text();
  EXPECT_TRUE(deployment_logged(log, "Image cleanup completed: 1 deleted, 0 failed")) << log.text();
  EXPECT_FALSE(fs::exists(env.image_dir() / "a.png"));
}

TEST_F(DeploymentTest, CredentialsLoadWithoutASharedApiAndABadFileIsMovedAside) {
  {
    test::TestDeployment env;
    std::ofstream(env.data_dir() / "credentials.json") << R"({"refresh_token":"r"})";
    auto d = env.start();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->auth_context().get_credentials()->refresh_token, "r");
    EXPECT_FALSE(d->remote_client());
  }
  test::TestDeployment env;
  std::ofstream(env.data_dir() / "credentials.json") << "not json";
  test::LogCapture log;
  auto d = env.start();
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->auth_context().get_credentials());
  EXPECT_TRUE(fs::exists(env.data_dir() / "credentials.bad"));
  EXPECT_EQ(log.count("failed to parse credentials file, renaming to .bad"), 1);
  EXPECT_EQ(utils::json::to_json(utils::block_on(d->get_login_status())), R"({"status":"loggedout"})");
}

TEST_F(DeploymentTest, TheSharedApiBaseIsLoggedWithoutItsPasswordAndABadOneIsRefused) {
  {
    test::ScopedEnv base("ZQ_SHARED_API_BASE", "https://user:secret@shared.example/api");
    test::TestDeployment env;
    test::LogCapture log;
    auto d = env.start();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->remote_client());
    EXPECT_EQ(log.count("Remote client initialized with URL: https://shared.example/api"), 1) << log.text();
    EXPECT_EQ(log.count("secret"), 0);
  }
  test::ScopedEnv base("ZQ_SHARED_API_BASE", "not a url");
  test::TestDeployment env;
  test::LogCapture log;
  auto d = env.start();
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->remote_client());
  EXPECT_EQ(log.count("failed to create remote client"), 1);
}

TEST_F(DeploymentTest, ThePullRequestMonitorRunsWithItsDeploymentAndEndsWithIt) {
  test::TestDeployment env;
  test::LogCapture log;
  auto d = env.start();
  ASSERT_TRUE(d);
  ASSERT_TRUE(deployment_logged(log, "No open PRs to check")) << log.text();
  EXPECT_EQ(log.count("Starting PR monitoring service with interval 60s"), 1) << log.text();
  std::weak_ptr<services::container::ContainerService> container = d->container();
  d.reset();
  env.end();
  // Ended with the deployment, its hold on the services let go with it.
  EXPECT_EQ(log.count("PR monitoring service stopped"), 1) << log.text();
  EXPECT_TRUE(container.expired());
}

// The settings a first start wrote, changed by `edit`.
void edit_deployment_settings(const fs::path& data_dir, const std::function<void(nlohmann::json&)>& edit) {
  auto settings = nlohmann::json::parse(*utils::read_file(data_dir / "config.json"));
  edit(settings);
  std::ofstream(data_dir / "config.json", std::ios::trunc) << settings.dump();
}

TEST_F(DeploymentTest, PeerToPeerSwitchedOnStartsWithTheDeploymentAndEndsWithIt) {
  test::TestDeployment env;
  ASSERT_TRUE(env.start());
  edit_deployment_settings(env.data_dir(), [](nlohmann::json& s) { s["channels"]["p2p"]["enabled"] = true; });
  auto parts = std::make_shared<test::FakePeerParts>();
  auto options = env.options();
  options.peer_constructors = parts->constructors();
  test::LogCapture log;
  auto d = env.start(std::move(options));
  ASSERT_TRUE(d);
  EXPECT_EQ(log.count("P2P transport initialised"), 1) << log.text();
  EXPECT_EQ(log.count("mDNS discovery started"), 1);  // on by default once peer-to-peer is
  ASSERT_EQ(parts->transports().size(), 1u);
  EXPECT_EQ((*d)->channel_service()->transport(), parts->transports()[0]);
  EXPECT_EQ((*d)->app_state().channel_service, (*d)->channel_service());

  env.end();  // no listener or discovery outlives the deployment
  EXPECT_EQ(log.count("p2p inbound channel closed, stopping listener"), 1) << log.text();
  EXPECT_FALSE(parts->discoveries().at(0)->running());
}

TEST_F(DeploymentTest, PeerToPeerSwitchedOnWarnsWhenItsStartFailsAndStartUpGoesOn) {
  test::TestDeployment env;
  ASSERT_TRUE(env.start());
  edit_deployment_settings(env.data_dir(), [](nlohmann::json& s) { s["channels"]["p2p"]["enabled"] = true; });
  auto parts = std::make_shared<test::FakePeerParts>();
  parts->fail_transports("binding the endpoint failed: denied");
  auto options = env.options();
  options.peer_constructors = parts->constructors();
  test::LogCapture log;
  auto d = env.start(std::move(options));
  ASSERT_TRUE(d);
  EXPECT_EQ(log.count("P2P transport init failed \u2014 continuing without P2P e=transport error: binding the endpoint "
                      "failed: denied"),
            1)
      << log.text();
  EXPECT_EQ(log.count("P2P transport initialised"), 0);
  EXPECT_FALSE((*d)->channel_service()->transport_attached());
  EXPECT_TRUE((*d)->cron_service());
}

TEST_F(DeploymentTest, TheSettingsWorkspaceDirectoryMovesTheWorktreeBase) {
  test::TestDeployment env;
  ASSERT_TRUE(env.start());
  edit_deployment_settings(env.data_dir(), [](nlohmann::json& s) { s["workspace_dir"] = "~/ws"; });
  ASSERT_TRUE(env.start());
  EXPECT_EQ(services::worktree_manager::WorktreeManager::get_worktree_base_dir(), env.home() / "ws/.zelqo-workspaces");
}

}  // namespace
}  // namespace zq::local_deployment

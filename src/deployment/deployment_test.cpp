/*
 * Tests the operations Deployment provides, on a small implementation over a real database with
 * analytics left null. The set-up tests fill a temporary home with repositories, run the coroutine
 * to its end with block_on and read the projects back. The stream test pushes one message before
 * and one after taking the stream.
 */
#include "deployment/deployment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "db/models/project.h"
#include "services/app/project/project_service.h"
#include "services/app/repo/repo_service.h"
#include "services/files/filesystem/filesystem_service.h"
#include "tests/support/container_host/unused_container_host.h"
#include "tests/support/git_repo.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"

namespace zq::deployment {
namespace {

namespace fs = std::filesystem;

// Initialised at namespace scope, so the call is made before the tests run; the pointer itself is
// not used.
[[maybe_unused]] auto* const kDeploymentSandbox = test::add_git_sandbox();

// The services the deployment's own operations read, over a test database.
class FrameDeployment final : public Deployment {
 public:
  // db_ is declared before container_, so it is already initialised when the container host is
  // built from it.
  explicit FrameDeployment(db::DBService database)
      : db_(std::move(database)),
        config_(services::config::Config{}),
        container_(std::make_shared<test::UnusedContainerHost>(db_)) {}

  const services::config::SharedConfig& config() const override { return config_; }
  const std::string& user_id() const override { return user_; }
  const services::analytics::AnalyticsService* analytics() const override { return nullptr; }
  const db::DBService& db() const override { return db_; }
  std::shared_ptr<utils::MsgStore> events() const override { return events_; }
  const services::filesystem::FilesystemService& filesystem() const override { return filesystem_; }
  const services::project::ProjectService& project() const override { return projects_; }
  const services::repo::RepoService& repo() const override { return repos_; }
  std::shared_ptr<services::container::ContainerService> container() const override { return container_; }
  utils::TaskGroup& background() const override { return *background_; }
  // What the operations left running ends with the test.
  ~FrameDeployment() override {
    // The destructor's body runs before the members are destroyed, so tasks still running are
    // stopped and waited for while the services exist. A task that does not end within 30 seconds
    // fails the test.
    background_->stop();
    EXPECT_TRUE(utils::block_on(background_->wait(std::chrono::seconds(30))));
  }

 private:
  db::DBService db_;
  services::config::SharedConfig config_;
  std::string user_ = "user";
  std::shared_ptr<utils::MsgStore> events_ = utils::MsgStore::create();
  services::filesystem::FilesystemService filesystem_;
  services::project::ProjectService projects_;
  services::repo::RepoService repos_;
  std::shared_ptr<services::container::ContainerService> container_;
  std::shared_ptr<utils::TaskGroup> background_ = std::make_shared<utils::TaskGroup>();
};

class AutoProjectSetup : public test::MigratedDbTest {
 protected:
  void SetUp() override {
    MigratedDbTest::SetUp();
    auto opened = db::DBService::connect({.data_dir = dir_.path(), .app_version = "test"});
    ASSERT_TRUE(opened);
    // The deployment can be built only once the database is open, hence the optional filled here.
    deployment_.emplace(std::move(*opened));
    // Five repositories under the home directory, the newest made last.
    for (int i = 0; i < 5; ++i) {
      test::GitRepo repo(home_.path() / ("repo" + std::to_string(i)));
      // repo0 is dated 10 hours back and repo4 6 hours back, which gives the search a clear order
      // by age.
      fs::last_write_time(repo.path(), fs::file_time_type::clock::now() - std::chrono::hours(10 - i));
    }
    previous_cwd_ = fs::current_path();
    // The working directory belongs to the whole process, so the earlier one is kept and TearDown
    // puts it back before home_ is removed.
    fs::current_path(home_.path());
  }
  void TearDown() override { fs::current_path(previous_cwd_); }

  std::vector<std::string> project_names() const {
    std::vector<std::string> out;
    const auto projects = db::models::Project::find_all(pool());
    EXPECT_TRUE(projects);
    for (const auto& p : *projects) out.push_back(p.name);
    // Sorted, so the comparisons do not depend on the order the database returns.
    std::ranges::sort(out);
    return out;
  }

  test::TempDir home_;
  // Declared after home_: the directory exists when HOME is pointed at it, and this member is
  // destroyed first.
  test::ScopedEnv home_env_{"HOME", home_.path().c_str()};
  fs::path previous_cwd_;
  std::optional<FrameDeployment> deployment_;
};

TEST_F(AutoProjectSetup, FirstThreeRepositoriesFoundBecomeProjects) {
  test::LogCapture logs;
  // Limits no loaded machine reaches: the search itself is what is tested here.
  utils::block_on(deployment_->trigger_auto_project_setup({.soft = std::chrono::seconds(60), .hard = std::chrono::seconds(90)}));
  // The three newest by date, at 8, 7 and 6 hours old; repo0 and repo1 are left out.
  EXPECT_EQ(project_names(), (std::vector<std::string>{"repo2", "repo3", "repo4"}));
  EXPECT_EQ(logs.count("Auto-created project '"), 3);
}

TEST_F(AutoProjectSetup, ExistingProjectsStopIt) {
  add_project("mine");
  // The count is 1, so the set-up returns before it searches and the default time limits play no
  // part.
  utils::block_on(deployment_->trigger_auto_project_setup());
  EXPECT_EQ(project_names(), std::vector<std::string>{"mine"});
}

TEST(DeploymentEvents, StreamGivesHistoryThenLiveMessages) {
  test::TempDir dir;
  auto opened = db::DBService::connect({.data_dir = dir.path(), .app_version = "test"});
  ASSERT_TRUE(opened);
  FrameDeployment deployment(std::move(*opened));
  deployment.events()->push(utils::LogMsg::stdout_text("before"));
  // Taken between the two pushes, so "before" can come only from the history and "after" arrives
  // live.
  auto stream = deployment.stream_events();
  deployment.events()->push(utils::LogMsg::stdout_text("after"));
  // The coroutine reads its captures through the lambda object, which lives until the whole
  // statement ends, after block_on has returned.
  utils::block_on([&]() -> utils::awaitable<void> {
    for (const char* expected : {"before", "after"}) {
      auto op = stream->next();
      auto item = co_await std::move(op);
      EXPECT_EQ((*item)->as<utils::LogMsg::Stdout>()->text, expected);
    }
  }());
}

}  // namespace
}  // namespace zq::deployment

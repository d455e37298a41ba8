// For the change feed's tests: a fresh database file opened as the deployment
// opens it (the hook-free re-read pool, then the main pool with the change
// hooks, jobs on the test runtime), the events store it fills, and helpers
// that write rows through the main pool and wait for patches. One per test.
#pragma once

#include "db/db_service.h"
#include "db/query.h"
#include "services/live/events/event_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zq::services::events::testing {

class FeedTest : public ::testing::Test {
 protected:
  explicit FeedTest(std::size_t channel_capacity = utils::MsgStore::kChannelCapacity)
      : store_(utils::MsgStore::create(channel_capacity)) {
    config_.data_dir = dir_.path();
    config_.app_version = "0.0.0";
    config_.guards = &guards_;
    std::call_once(guards_.backup_check, [] {});
    auto plain = db::DBService::connect(config_);
    if (!plain) throw std::runtime_error(plain.error().message());
    plain_.emplace(std::move(*plain));
    auto hooked = db::DBService::connect_with_hook(
        config_, EventService::create_hook(test::test_runtime().executor(), store_, counter_, *plain_, jobs_));
    if (!hooked) throw std::runtime_error(hooked.error().message());
    main_.emplace(std::move(*hooked));
    service_.emplace(store_, *main_, counter_);
  }

  // Jobs still running read files the temporary directory holds: they end with the test.
  ~FeedTest() override {
    settle();
    jobs_->stop();
    EXPECT_TRUE(utils::block_on(jobs_->wait(std::chrono::seconds(30))));
    utils::wait_blocking_idle(std::chrono::seconds(5));
  }

  const db::Pool& pool() const { return main_->pool(); }

  template <class... Args>
  void sql(std::string_view statement, const Args&... args) {
    auto r = db::execute(pool(), statement, args...);
    ASSERT_TRUE(r) << statement << ": " << r.error().message();
  }
  utils::Uuid project(const std::string& name = "p", bool hidden = false) {
    auto id = utils::Uuid::new_v4();
    sql("INSERT INTO projects (id, name, hidden) VALUES (?, ?, ?)", id, name, hidden);
    return id;
  }
  utils::Uuid task(const utils::Uuid& project_id, const std::string& title = "t") {
    auto id = utils::Uuid::new_v4();
    sql("INSERT INTO tasks (id, project_id, title) VALUES (?, ?, ?)", id, project_id, title);
    return id;
  }
  utils::Uuid workspace(const utils::Uuid& task_id, const std::string& name = "w") {
    auto id = utils::Uuid::new_v4();
    sql("INSERT INTO workspaces (id, task_id, branch, name) VALUES (?, ?, 'zq/b', ?)", id, task_id, name);
    return id;
  }
  utils::Uuid session(const utils::Uuid& workspace_id) {
    auto id = utils::Uuid::new_v4();
    sql("INSERT INTO sessions (id, workspace_id) VALUES (?, ?)", id, workspace_id);
    return id;
  }
  utils::Uuid process(const utils::Uuid& session_id, bool dropped = false) {
    auto id = utils::Uuid::new_v4();
    sql("INSERT INTO execution_processes (id, session_id, run_reason, status, executor_action, dropped)"
        " VALUES (?, ?, 'codingagent', 'running', '{}', ?)",
        id, session_id, dropped);
    return id;
  }

  // The first operation of every patch the store holds, oldest first.
  std::vector<nlohmann::ordered_json> ops() const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& m : store_->get_history())
      if (auto* p = m.as<utils::LogMsg::JsonPatch>(); p && p->operations && !p->operations->empty())
        out.push_back(p->operations->front());
    return out;
  }
  // "op path" of every operation, for compact comparisons.
  std::vector<std::string> op_paths() const {
    std::vector<std::string> out;
    for (const auto& op : ops()) out.push_back(op["op"].get<std::string>() + " " + op["path"].get<std::string>());
    return out;
  }
  // Waits until the store holds at least `n` patches; false when it did not in time.
  bool wait_for_ops(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (ops().size() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Long enough for every job started so far to have published.
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

  test::TempDir dir_;
  db::StartupGuards guards_;
  db::DbConfig config_;
  std::shared_ptr<utils::MsgStore> store_;
  std::shared_ptr<EntryCounter> counter_ = std::make_shared<EntryCounter>(0);
  std::shared_ptr<utils::TaskGroup> jobs_ = std::make_shared<utils::TaskGroup>();  // the hooks' jobs
  std::optional<db::DBService> plain_;
  std::optional<db::DBService> main_;
  std::optional<EventService> service_;
};

}  // namespace zq::services::events::testing

// The fixture of the running-execution tests: the deployment's services under
// a container service of the test's own with short kill waits and the
// after-run stages left out, a workspace directory with its database rows,
// and helpers that start script runs and wait for their ends. The service
// ends with the test: its children killed, its tasks stopped and awaited. One per test; not thread-safe.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "db/models/execution_process.h"
#include "db/models/session.h"
#include "local_deployment/workspace_fixture.h"
#include "services/attempts/approvals/approvals.h"
#include "tests/support/container_host/ignored_entry_steps.h"

namespace zq::local_deployment::test_support {

using namespace std::chrono_literals;
using db::models::ExecutionProcess;
using db::models::ExecutionProcessRunReason;
using db::models::ExecutionProcessStatus;

// The assistant's set-up, answering as told: without an id every call fails.
class FixedBootstrap final : public services::ai_agent::AssistantBootstrap {
 public:
  explicit FixedBootstrap(std::optional<std::string> id) : id_(std::move(id)) {}
  boost::asio::awaitable<std::expected<db::models::AiAssistant, db::DbError>> ensure_zelqo_agent(
      db::DBService) override {
    if (!id_) co_return std::unexpected(db::DbError::row_not_found());
    db::models::AiAssistant a{};
    a.id = *id_;
    co_return a;
  }
  boost::asio::awaitable<std::expected<services::ai_agent::ZelqoBootstrapResult, services::ai_agent::ZelqoBootstrapError>>
  ensure_zelqo_bootstrap(db::DBService) override {
    if (!id_) co_return std::unexpected(services::ai_agent::ZelqoBootstrapError{std::string("no assistant")});
    services::ai_agent::ZelqoBootstrapResult r{};
    r.assistant_id = *id_;
    co_return r;
  }

 private:
  std::optional<std::string> id_;
};

// Leaves out what follows a run, so a test sees only the run's own end.
class SkippedAfterRun final : public AfterRun {
 public:
  boost::asio::awaitable<void> run(LocalContainerService&, utils::Uuid, RunOutcome,
                                   std::optional<db::models::ExecutionContext>) override {
    co_return;
  }
};

class RunFixture : public WorkspaceFixture {
 protected:
  RunFixture() { make_service(); }
  ~RunFixture() override {
    // Nothing a test started outlives it.
    utils::block_on(runs_->shutdown(30s));
  }

  // A new service over the deployment's; `adjust` changes its inputs first.
  void make_service(const std::function<void(LocalContainerService::Inputs&)>& adjust = {}) {
    if (runs_) utils::block_on(runs_->shutdown(30s));
    auto stores = std::make_shared<services::container::MsgStores>();
    LocalContainerService::Inputs inputs{
        .db = deployment_->db(),
        .msg_stores = stores,
        .config = deployment_->shared_config(),
        .image_service = deployment_->image_service(),
        .analytics = std::nullopt,
        .approvals = std::make_shared<services::approvals::Approvals>(stores),
        .queued_message_service = services::queued_message::QueuedMessageService::create(),
        .remote_client = nullptr,
        .notifications = deployment_->notification_service(),
        .hooks = test::hooks_ignoring_entries(),
        .after_run = std::make_shared<SkippedAfterRun>(),
        .timing = {.spawn_limit = 30s, .kill = {.grace = 100ms, .final_wait = 2000ms}, .task_wait = 1000ms}};
    if (adjust) adjust(inputs);
    runs_ = LocalContainerService::build(std::move(inputs), test::test_runtime().executor());
  }

  const db::Pool& pool() const { return runs_->db().pool(); }

  // A task (title and description as given) with a workspace whose directory exists.
  db::models::Workspace workspace(const std::string& title = "t",
                                  std::optional<std::string> description = std::nullopt,
                                  std::optional<utils::Uuid> id = std::nullopt) {
    const auto project_id = project();
    const auto task_id = task(project_id, title);
    if (description) {
      EXPECT_TRUE(db::execute(pool(), "UPDATE tasks SET description = ? WHERE id = ?", *description, task_id));
    }
    const auto ws_id = id.value_or(utils::Uuid::new_v4());
    const auto dir = tmp_ / ("ws-" + ws_id.to_string());
    fs::create_directories(dir);
    EXPECT_TRUE(db::execute(pool(), "INSERT INTO workspaces (id, task_id, branch, container_ref) VALUES (?, ?, 'zq/run', ?)",
                            ws_id, task_id, dir.string()));
    return reload(ws_id);
  }

  static executors::ExecutorAction script(const std::string& text) {
    return executors::ExecutorAction(
        executors::ScriptRequest{text, executors::ScriptRequestLanguage::Bash, executors::ScriptContext::SetupScript, std::nullopt});
  }

  // A running process of a new session of `ws`.
  ExecutionProcess process(const db::models::Workspace& ws,
                           ExecutionProcessRunReason reason = ExecutionProcessRunReason::setupscript) {
    const auto session = db::models::Session::create(pool(), std::nullopt, utils::Uuid::new_v4(), ws.id);
    EXPECT_TRUE(session);
    auto made = ExecutionProcess::create(pool(), utils::Uuid::new_v4(), session->id, reason, script("true"), {});
    EXPECT_TRUE(made);
    return *made;
  }

  // Starts `text` as the run of `p`; the run's store, kept for reading after the run.
  // The child waits for a gate until the store is taken: a run that ended first
  // would already have been released.
  std::shared_ptr<utils::MsgStore> start(const db::models::Workspace& ws, const ExecutionProcess& p,
                                         const std::string& text) {
    const auto gate = tmp_ / ("gate-" + p.id.to_string());
    const auto gated = "until [ -e '" + gate.string() + "' ]; do sleep 0.01; done; " + text;
    auto started = utils::block_on(runs_->start_execution_inner(ws, p, script(gated)));
    EXPECT_TRUE(started) << started.error().to_string();
    auto store = runs_->msg_stores()->get(p.id);
    std::ofstream{gate};
    return store;
  }

  // Waits for the run's exit monitor to finish.
  void wait_for_end(const utils::Uuid& id) {
    auto monitor = runs_->exit_monitor_handles().get(id);
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(utils::block_on(monitor->wait_for(30s))) << "the run did not end";
  }

  ExecutionProcess row(const utils::Uuid& id) { return **ExecutionProcess::find_by_id(pool(), id); }

  static std::string stdout_of(const utils::MsgStore& store) {
    std::string all;
    for (const auto& msg : store.get_history())
      if (auto* o = msg.as<utils::LogMsg::Stdout>()) all += o->text;
    return all;
  }

  // Polls `done` until it holds or 30 s pass.
  template <class F>
  static bool eventually(F done) {
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return done();
  }

  std::shared_ptr<LocalContainerService> runs_;
};

}  // namespace zq::local_deployment::test_support

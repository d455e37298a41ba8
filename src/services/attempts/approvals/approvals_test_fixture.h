// For the approval tests: a task with a workspace, session and running agent
// process in a migrated database, the process's live store holding one
// tool-use entry for call "t1", and a way to run the registry's coroutines
// on a runtime that outlives each call (the time-out watchers stay there).
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "db/models/task.h"
#include "executors/logs/patch.h"
#include "services/attempts/approvals/approvals.h"
#include "tests/support/migrated_db.h"
#include "tests/support/test_runtime.h"

namespace zq::services::approvals::testing {

namespace logs = executors::logs;

// Without a call id the metadata stays unset, so a search by call id has nothing to compare.
inline logs::NormalizedEntry tool_use_entry(std::optional<std::string> tool_call_id) {
  logs::NormalizedEntry entry;
  entry.entry_type = logs::entry_type::ToolUse{"Bash", logs::action::Other{"ls"}, logs::tool_status::Created{}};
  entry.content = "ls";
  if (tool_call_id) entry.metadata = utils::json::Value(nlohmann::ordered_json{{"tool_call_id", *tool_call_id}});
  return entry;
}

// GoogleTest builds a new fixture object for each test, so stores and rows are not shared between
// tests.
class ApprovalsTest : public test::MigratedDbTest {
 protected:
  // The base class goes first because it prepares the database; the rows then follow from parent
  // to child, each needing the id of the one before.
  void SetUp() override {
    MigratedDbTest::SetUp();
    const auto project = add_project();
    task_ = add("INSERT INTO tasks (id, project_id, title, status) VALUES (?, ?, 'Ship it', 'inprogress')", project);
    const auto workspace = add_workspace(task_);
    const auto session = add_session(workspace, "CLAUDE_CODE", "2026-01-01 00:00:00.000");
    process_ = add_process(session, "codingagent", "running", "2026-01-01 00:00:01.000");
    // The registry looks the store up by execution id, so a request under another id finds none.
    stores_->insert(process_, store_);
    // Takes index 0; tests that add entries go on from 1.
    store_->push(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(0, tool_use_entry("t1"))});
  }

  // Writes into the caller's optional, so `T` needs no default constructor.
  template <class T>
  static boost::asio::awaitable<void> store_into(boost::asio::awaitable<T> task, std::optional<T>& out) {
    out.emplace(co_await std::move(task));
  }
  // Call it from the test thread, as blocking a runtime thread could stall the very coroutine it
  // waits for. `out` may live on this stack because `get()` returns only once the coroutine is
  // done; an exception from the coroutine is rethrown there.
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    std::optional<T> out;
    boost::asio::co_spawn(test::test_runtime().executor(), store_into(std::move(task), out), boost::asio::use_future)
        .get();
    return std::move(*out);
  }

  // Connects anew on each call, to the test's own data directory.
  db::DBService service() const {
    auto opened = db::DBService::connect({.data_dir = dir_.path(), .app_version = "test"});
    EXPECT_TRUE(opened);
    return std::move(*opened);
  }

  db::models::TaskStatus task_status() const { return (*db::models::Task::find_by_id(pool(), task_))->status; }
  // `ASSERT_TRUE` leaves only this helper; after a failure the calling test goes on.
  void set_task_status(db::models::TaskStatus s) { ASSERT_TRUE(db::models::Task::update_status(pool(), task_, s)); }

  // The entry at `index` as the store's newest patch for it shows it.
  logs::ToolStatus shown_status(std::uint64_t index = 0) const {
    // The history is a list of patches, so the newest one for the index counts: after add(0,
    // created) and replace(0, pending) the result is pending.
    const auto history = store_->get_history();
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
      const auto* patch = it->as<utils::LogMsg::JsonPatch>();
      if (!patch) continue;
      auto found = logs::extract_normalized_entry_from_patch(*patch);
      if (found && found->first == index)
        return std::get<logs::entry_type::ToolUse>(found->second.entry_type).status;
    }
    ADD_FAILURE() << "no entry at " << index;
    // `ADD_FAILURE` does not leave the function, so a value is still needed.
    return logs::tool_status::Failed{};
  }

  utils::ApprovalRequest request(std::string tool_call_id = "t1") const {
    return utils::ApprovalRequest::from_create(
        {"Bash", std::move(tool_call_id), std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json{{"command", "ls"}})},
        process_);
  }

  std::shared_ptr<container::MsgStores> stores_ = std::make_shared<container::MsgStores>();
  std::shared_ptr<utils::MsgStore> store_ = utils::MsgStore::create();
  utils::Uuid task_, process_;
};

}  // namespace zq::services::approvals::testing

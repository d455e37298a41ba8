/*
 * Runs executor actions as real child processes under a test root and carries each one from spawn
 * to its exit handling. start_execution_inner spawns the child, registers its store and run, and
 * hands both to a detached monitor, which pumps the output, records the exit, may start the next
 * action or finalize, and ends the store. stop_execution reaches the same run through the map and
 * marks it stopped, so that the monitor leaves the recorded completion alone. The mutex covers the
 * call list, the locale and the run map, and is never held across a co_await.
 */
#include "tests/support/container_host/test_container_host.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include "db/models/execution_process.h"
#include "db/models/workspace_repo.h"
#include "services/attempts/workspace_manager/workspace_manager.h"
#include "utils/async/runtime.h"

namespace zq::test {

namespace {

using services::container::ContainerError;
using services::workspace_manager::RepoWorkspaceInput;
using services::workspace_manager::WorkspaceManager;

// The default settings without a branch prefix: branch names are the short id and the slug alone.
services::config::Config settings_without_prefix() {
  services::config::Config settings;
  settings.git_branch_prefix.clear();
  return settings;
}

// Both pipes into the store, chunk by chunk, until both are closed.
void pump_output(utils::Child& child, utils::MsgStore& store) {
  // poll skips entries with a negative descriptor, so a pipe the child lacks is left out here, and
  // a pipe that has ended is left out later by setting its fd to -1. With only stdout piped, open
  // starts at 1.
  pollfd fds[2] = {{child.stdout_fd(), POLLIN, 0}, {child.stderr_fd(), POLLIN, 0}};
  int open = (fds[0].fd >= 0) + (fds[1].fd >= 0);
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up may leave buffered bytes, and only
      // read returning 0 shows that they are drained.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const auto n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
        continue;
      }
      // A chunk is whatever one read returned, up to 65536 bytes, so it may end in the middle of a
      // line.
      std::string text(buf, static_cast<std::size_t>(n));
      store.push(i == 0 ? utils::LogMsg::stdout_text(std::move(text)) : utils::LogMsg::stderr_text(std::move(text)));
    }
  }
}

}  // namespace

// Shared by the run map and the monitor. pgid is set before the run enters the map and not changed
// afterwards, so it is read without the mutex; stopped is atomic because stop_execution and the
// monitor may touch it from different threads.
struct TestContainerHost::Run {
  std::optional<pid_t> pgid;
  std::atomic<bool> stopped{false};
};

TestContainerHost::TestContainerHost(db::DBService database, std::filesystem::path workspaces_root,
                                     services::container::ContainerHooks hooks)
    : ContainerService({.db = std::move(database),
                        .msg_stores = std::make_shared<services::container::MsgStores>(),
                        .config = std::make_shared<services::config::SharedConfig>(settings_without_prefix()),
                        .plan_hand_overs = nullptr},
                       std::move(hooks)),
      root_(std::move(workspaces_root)) {}

TestContainerHost::~TestContainerHost() {
  std::lock_guard lock(mutex_);
  // A negative pid signals the whole process group, so the child's own children in that group go
  // too. Runs already marked stopped are left to stop_execution.
  for (auto& [id, run] : runs_)
    if (run->pgid && !run->stopped) ::kill(-*run->pgid, SIGKILL);
}

void TestContainerHost::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<std::string> TestContainerHost::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void TestContainerHost::set_branch_prefix(std::string prefix) {
  // Changes a copy and puts it back whole, so the other settings keep their current values.
  auto settings = config().snapshot();
  settings.git_branch_prefix = std::move(prefix);
  set_config(std::move(settings));
}

awaitable<TestContainerHost::ContainerResult<std::string>> TestContainerHost::create(db::models::Workspace workspace) {
  const auto dir = root_ / workspace.id.to_string();
  const auto& pool = db().pool();
  // The lambda refers to locals of this coroutine; they stay alive in its frame while it is
  // suspended on the blocking work.
  auto loading = utils::run_blocking(
      [&] { return db::models::WorkspaceRepo::find_repos_with_target_branch_for_workspace(pool, workspace.id); });
  auto repos = co_await std::move(loading);
  if (!repos) co_return std::unexpected(ContainerError(std::move(repos.error())));
  std::vector<RepoWorkspaceInput> inputs;
  for (const auto& r : *repos) inputs.push_back({.repo = r, .target_branch = r.target_branch});
  // A workspace without repositories gets a plain directory. One that already exists is no error.
  if (inputs.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) co_return std::unexpected(ContainerError::io(ec));
    co_return dir.string();
  }
  auto creating = WorkspaceManager::create_workspace(dir, std::move(inputs), workspace.branch);
  auto made = co_await std::move(creating);
  if (!made) co_return std::unexpected(ContainerError(std::move(made.error())));
  co_return dir.string();
}

awaitable<TestContainerHost::ContainerResult<std::string>> TestContainerHost::ensure_container_exists(
    db::models::Workspace workspace) {
  const auto dir = root_ / workspace.id.to_string();
  // Existence is the only test: a directory already there is returned without looking at its
  // worktrees.
  if (std::filesystem::exists(dir)) co_return dir.string();
  auto op = create(std::move(workspace));
  co_return co_await std::move(op);
}

awaitable<TestContainerHost::ContainerResult<bool>> TestContainerHost::is_container_clean(db::models::Workspace) {
  record("is_container_clean");
  co_return true;
}

awaitable<TestContainerHost::ContainerResult<void>> TestContainerHost::start_execution_inner(
    db::models::Workspace workspace, db::models::ExecutionProcess process, executors::ExecutorAction action) {
  const auto dir = workspace_to_current_dir(workspace);
  // The locale is read here, once per start, so a later set_locale affects only runs started after
  // it.
  executors::ExecutionEnv env(executors::RepoContext{.workspace_root = dir, .repo_names = {}}, false, "", locale());
  auto spawning = executors::spawn_action(action, dir, nullptr, std::move(env));
  auto spawned = co_await std::move(spawning);
  // Nothing has been registered yet, so a failed spawn leaves neither a store nor a run behind.
  if (!spawned) co_return std::unexpected(ContainerError(std::move(spawned.error())));

  auto store = utils::MsgStore::create();
  // The store and the run are registered before the monitor is spawned: it removes the store at
  // the end, and a short-lived child could otherwise finish before its store was inserted.
  msg_stores()->insert(process.id, store);
  auto run = std::make_shared<Run>();
  run->pgid = spawned->child.process_group();
  {
    std::lock_guard lock(mutex_);
    runs_[process.id] = run;
  }
  auto child = std::make_shared<utils::Child>(std::move(spawned->child));
  const auto ex = co_await boost::asio::this_coro::executor;
  // The monitor gets its own references and runs detached, so success here means that the child
  // started, not that it ended.
  utils::spawn(ex, monitor(std::move(child), std::move(store), std::move(run), process.id), "test host exit monitor");
  co_return ContainerResult<void>{};
}

awaitable<void> TestContainerHost::monitor(std::shared_ptr<utils::Child> child, std::shared_ptr<utils::MsgStore> store,
                                           std::shared_ptr<Run> run, utils::Uuid id) {
  // The output is drained before the wait, since a child blocked on a full pipe would never exit.
  // A descendant that keeps a pipe open therefore delays the recorded exit as well.
  auto waiting = utils::run_blocking([&] {
    pump_output(*child, *store);
    return child->wait();
  });
  const utils::ExitStatus status = co_await std::move(waiting);
  const auto& pool = db().pool();
  // A stopped run already has its status from stop_execution. Otherwise exit code 0 is stored as
  // completed with 0, code 3 as failed with 3, and an end without a code as failed with none.
  if (!run->stopped) {
    auto recording = utils::run_blocking([&] {
      return db::models::ExecutionProcess::update_completion(
          pool, id,
          status.success() ? db::models::ExecutionProcessStatus::completed : db::models::ExecutionProcessStatus::failed,
          status.code ? std::optional<std::int64_t>(*status.code) : std::nullopt, std::nullopt);
    });
    co_await std::move(recording);
  }

  // What the real host's exit monitor does next: the chain's next run after
  // a run that kept its work, then the finalize decision.
  auto loading = utils::run_blocking([&] { return db::models::ExecutionProcess::load_context(pool, id); });
  // Loaded after the completion is written, so the decisions below see the stored status and exit
  // code. If loading fails, both are skipped but the store is still closed.
  auto context = co_await std::move(loading);
  if (context) {
    if (keeps_work(context->execution_process, context->execution_process.exit_code)) {
      auto starting = try_start_next_action(*context);
      if (auto started = co_await std::move(starting); !started)
        spdlog::error("Failed to start next action after completion: {}", started.error().to_string());
    }
    if (should_finalize(*context)) {
      auto finalizing = finalize_task(*context);
      co_await std::move(finalizing);
    }
  }
  // Finished is pushed last, so a reader that sees it knows the exit path has run. The local
  // pointer keeps the store usable after its removal from the registry.
  msg_stores()->remove(id);
  store->push(utils::LogMsg::finished());
}

awaitable<TestContainerHost::ContainerResult<void>> TestContainerHost::stop_execution(
    db::models::ExecutionProcess process, db::models::ExecutionProcessStatus status) {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(mutex_);
    if (auto it = runs_.find(process.id); it != runs_.end()) run = it->second;
  }
  // exchange returns the old value, so of several concurrent stops only one sends the kill. The
  // flag is set before the database write, which keeps the monitor from recording its own result
  // over this status.
  const bool stopping = run && run->pgid && !run->stopped.exchange(true);
  // Recorded before the kill, so the exit path finds the process killed.
  const auto& pool = db().pool();
  auto recording = utils::run_blocking(
      [&] { return db::models::ExecutionProcess::update_completion(pool, process.id, status, std::nullopt, std::nullopt); });
  auto recorded = co_await std::move(recording);
  // The kill is sent even when recording failed; the error is reported afterwards. An unknown
  // process id gets only the database update.
  if (stopping) ::kill(-*run->pgid, SIGKILL);
  if (!recorded) co_return std::unexpected(ContainerError(std::move(recorded.error())));
  co_return ContainerResult<void>{};
}

awaitable<TestContainerHost::ContainerResult<utils::TryStream<utils::LogMsg>>> TestContainerHost::stream_diff(
    db::models::Workspace, bool) {
  record("stream_diff");
  co_return std::unexpected(ContainerError::other("no diff in tests"));
}

awaitable<TestContainerHost::ContainerResult<void>> TestContainerHost::interrupt_for_send_now(utils::Uuid) {
  record("interrupt_for_send_now");
  co_return ContainerResult<void>{};
}

awaitable<void> TestContainerHost::wait_for_persistence(utils::Uuid id) {
  if (auto handle = db_stream_handles().get(id)) co_await handle->wait();
}

awaitable<TestContainerHost::ContainerResult<void>> TestContainerHost::kill_all_running_processes() {
  record("kill_all_running_processes");
  co_return ContainerResult<void>{};
}

std::string TestContainerHost::locale() const {
  std::lock_guard lock(mutex_);
  return locale_;
}

void TestContainerHost::set_locale(std::string locale) {
  std::lock_guard lock(mutex_);
  locale_ = std::move(locale);
}

awaitable<TestContainerHost::ContainerResult<void>> TestContainerHost::cleanup_workspace(std::string,
                                                                                        std::vector<db::models::Repo>) {
  record("cleanup_workspace");
  co_return ContainerResult<void>{};
}

}  // namespace zq::test

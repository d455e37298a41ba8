// Reading a run's output back: from its live store while the host holds one,
// else from the stored rows, whose conversation the agent's normalizer
// rebuilds over a temporary store, kept once it is whole so that later
// readers read it back; and an agent's slash commands.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <chrono>

#include "db/models/execution_process_logs.h"
#include "executors/profiles/executor_configs.h"
#include "services/attempts/container/container_service.h"
#include "services/attempts/container/entries_page.h"
#include "services/attempts/container/kept_replay.h"
#include "utils/async/runtime.h"
#include "utils/json/record.h"
#include "utils/text/text.h"

namespace zq::services::container {

namespace {

namespace fs = std::filesystem;
using db::models::ExecutionProcess;
using db::models::ExecutionProcessLogs;
using executors::logs::NormalizedEntriesResponse;
using executors::logs::PatchType;
using utils::LogMsg;
using utils::run_blocking;

// The normalizer counts as done once it has let go of the store's output, or
// else once it has pushed nothing for this long: only a guard against one
// that never lets go, long enough that a slow normalizer on a busy machine
// is not cut short (its page would lack the rest of the conversation).
constexpr std::chrono::milliseconds kReplayQuiet{5000};
constexpr std::chrono::milliseconds kReplayPoll{5};

bool is_output(const LogMsg& msg) { return msg.is<LogMsg::Stdout>() || msg.is<LogMsg::Stderr>(); }

// One page of a process's stored raw output.
struct OutputPage {
  std::vector<LogMsg> output;
  std::optional<std::int64_t> last;  // the page's last row
  bool full = false;                 // more rows may follow
};

// The output of the rows after `after`, at most `rows` of them; nothing
// (logged) when they cannot be read or parsed.
std::optional<OutputPage> read_output_page(const db::Pool& pool, const utils::Uuid& id,
                                           std::optional<std::int64_t> after, std::size_t rows) {
  auto page = ExecutionProcessLogs::find_page_by_execution_id(pool, id, after, rows);
  if (!page) {
    spdlog::error("Failed to fetch logs for execution {}: {}", id.to_string(), page.error().to_string());
    return std::nullopt;
  }
  auto messages = ExecutionProcessLogs::parse_logs(page->rows);
  if (!messages) {
    spdlog::error("Failed to parse logs for execution {}: {}", id.to_string(), messages.error());
    return std::nullopt;
  }
  std::erase_if(*messages, [](const LogMsg& msg) { return !is_output(msg); });
  return OutputPage{std::move(*messages), page->last, page->rows.size() == rows};
}

// Stored output, a page at a time, then one Finished; a page that cannot be
// read ends it without one.
class StoredOutputStream final : public utils::Stream<LogMsg> {
 public:
  StoredOutputStream(db::Pool pool, utils::Uuid id, std::size_t rows, OutputPage first)
      : pool_(std::move(pool)), id_(id), rows_(rows), page_(std::move(first)) {}
  awaitable<std::optional<LogMsg>> next() override {
    while (pos_ == page_.output.size()) {
      if (ended_) co_return std::nullopt;
      if (!page_.full) {
        ended_ = true;
        co_return LogMsg::finished();
      }
      // Dropped before the next is read: one page is held at a time.
      page_.output = {};
      pos_ = 0;
      auto reading = run_blocking([this] { return read_output_page(pool_, id_, page_.last, rows_); });
      auto next = co_await std::move(reading);
      if (!next) {
        ended_ = true;
        co_return std::nullopt;
      }
      page_ = std::move(*next);
    }
    co_return std::move(page_.output[pos_++]);
  }

 private:
  db::Pool pool_;
  utils::Uuid id_;
  std::size_t rows_;
  OutputPage page_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

// A store's raw output up to its Finished; other kinds skipped. A client that
// fell behind gets no Finished: the stream just ends.
class LiveOutputStream final : public utils::Stream<LogMsg> {
 public:
  explicit LiveOutputStream(utils::TryStream<LogMsg> in) : in_(std::move(in)) {}
  awaitable<std::optional<LogMsg>> next() override {
    while (!done_) {
      auto op = in_->next();
      auto item = co_await std::move(op);
      if (!item || !*item) break;
      if ((*item)->is<LogMsg::Finished>()) done_ = true;
      if (done_ || is_output(**item)) co_return std::move(**item);
    }
    done_ = true;
    co_return std::nullopt;
  }

 private:
  utils::TryStream<LogMsg> in_;
  bool done_ = false;
};

// A store's patches, at most `limit` of them, then one Finished; no Finished
// for a client that fell behind.
class PatchStream final : public utils::Stream<LogMsg> {
 public:
  PatchStream(utils::TryStream<LogMsg> in, std::optional<std::size_t> limit) : in_(std::move(in)), limit_(limit) {}
  awaitable<std::optional<LogMsg>> next() override {
    if (finished_) co_return std::nullopt;
    while (!limit_ || passed_ < *limit_) {
      auto op = in_->next();
      auto item = co_await std::move(op);
      if (!item) break;
      if (!*item) {
        finished_ = true;
        co_return std::nullopt;
      }
      if ((*item)->is<LogMsg::JsonPatch>()) {
        ++passed_;
        co_return std::move(**item);
      }
    }
    finished_ = true;
    co_return LogMsg::finished();
  }

 private:
  utils::TryStream<LogMsg> in_;
  std::optional<std::size_t> limit_;
  std::size_t passed_ = 0;
  bool finished_ = false;
};

struct StoredLogs {
  ExecutionProcess process;
  std::vector<LogMsg> messages;
  // Read before the rows, so that a row added since makes a replay kept from
  // them stale; nothing when it could not be read.
  std::optional<db::models::ReplayedLogs> logs;
};

// The process's stored rows, parsed; nothing (logged) when there are none or
// they cannot be read.
awaitable<std::optional<StoredLogs>> load_stored_logs(const db::Pool& pool, const utils::Uuid& id) {
  auto reading = run_blocking([&]() -> std::optional<StoredLogs> {
    auto logs = db::models::ExecutionProcessReplay::current_logs(pool, id);
    const auto rows = ExecutionProcessLogs::find_by_execution_id(pool, id);
    const auto process = ExecutionProcess::find_by_id(pool, id);
    if (!rows) {
      spdlog::error("Failed to fetch logs for execution {}: {}", id.to_string(), rows.error().to_string());
      return std::nullopt;
    }
    if (rows->empty()) return std::nullopt;
    if (!process) {
      spdlog::error("Failed to fetch execution process {}: {}", id.to_string(), process.error().to_string());
      return std::nullopt;
    }
    if (!*process) {
      spdlog::error("No execution process found for ID: {}", id.to_string());
      return std::nullopt;
    }
    auto messages = ExecutionProcessLogs::parse_logs(*rows);
    if (!messages) {
      spdlog::error("Failed to parse logs for execution {}: {}", id.to_string(), messages.error());
      return std::nullopt;
    }
    return StoredLogs{std::move(**process), std::move(*messages), logs ? std::optional(*logs) : std::nullopt};
  });
  co_return co_await std::move(reading);
}

// How the stored output is normalized again: the directory the normalizer
// sees is chosen differently by the two readers.
enum class ReplayDir { for_entries, for_stream };

struct Replay {
  std::shared_ptr<utils::MsgStore> store;  // the output and a Finished, pushed
  executors::CodingAgent agent;
  fs::path dir;
  // Normalized where a later replay is too, from the output alone: what it
  // makes can be kept.
  bool keepable = false;
};

// The number of entries of the process's kept replay, when one stands.
awaitable<std::optional<std::int64_t>> find_standing_replay(const db::Pool& pool, const utils::Uuid& id) {
  auto finding = run_blocking([&]() -> std::optional<std::int64_t> {
    const auto dir = keepable_dir(pool, id);
    return dir ? standing_replay(pool, id, *dir) : std::nullopt;
  });
  co_return co_await std::move(finding);
}

// Everything up to starting the normalizer; nothing (logged) when the run
// cannot be normalized.
awaitable<std::optional<Replay>> prepare_replay(ContainerService& container, StoredLogs stored, ReplayDir mode) {
  auto store = utils::MsgStore::create();
  for (auto& msg : stored.messages)
    if (is_output(msg) || msg.is<LogMsg::JsonPatch>()) store->push(std::move(msg));
  store->push(LogMsg::finished());

  const db::Pool& pool = container.db().pool();
  const auto session_id = stored.process.session_id;
  auto loading = run_blocking([&]() -> std::optional<db::models::Workspace> {
    auto session = db::models::Session::find_by_id(pool, session_id);
    auto workspace = session && *session ? db::models::Workspace::find_by_id(pool, (*session)->workspace_id)
                                         : std::expected<std::optional<db::models::Workspace>, db::DbError>{};
    if (!session || !workspace) {
      const auto& error = !session ? session.error() : workspace.error();
      spdlog::error("Failed to fetch workspace for session {}: {}", session_id.to_string(), error.to_string());
      return std::nullopt;
    }
    if (!*session || !*workspace) {
      spdlog::error("No workspace/session found for session ID: {}", session_id.to_string());
      return std::nullopt;
    }
    return std::move(**workspace);
  });
  auto workspace = co_await std::move(loading);
  if (!workspace) co_return std::nullopt;

  const bool has_dir = workspace->container_ref && !workspace->container_ref->empty();
  fs::path dir = has_dir ? fs::path(*workspace->container_ref) : fs::path();
  if (mode == ReplayDir::for_stream || !has_dir) {
    // Missing worktrees are made again before the normalizer looks at them.
    auto ensuring = container.ensure_container_exists(*workspace);
    auto ensured = co_await std::move(ensuring);
    if (!ensured) {
      spdlog::warn("Failed to recreate worktree before log normalization for workspace {}: {}",
                   workspace->id.to_string(), ensured.error().to_string());
      if (mode == ReplayDir::for_entries) dir = container.workspace_to_current_dir(*workspace);
    } else if (mode == ReplayDir::for_entries) {
      dir = *ensured;
    }
  }

  auto read = stored.process.get_executor_action();
  if (!read) {
    spdlog::error("Failed to parse executor action: {}", utils::debug_quoted(read.error()));
    co_return std::nullopt;
  }
  auto normalizer = normalizer_for(**read, dir);
  if (!normalizer) {
    spdlog::debug("Executor action doesn't support log normalization: {}", utils::json::to_json((*read)->typ));
    co_return std::nullopt;
  }
  co_return Replay{store, std::move(normalizer->agent), std::move(normalizer->dir),
                   mode == ReplayDir::for_entries && has_dir};
}

struct Pushed {
  std::vector<LogMsg> messages;
  bool whole = false;  // every normalizing task had ended
};

// What the normalizer pushes until it has read the whole output and ended or
// has been quiet for a while. The store holds its whole input and Finished,
// so once `live` is its only reader left every normalizing task has ended
// and pushed all it will.
awaitable<Pushed> follow_until_done(const utils::MsgStore& store, utils::MsgStore::Follower live) {
  Pushed pushed;
  auto& messages = pushed.messages;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  auto deadline = std::chrono::steady_clock::now() + kReplayQuiet;
  for (;;) {
    // Counted before draining: what a task pushed before it let go is queued by then.
    const bool let_go = store.live_reader_count() <= 1;
    bool arrived = false;
    while (auto msg = live.try_next()) {
      messages.push_back(std::move(*msg));
      arrived = true;
    }
    if (let_go || live.closed()) {
      pushed.whole = true;
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (arrived) deadline = now + kReplayQuiet;
    if (now >= deadline) break;
    timer.expires_after(std::min<std::chrono::steady_clock::duration>(kReplayPoll, deadline - now));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  co_return pushed;
}

}  // namespace

awaitable<std::optional<utils::BoxedStream<LogMsg>>> ContainerService::stream_raw_logs(
    utils::Uuid execution_process_id, std::function<void()> on_behind) {
  if (auto store = get_msg_store_by_id(execution_process_id))
    co_return std::make_unique<LiveOutputStream>(
        store->client_stream(utils::MsgStore::kClientBehindBytes, std::move(on_behind)));

  const db::Pool& pool = db().pool();
  const auto& id = execution_process_id;
  const std::size_t rows = stored_log_page_rows_;
  auto reading = run_blocking([&] { return read_output_page(pool, id, std::nullopt, rows); });
  auto first = co_await std::move(reading);
  if (!first || !first->last) co_return std::nullopt;
  co_return std::make_unique<StoredOutputStream>(pool, id, rows, std::move(*first));
}

awaitable<std::optional<utils::BoxedStream<LogMsg>>> ContainerService::stream_normalized_logs(
    utils::Uuid execution_process_id, std::optional<std::size_t> limit, std::function<void()> on_behind) {
  if (auto store = get_msg_store_by_id(execution_process_id))
    co_return std::make_unique<PatchStream>(
        store->client_stream(utils::MsgStore::kClientBehindBytes, std::move(on_behind)), limit);

  auto loading = load_stored_logs(db().pool(), execution_process_id);
  auto stored = co_await std::move(loading);
  if (!stored) co_return std::nullopt;
  auto preparing = prepare_replay(*this, std::move(*stored), ReplayDir::for_stream);
  auto replay = co_await std::move(preparing);
  if (!replay) co_return std::nullopt;
  const auto ex = co_await boost::asio::this_coro::executor;
  replay->agent.normalize_logs(replay->store, replay->dir, ex);
  // The normalizer keeps the store while it works; the stream ends when it
  // lets go. The store is this client's own: it may lag as far as it likes.
  co_return std::make_unique<PatchStream>(replay->store->client_stream(), limit);
}

awaitable<std::optional<NormalizedEntriesResponse>> ContainerService::get_normalized_entries(
    utils::Uuid execution_process_id, std::optional<std::size_t> offset, std::optional<std::size_t> limit, bool tail) {
  if (auto store = get_msg_store_by_id(execution_process_id))
    co_return entries_page(store->get_history(), offset, limit, tail);

  const db::Pool& pool = db().pool();
  auto finding = find_standing_replay(pool, execution_process_id);
  if (const auto total = co_await std::move(finding)) {
    auto paging =
        run_blocking([&] { return kept_entries_page(pool, execution_process_id, *total, offset, limit, tail); });
    if (auto page = co_await std::move(paging)) co_return std::move(*page);
  }
  auto loading = load_stored_logs(pool, execution_process_id);
  auto stored = co_await std::move(loading);
  if (!stored) co_return std::nullopt;
  const auto logs = stored->logs;
  if (std::ranges::any_of(stored->messages, [](const LogMsg& msg) { return msg.is<LogMsg::JsonPatch>(); }))
    co_return entries_page(std::move(stored->messages), offset, limit, tail);

  auto preparing = prepare_replay(*this, std::move(*stored), ReplayDir::for_entries);
  auto replay = co_await std::move(preparing);
  if (!replay) co_return std::nullopt;
  // The history is the stored output, which holds no patch (else it was
  // paged above): only what the normalizer adds is followed.
  auto live = replay->store->follow();
  const auto ex = co_await boost::asio::this_coro::executor;
  replay->agent.normalize_logs(replay->store, replay->dir, ex);
  auto following = follow_until_done(*replay->store, std::move(live));
  auto pushed = co_await std::move(following);
  auto page = entries_page(pushed.messages, offset, limit, tail);
  if (pushed.whole && replay->keepable && logs)
    keep_replay(pool, execution_process_id, replay_source(*logs, replay->dir), std::move(pushed.messages));
  co_return page;
}

awaitable<ContainerResult<std::optional<utils::BoxedStream<executors::logs::JsonPatch>>>>
ContainerService::available_agent_slash_commands(executors::ExecutorProfileId profile,
                                                 std::optional<utils::Uuid> workspace_id,
                                                 std::optional<utils::Uuid> repo_id) {
  const db::Pool& pool = db().pool();
  fs::path dir;
  if (workspace_id) {
    auto finding = run_blocking([&] { return db::models::Workspace::find_by_id(pool, *workspace_id); });
    auto found = co_await std::move(finding);
    if (!found) co_return std::unexpected(ContainerError(std::move(found.error())));
    if (!*found) co_return std::unexpected(ContainerError(db::DbError::row_not_found()));
    const db::models::Workspace& workspace = **found;
    fs::path path;
    if (workspace.container_ref && !workspace.container_ref->empty()) {
      path = *workspace.container_ref;
    } else {
      auto ensuring = ensure_container_exists(workspace);
      auto ensured = co_await std::move(ensuring);
      if (!ensured) co_return std::unexpected(std::move(ensured.error()));
      path = *ensured;
    }
    if (path.empty()) co_return std::unexpected(ContainerError::other("Workspace path is empty"));
    dir = workspace.agent_working_dir && !workspace.agent_working_dir->empty() ? path / *workspace.agent_working_dir
                                                                               : path;
  } else {
    if (repo_id) {
      auto finding = run_blocking([&] { return db::models::Repo::find_by_id(pool, *repo_id); });
      auto found = co_await std::move(finding);
      if (found && *found) dir = (*found)->path;
    }
    if (dir.empty()) {
      std::error_code ec;
      dir = fs::current_path(ec);
      if (ec) dir = ".";
    }
  }
  const auto agent = executors::ExecutorConfigs::get_cached().get_coding_agent_or_default(profile);
  auto asking = agent.available_slash_commands(std::move(dir));
  auto commands = co_await std::move(asking);
  if (!commands) co_return std::unexpected(ContainerError(std::move(commands.error())));
  co_return std::move(*commands);
}

}  // namespace zq::services::container

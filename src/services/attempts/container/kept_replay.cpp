/*
 * Keeps the normalized entries of an execution in the database, so that they can be read page by
 * page without replaying the log. `keep_replay` marks the id as being kept and writes on a
 * background thread; `standing_replay` waits briefly for such a write, then accepts the stored
 * replay only if its source still matches. The entry count it returns is the total that
 * `kept_entries_page` expects. The directory in the source comes from the same `normalizer_for`
 * that sets up a replay, so both sides compare like with like.
 */
#include "services/attempts/container/kept_replay.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "db/models/execution_process.h"
#include "db/models/session.h"
#include "db/models/workspace.h"
#include "db/transaction.h"
#include "executors/profiles/executor_configs.h"
#include "services/attempts/container/entries_page.h"
#include "utils/async/runtime.h"
#include "utils/json/record.h"
#include "utils/values/version.h"

namespace zq::services::container {

using db::models::ExecutionProcessReplay;

namespace {

// A reader waits this long at most for a replay being kept, before it
// replays on its own.
constexpr std::chrono::seconds kKeepingWait{5};

// The processes whose replay is being kept.
struct Keeping {
  // Guards `ids`. It is held only for set operations and the wait, never during database work.
  std::mutex mutex;
  std::condition_variable ended;
  std::set<utils::Uuid> ids;
};
// A function-local static, so it is built on first use, safely even if several threads arrive
// together.
Keeping& keeping() {
  static Keeping k;
  return k;
}

// Leaves the keeping set when the job ends, however it ends.
struct KeepJob {
  db::Pool pool;
  utils::Uuid id;
  db::models::ReplaySource source;
  std::vector<utils::LogMsg> pushed;
  // Erases under the lock and notifies after releasing it, so a woken reader can take the mutex at
  // once. Being a destructor, it also runs if the write throws.
  ~KeepJob() {
    {
      std::lock_guard lock(keeping().mutex);
      keeping().ids.erase(id);
    }
    keeping().ended.notify_all();
  }
};

// The entries are extracted and serialized before the transaction begins, which keeps it short. A
// failure is only logged: nothing is committed, and readers then find no new replay and do their
// own.
void write_replay(const KeepJob& job) {
  std::vector<std::string> texts;
  for (const auto& entry : extract_entries(job.pushed)) texts.push_back(utils::json::to_json(entry));
  auto tx = db::Transaction::begin(job.pool);
  // `kept` carries the first failure of begin, keep or commit, and the commit is tried only if the
  // rows were written.
  auto kept = tx ? ExecutionProcessReplay::keep(*tx, job.id, job.source, texts)
                 : std::expected<void, db::DbError>(std::unexpected(tx.error()));
  if (kept) kept = tx->commit();
  if (!kept)
    spdlog::warn("Failed to keep the replay of execution {}: {}", job.id.to_string(), kept.error().to_string());
}

}  // namespace

std::optional<Normalizer> normalizer_for(const executors::ExecutorAction& action, const std::filesystem::path& dir) {
  const auto configs = executors::ExecutorConfigs::get_cached();
  std::optional<Normalizer> out;
  std::visit(
      [&](const auto& request) {
        using R = std::decay_t<decltype(request)>;
        // Decided at compile time because a script request has no profile to read. For scripts the
        // result stays empty, meaning there is nothing to normalize.
        if constexpr (!std::is_same_v<R, executors::ScriptRequest>) {
          std::filesystem::path normalize_dir = dir;
          // A review request is normalized in the directory as given; the other agent requests may
          // point to a directory of their own.
          if constexpr (!std::is_same_v<R, executors::ReviewRequest>) normalize_dir = request.effective_dir(dir);
          out = Normalizer{configs.get_coding_agent_or_default(request.executor_profile_id), normalize_dir};
        }
      },
      static_cast<const executors::ExecutorActionType::variant&>(action.typ));
  return out;
}

// Walks from process to session to workspace. A failed query and a missing row both end in no
// directory, so a caller cannot tell an error from a run that has nothing to keep.
std::optional<std::filesystem::path> keepable_dir(const db::Pool& pool, const utils::Uuid& id) {
  auto process = db::models::ExecutionProcess::find_by_id(pool, id);
  if (!process || !*process) return std::nullopt;
  auto session = db::models::Session::find_by_id(pool, (*process)->session_id);
  if (!session || !*session) return std::nullopt;
  auto workspace = db::models::Workspace::find_by_id(pool, (*session)->workspace_id);
  if (!workspace || !*workspace || !(*workspace)->container_ref || (*workspace)->container_ref->empty())
    return std::nullopt;
  auto action = (*process)->get_executor_action();
  if (!action) return std::nullopt;
  auto normalizer = normalizer_for(**action, std::filesystem::path(*(*workspace)->container_ref));
  if (!normalizer) return std::nullopt;
  return std::move(normalizer->dir);
}

// The application version is part of the source, so a replay kept by another version no longer
// matches and is not served.
db::models::ReplaySource replay_source(db::models::ReplayedLogs logs, const std::filesystem::path& dir) {
  return {logs, dir.string(), std::string(utils::kAppVersion)};
}

std::optional<std::int64_t> standing_replay(const db::Pool& pool, const utils::Uuid& id,
                                            const std::filesystem::path& dir) {
  {
    // What is being kept answers sooner than another replay would.
    std::unique_lock lock(keeping().mutex);
    // The condition is tested before sleeping, so an id that is not being kept costs no wait. The
    // result is ignored: after a timeout the lookup goes ahead with whatever is stored.
    keeping().ended.wait_for(lock, kKeepingWait, [&] { return !keeping().ids.contains(id); });
  }
  auto kept = ExecutionProcessReplay::find(pool, id);
  if (!kept || !*kept) return std::nullopt;
  auto logs = ExecutionProcessReplay::current_logs(pool, id);
  // Compares the log as it stands now, the directory and the version with those noted at keeping
  // time. Any difference makes the kept entries unusable.
  if (!logs || (*kept)->source != replay_source(*logs, dir)) return std::nullopt;
  return (*kept)->entry_count;
}

void keep_replay(db::Pool pool, utils::Uuid id, db::models::ReplaySource source, std::vector<utils::LogMsg> pushed) {
  {
    std::lock_guard lock(keeping().mutex);
    // A second request for an id still being written is dropped together with its messages; the
    // running one goes on.
    if (!keeping().ids.insert(id).second) return;
  }
  auto job = std::make_shared<KeepJob>(std::move(pool), id, std::move(source), std::move(pushed));
  // The job is held through a shared pointer, so copies of the closure share one KeepJob and the
  // id is released once, when the last copy is gone.
  utils::run_blocking_detached([job = std::move(job)] { write_replay(*job); }, "replay keeping");
}

std::optional<executors::logs::NormalizedEntriesResponse> kept_entries_page(const db::Pool& pool, const utils::Uuid& id,
                                                                            std::int64_t total,
                                                                            std::optional<std::size_t> offset,
                                                                            std::optional<std::size_t> limit,
                                                                            bool tail) {
  const auto count = static_cast<std::size_t>(total);
  const auto [start, end] = entries_page_window(count, offset, limit, tail);
  executors::logs::NormalizedEntriesResponse page{.entries = {}, .total = count, .offset = start};
  // An empty window is a valid page, not a failure: it still reports the total and the offset.
  if (start >= end) return page;
  auto rows =
      ExecutionProcessReplay::entries(pool, id, static_cast<std::int64_t>(start), static_cast<std::int64_t>(end));
  // The window is half open, so start 10 and end 30 must give 20 rows. Any other number means the
  // stored entries do not cover the window, and the caller gets no page.
  if (!rows || rows->size() != end - start) return std::nullopt;
  page.entries.reserve(rows->size());
  for (const auto& text : *rows) {
    auto entry = utils::json::from_json<executors::logs::PatchType>(text);
    // One unreadable entry rejects the whole page, since skipping it would shift every later entry
    // away from its offset.
    if (!entry) return std::nullopt;
    page.entries.push_back(std::move(*entry));
  }
  return page;
}

}  // namespace zq::services::container

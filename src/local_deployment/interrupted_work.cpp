/*
 * Closes leftover records kind by kind, passing each outcome to one logging helper, so an error in
 * one kind does not keep the next from being tried. Assistant executions take an extra step, since
 * a live process group may stand behind the row. Task claims are logged apart because they end in
 * two ways, pending or failed.
 */
#include "local_deployment/interrupted_work.h"

#include <spdlog/spdlog.h>

#include "db/models/ai_assistant_execution.h"
#include "db/models/cron_run_log.h"
#include "db/models/scan_session.h"
#include "db/models/task.h"
#include "utils/process/process_identity.h"
#include "utils/values/time.h"

namespace zq::local_deployment {

namespace {

using db::models::AiAssistantExecution;

// A count of zero logs nothing, so a start with no leftovers stays quiet.
void interrupted_work_log(std::string_view what, const std::expected<std::int64_t, db::DbError>& closed) {
  if (!closed) spdlog::error("Failed to close the interrupted {}: {}", what, closed.error().message());
  else if (*closed > 0) spdlog::info("Closed {} interrupted {}", *closed, what);
}

// Ends each agent still alive in its recorded group, then fails its execution.
std::expected<std::int64_t, db::DbError> interrupted_work_executions(const db::Pool& pool) {
  auto unfinished = AiAssistantExecution::find_unfinished(pool);
  if (!unfinished) return std::unexpected(unfinished.error());
  for (const auto& e : *unfinished) {
    // The kill comes before the row is finished: a finished row is no longer found as unfinished,
    // so stopping between the two steps still leaves it for the next start.
    if (e.group && utils::kill_identified_group(*e.group) > 0)
      spdlog::info("Ended process group {} left running by AI agent execution {}", e.group->group, e.id);
    auto closed = AiAssistantExecution::finish(pool, e.id, "failed", std::nullopt, kInterruptedMessage, std::nullopt,
                                               std::nullopt);
    if (!closed) return std::unexpected(closed.error());
    (void)AiAssistantExecution::forget_group(pool, e.id);
  }
  // Reached only when each row found was finished, so the size is the number closed.
  return static_cast<std::int64_t>(unfinished->size());
}

}  // namespace

void close_interrupted_work(const db::Pool& pool) {
  interrupted_work_log("cron runs", db::models::CronRunLog::close_running(
                                        pool, utils::format_rfc3339_offset(utils::now_utc()), kInterruptedMessage));
  interrupted_work_log("scan sessions", db::models::ScanSession::fail_unfinished(pool, kInterruptedMessage));
  interrupted_work_log("AI agent executions", interrupted_work_executions(pool));
  auto claims = db::models::Task::release_interrupted_claims(pool, kInterruptedMessage);
  if (!claims) {
    spdlog::error("Failed to release the interrupted task starts: {}", claims.error().message());
  } else if (claims->pending + claims->failed > 0) {
    // Logged only if some claim was released.
    spdlog::info("Interrupted task starts: {} pending again, {} failed", claims->pending, claims->failed);
  }
}

}  // namespace zq::local_deployment

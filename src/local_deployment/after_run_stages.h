// What follows a run once the exit monitor has recorded its end and loaded
// its context, stage by stage in the monitor's order: the end reported to the
// skills' hooks and the interaction log, the agent turn's summary, the commit
// and the chain's next action, the queued follow-up or the task's
// finalization, analytics and the shared-API workspace sync, and the
// repositories' heads after the run. The stages run inside the run's own
// exit monitor and share nothing but the container service, so monitors of
// different runs may go through them at once.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/models/draft_follow_up.h"
#include "db/models/execution_process.h"
#include "local_deployment/after_run.h"
#include "services/attempts/container/container_error.h"
#include "services/attempts/container/msg_stores.h"

namespace zq::local_deployment {

class AfterRunStages final : public AfterRun {
 public:
  boost::asio::awaitable<void> run(LocalContainerService& service, utils::Uuid execution_process_id,
                                   RunOutcome outcome, std::optional<db::models::ExecutionContext> context) override;
};

// Where the commit stage leaves the action chain.
enum class ChainStep {
  went_on,  // the chain goes on, or this run was its last link
  ended,    // a coding agent changed nothing: its clean-up is skipped, the chain ends here
};

// ---- the end of the run and the turn's summary ----
// The "agent_end" hook event and the interaction-log entry, each queued and
// its delivery started; never waits, never fails.
void report_end_of_run(const LocalContainerService& service, const utils::Uuid& execution_process_id,
                       const RunOutcome& outcome, const db::models::ExecutionContext& context);
// Keeps the agent's last answer as its turn's summary unless the turn has one.
boost::asio::awaitable<std::expected<void, db::DbError>> update_executor_session_summary(
    LocalContainerService& service, utils::Uuid execution_process_id);
// The newest assistant entry of the run's live store that is not blank,
// trimmed, cut to 4096 bytes (then "..." appended). Never waits: nothing when
// the stores are locked for writing at that moment.
std::optional<std::string> extract_last_assistant_message(const services::container::MsgStores& stores,
                                                          const utils::Uuid& execution_process_id);

// ---- the commit and the chain ----
// Commits a kept run's work and starts the chain's next action; a coding agent
// that neither left changes nor moved a HEAD ends the chain instead.
// `exit_code` is the one the exit monitor computed.
boost::asio::awaitable<ChainStep> commit_and_advance(LocalContainerService& service,
                                                     db::models::ExecutionContext context,
                                                     std::optional<std::int64_t> exit_code);
// Whether any checked-out repository's HEAD differs from where the run found it.
boost::asio::awaitable<std::expected<bool, db::DbError>> heads_changed_since_start(
    const LocalContainerService& service, const db::models::ExecutionContext& context,
    utils::Uuid execution_process_id);

// ---- the queued follow-up or the task's end ----
// When the chain ends with this run (`chain` ended, or the run has no further
// link to start), takes the session's queued message: it starts the next
// agent run after a run that did not fail; otherwise the task is finalized.
boost::asio::awaitable<void> finalize_decision(LocalContainerService& service, db::models::ExecutionContext context,
                                               ChainStep chain);
// The queued message as the session's next agent run, resuming the agent's own
// conversation when one is known, with the repositories' clean-ups behind it.
boost::asio::awaitable<services::container::ContainerResult<db::models::ExecutionProcess>> start_queued_follow_up(
    LocalContainerService& service, db::models::ExecutionContext context, db::models::DraftFollowUpData data);
// The message, followed by the attached image ids when there are any.
std::string build_follow_up_prompt(std::string_view message, const std::optional<std::vector<std::string>>& image_ids);

// ---- analytics and the shared API ----
// For a coding-agent run: "task_attempt_finished" when analytics is allowed,
// and a detached sync of the workspace when a shared-API client exists.
boost::asio::awaitable<void> report_attempt(LocalContainerService& service, const db::models::ExecutionContext& context);

}  // namespace zq::local_deployment

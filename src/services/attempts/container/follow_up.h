// A session's next agent run from a user's message: the agent check, the
// executor it records, and the action that resumes the agent's own
// conversation (or starts a new one) with the repositories' clean-ups behind
// it. The follow-up route and the queued message started after a run both
// build their run here. Blocking database work on the pool given; stateless.
#pragma once

#include "db/db_service.h"
#include "db/models/session.h"
#include "db/models/workspace.h"
#include "executors/actions/executor_action.h"
#include "records/profile_id.h"
#include "services/attempts/container/container_error.h"

#include <optional>
#include <string>

namespace zq::services::container {

// Where a resumed conversation is cut back to.
enum class FollowUpTruncation {
  none,                    // the whole conversation goes on
  after_context_overflow,  // to the resume point's message when the newest agent run overflowed its context
  to_resume_point,         // to the resume point's message (a retry)
};

// Fails with the SessionError executor mismatch when `requested` names
// another agent than the session's newest live agent run (else than the
// session's own executor); records the agent on a session that has none.
ContainerResult<void> check_and_record_follow_up_executor(const db::Pool& pool, db::models::Session& session,
                                                          const executors::ExecutorProfileId& requested);

// A follow-up request resuming the session's latest agent conversation, or
// an initial request when there is none to resume.
ContainerResult<executors::ExecutorAction> build_follow_up_action(const db::Pool& pool,
                                                                  const db::models::Session& session,
                                                                  const db::models::Workspace& workspace,
                                                                  std::string prompt,
                                                                  const executors::ExecutorProfileId& profile,
                                                                  FollowUpTruncation truncation);

// The workspace's agent directory; none when unset or empty.
std::optional<std::string> agent_working_dir(const db::models::Workspace& workspace);

}  // namespace zq::services::container

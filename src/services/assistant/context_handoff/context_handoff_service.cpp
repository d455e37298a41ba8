/*
 * Builds the text with which a new session picks up the work of an earlier one. load_source reads
 * the session, workspace, task and turns on the blocking pool and stops at the first that fails or
 * is missing. The two public coroutines differ in where the workspace comes from and in how much
 * they return. build_handoff_prompt then formats the loaded values without touching the database,
 * condensing the middle of a long history.
 */
#include "services/assistant/context_handoff/context_handoff_service.h"

#include <fmt/format.h>

#include "db/models/session.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "utils/async/runtime.h"
#include "utils/text/text.h"

namespace zq::services::context_handoff {

namespace {

using db::models::CodingAgentTurn;

// The text whole, or its first `max_bytes` (never splitting a character) and "...".
void append_cut(std::string& out, std::string_view text, std::size_t max_bytes) {
  // The limit covers the text alone, so a cut result can be three bytes longer: 11 ASCII bytes
  // with a limit of 10 become 10 plus "...".
  if (text.size() <= max_bytes) {
    out += text;
    return;
  }
  out += utils::truncate_to_char_boundary(text, max_bytes);
  out += "...";
}

// An empty string counts as absent, so no label is printed with nothing behind it.
bool has_text(const std::optional<std::string>& s) { return s && !s->empty(); }

// A turn with neither prompt nor summary still gets its heading, which keeps the numbering without
// gaps.
void append_turn_block(std::string& out, std::size_t number, const CodingAgentTurn& turn) {
  out += fmt::format("Turn {}:\n", number);
  if (has_text(turn.prompt)) {
    out += "  User: ";
    append_cut(out, *turn.prompt, ContextHandoffService::kPromptBytes);
    out += "\n";
  }
  if (has_text(turn.summary)) {
    out += "  Result: ";
    append_cut(out, *turn.summary, ContextHandoffService::kSummaryBytes);
    out += "\n";
  }
  out += "\n";
}

struct HandoffSource {
  std::string task_prompt;
  std::string executor;
  std::string branch;
  std::vector<CodingAgentTurn> turns;
};

// `workspace_id` gives the task and branch; none: the source session's own workspace.
std::expected<HandoffSource, HandoffError> load_source(const db::Pool& pool, const utils::Uuid& session_id,
                                                       const std::optional<utils::Uuid>& workspace_id) {
  auto session = db::models::Session::find_by_id(pool, session_id);
  // The lookups here have two layers: a failed expected is a database error, while an empty
  // optional means that the row does not exist and gets an error of its own.
  if (!session) return std::unexpected(session.error());
  if (!*session) return std::unexpected(HandoffError::SourceSessionNotFound{});
  // With a workspace given, the task and branch are that workspace's, while the executor and turns
  // still belong to the source session.
  auto workspace = db::models::Workspace::find_by_id(pool, workspace_id.value_or((*session)->workspace_id));
  if (!workspace) return std::unexpected(workspace.error());
  if (!*workspace) return std::unexpected(HandoffError::WorkspaceNotFound{});
  auto task = db::models::Task::find_by_id(pool, (*workspace)->task_id);
  if (!task) return std::unexpected(task.error());
  if (!*task) return std::unexpected(HandoffError::TaskNotFound{});
  auto turns = CodingAgentTurn::find_all_for_session(pool, session_id);
  if (!turns) return std::unexpected(turns.error());
  // A session without turns ends here, so both callers pass at least one turn to the prompt
  // builder.
  if (turns->empty()) return std::unexpected(HandoffError::NoTurns{});
  return HandoffSource{(*task)->to_prompt(), (*session)->executor.value_or("Unknown"), (*workspace)->branch,
                       std::move(*turns)};
}

}  // namespace

std::string HandoffError::to_string() const {
  struct Visitor {
    std::string operator()(const db::DbError& e) const { return e.message(); }
    std::string operator()(const SourceSessionNotFound&) const { return "Source session not found"; }
    std::string operator()(const NoTurns&) const { return "Source session has no turns to hand off"; }
    std::string operator()(const WorkspaceNotFound&) const { return "Workspace not found"; }
    std::string operator()(const TaskNotFound&) const { return "Task not found"; }
  };
  // std::visit needs an overload for each alternative, so a new kind of error does not compile
  // until it has a text here.
  return std::visit(Visitor{}, value);
}

boost::asio::awaitable<std::expected<std::string, HandoffError>> ContextHandoffService::prepare_handoff(
    db::DBService db, utils::Uuid source_session_id) {
  // `pool` refers into `db`, a by-value parameter in the coroutine's frame, so it stays valid
  // while the blocking call runs.
  const auto& pool = db.pool();
  auto loading = utils::run_blocking([&] { return load_source(pool, source_session_id, std::nullopt); });
  auto source = co_await std::move(loading);
  if (!source) co_return std::unexpected(std::move(source.error()));
  co_return build_handoff_prompt(source->task_prompt, source->executor, source->branch, source->turns);
}

boost::asio::awaitable<std::expected<Handoff, HandoffError>> ContextHandoffService::prepare_handoff_for_workspace(
    db::DBService db, utils::Uuid source_session_id, utils::Uuid workspace_id) {
  const auto& pool = db.pool();
  auto loading = utils::run_blocking([&] { return load_source(pool, source_session_id, workspace_id); });
  auto source = co_await std::move(loading);
  if (!source) co_return std::unexpected(std::move(source.error()));
  // The count covers all loaded turns, also those the prompt condenses or leaves out.
  co_return Handoff{build_handoff_prompt(source->task_prompt, source->executor, source->branch, source->turns),
                    source->executor, source->turns.size()};
}

std::string ContextHandoffService::build_handoff_prompt(std::string_view original_task,
                                                        std::string_view previous_executor, std::string_view branch,
                                                        const std::vector<CodingAgentTurn>& turns) {
  std::string out = "CONTEXT HANDOFF \u2014 Continuing work from a previous session\n\n";
  out += "=== ORIGINAL TASK ===\n";
  out += original_task;
  out += "\n\n=== PREVIOUS SESSION SUMMARY ===\n";
  out += fmt::format("This task was previously worked on using {}. Here is what was accomplished:\n\n",
                     previous_executor);

  const std::size_t n = turns.size();
  // The other branch subtracts 4 and 3 from an unsigned n, so kMaxFullTurns must be at least 3 or
  // a short history would wrap around.
  if (n <= kMaxFullTurns) {
    for (std::size_t i = 0; i < n; ++i) append_turn_block(out, i + 1, turns[i]);
  } else {
    // A long history keeps its first turn and its last three in full. If 10 turns exceed the
    // limit, turn 1 comes first, indexes 1 to 6 (turns 2 to 7) are condensed, and turns 8 to 10
    // follow as blocks.
    append_turn_block(out, 1, turns[0]);
    // The number counts every turn between, n - 4, or 6 of 10. Turns without a summary are skipped
    // below, so the list can be shorter than the number says.
    out += fmt::format("... ({} intermediate turns summarized) ...\n\n", n - 4);
    for (std::size_t i = 1; i < n - 3; ++i) {
      if (!has_text(turns[i].summary)) continue;
      out += "- ";
      append_cut(out, *turns[i].summary, kCondensedSummaryBytes);
      out += "\n";
    }
    out += "\n";
    // i + 1 keeps each turn's number from the whole session, so the blocks continue at 8 of 10,
    // not at 2.
    for (std::size_t i = n - 3; i < n; ++i) append_turn_block(out, i + 1, turns[i]);
  }

  out += "=== CURRENT STATE ===\n";
  out += fmt::format(
      "The workspace is on branch `{}`. All previous changes from the prior session are already present in the "
      "working directory.\n\n",
      branch);
  out += "=== YOUR TASK ===\n";
  out +=
      "Continue the work. Review the current state of the code and proceed based on the context above. If the "
      "previous session completed the task, verify and confirm. If work remains, pick up where it left off.\n";
  return out;
}

}  // namespace zq::services::context_handoff

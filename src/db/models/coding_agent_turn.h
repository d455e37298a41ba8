// Coding-agent turns: per agent run, the prompt sent, the agent's own session
// and message ids (what a follow-up resumes), a summary and the seen flag.
// Stateless; the queries run on the shared pool from any thread.
#pragma once

#include <boost/describe/class.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

struct CreateCodingAgentTurn {
  utils::Uuid execution_process_id;
  std::optional<std::string> prompt;
};

// Where a follow-up continues the agent's conversation.
struct CodingAgentResumeInfo {
  std::string session_id;                 // the agent's session id
  std::optional<std::string> message_id;  // the agent's last message id
  bool operator==(const CodingAgentResumeInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(CodingAgentResumeInfo, (), (session_id, message_id))

struct CodingAgentTurn {
  utils::Uuid id;
  utils::Uuid execution_process_id;
  std::optional<std::string> agent_session_id;
  std::optional<std::string> agent_message_id;
  std::optional<std::string> prompt;
  std::optional<std::string> summary;
  bool seen = false;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;

  bool operator==(const CodingAgentTurn&) const = default;

  static std::expected<CodingAgentTurn, DbError> create(Executor ex, const CreateCodingAgentTurn& data,
                                                        const utils::Uuid& id);
  static std::expected<std::optional<CodingAgentTurn>, DbError> find_by_execution_process_id(
      Executor ex, const utils::Uuid& execution_process_id);
  // Turns of the session's live (not dropped) agent runs, oldest first.
  static std::expected<std::vector<CodingAgentTurn>, DbError> find_all_for_session(Executor ex,
                                                                                   const utils::Uuid& session_id);
  // From the session's live agent runs that recorded an agent session id: a
  // completed run before a killed one before any other, newest first within.
  static std::expected<std::optional<CodingAgentResumeInfo>, DbError> find_latest_agent_session_id(
      Executor ex, const utils::Uuid& session_id);
  static std::expected<void, DbError> update_agent_session_id(Executor ex, const utils::Uuid& execution_process_id,
                                                              std::string_view agent_session_id);
  static std::expected<void, DbError> update_agent_message_id(Executor ex, const utils::Uuid& execution_process_id,
                                                              std::string_view agent_message_id);
  static std::expected<void, DbError> update_summary(Executor ex, const utils::Uuid& execution_process_id,
                                                     std::string_view summary);
  static std::expected<void, DbError> mark_seen_by_workspace_id(Executor ex, const utils::Uuid& workspace_id);
  // Workspaces with unseen turns among the archived (or unarchived) ones.
  static std::expected<std::vector<utils::Uuid>, DbError> find_unseen_by_archived(Executor ex, bool archived);
};
BOOST_DESCRIBE_STRUCT(CodingAgentTurn, (),
                      (id, execution_process_id, agent_session_id, agent_message_id, prompt, summary, seen, created_at,
                       updated_at))

}  // namespace zq::db::models

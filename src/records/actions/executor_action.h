// The executor actions and their chain: one unit of work in a workspace (an
// agent's first run, a follow-up turn, a script, a review) and the actions
// that follow it, as the execution-process record stores them. JSON of a link:
// {"typ": {"type": "<kind>", <request keys>}, "next_action": <link>|null},
// "type" written first and read wherever it stands. Starting a link is the
// executors' (executors/actions/executor_action.h). Plain values, immutable
// once built; thread-safe to share read-only.
#pragma once

#include <boost/describe.hpp>

#include <memory>
#include <string_view>
#include <variant>

#include "records/actions/coding_agent_follow_up.h"
#include "records/actions/coding_agent_initial.h"
#include "records/actions/review.h"
#include "records/actions/script.h"
#include "utils/json/record.h"

namespace zq::executors {

// The "type" texts, one per alternative of ExecutorActionType.
enum class ExecutorActionKind { CodingAgentInitialRequest, CodingAgentFollowUpRequest, ScriptRequest, ReviewRequest };
BOOST_DESCRIBE_ENUM(ExecutorActionKind, CodingAgentInitialRequest, CodingAgentFollowUpRequest, ScriptRequest,
                    ReviewRequest)

struct ExecutorActionType
    : std::variant<CodingAgentInitialRequest, CodingAgentFollowUpRequest, ScriptRequest, ReviewRequest> {
  using variant::variant;
  using json_tag_type = ExecutorActionKind;
  static constexpr std::string_view json_tag_key = "type";

  ExecutorActionKind kind() const { return static_cast<ExecutorActionKind>(index()); }
};

// A chain owns every link behind it; copies are deep.
struct ExecutorAction {
  ExecutorActionType typ;
  std::unique_ptr<ExecutorAction> next_action;

  explicit ExecutorAction(ExecutorActionType typ, std::unique_ptr<ExecutorAction> next_action = nullptr)
      : typ(std::move(typ)), next_action(std::move(next_action)) {}
  ExecutorAction(const ExecutorAction& other);
  ExecutorAction& operator=(const ExecutorAction& other);
  ExecutorAction(ExecutorAction&&) noexcept = default;
  ExecutorAction& operator=(ExecutorAction&&) noexcept = default;
  ~ExecutorAction();

  // The chain with `action` (and whatever follows it) behind its last link.
  static ExecutorAction append_action(ExecutorAction self, ExecutorAction action);

  bool operator==(const ExecutorAction& other) const;
};

}  // namespace zq::executors

template <>
struct zq::utils::json::Codec<zq::executors::ExecutorAction> {
  static void write(Writer& w, const executors::ExecutorAction& v);
  static executors::ExecutorAction read(const Node& n, ReadContext& ctx);
};

// The stored action chain of an execution process, as the `executor_action`
// column holds it: a well-formed action chain, or any other JSON value kept as
// it is. Plain values; thread-safe to share read-only.
#pragma once

#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "utils/json/record.h"

namespace zq::db {
class Row;
}

namespace zq::db::models {

// An action chain {"typ": {"type": …, …}, "next_action": …|null}. Free-form
// until the executor framework gives it its typed form.
using ExecutorAction = nlohmann::ordered_json;

// The four action kinds, as the "type" key of an action's "typ" names them.
enum class ExecutorActionType { CodingAgentInitialRequest, CodingAgentFollowUpRequest, ScriptRequest, ReviewRequest };
BOOST_DESCRIBE_ENUM(ExecutorActionType, CodingAgentInitialRequest, CodingAgentFollowUpRequest, ScriptRequest,
                    ReviewRequest)

class ExecutorActionField {
 public:
  // The column default '{}'.
  ExecutorActionField();
  explicit ExecutorActionField(nlohmann::ordered_json value);

  // Text that is not JSON at all fails with the JSON reader's message.
  static std::expected<ExecutorActionField, std::string> parse(std::string_view text);

  // True for the `ExecutorAction` variant, false for `Other`.
  bool is_action() const { return is_action_; }
  // The action chain; fails on `Other`.
  std::expected<const ExecutorAction*, std::string> action() const;
  const nlohmann::ordered_json& value() const { return *value_; }

  bool operator==(const ExecutorActionField& other) const;

 private:
  std::shared_ptr<const nlohmann::ordered_json> value_;
  bool is_action_ = false;
};

// Whether a JSON value has the shape of an action chain: every link an object
// whose "typ" names one of the four kinds (with a text "prompt" for the three
// that carry one) and whose "next_action" is absent, null or another link.
bool is_executor_action(const nlohmann::ordered_json& value);

// Reads the column at `index`; text that is not JSON fails the row.
ExecutorActionField read_executor_action(Row& row, int index);

inline constexpr std::string_view kNotAnExecutorAction = "Executor action is not a valid ExecutorAction JSON object";

}  // namespace zq::db::models

template <>
struct zq::utils::json::Codec<zq::db::models::ExecutorActionField> {
  static void write(Writer& w, const zq::db::models::ExecutorActionField& v);
  static zq::db::models::ExecutorActionField read(const Node& n, ReadContext& ctx);
};

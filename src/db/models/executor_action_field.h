// The stored action chain of an execution process, as the `executor_action`
// column holds it: a chain that reads as one, or any other JSON value kept as
// it is. Plain values; thread-safe to share read-only.
#pragma once

#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "records/actions/executor_action.h"
#include "utils/json/record.h"

namespace zq::db {
class Row;
}

namespace zq::db::models {

using executors::ExecutorAction;

class ExecutorActionField {
 public:
  // The column default '{}', which is no chain.
  ExecutorActionField();
  explicit ExecutorActionField(ExecutorAction action);
  // The chain when `value` reads as one, else `value` kept as it is.
  static ExecutorActionField from_value(const nlohmann::ordered_json& value);

  // Text that is not JSON at all fails with the JSON reader's message.
  static std::expected<ExecutorActionField, std::string> parse(std::string_view text);

  bool is_action() const { return action_ != nullptr; }
  // The chain; fails for any other value.
  std::expected<const ExecutorAction*, std::string> action() const;

  bool operator==(const ExecutorActionField& other) const;

 private:
  friend struct utils::json::Codec<ExecutorActionField>;
  // Exactly one is set.
  std::shared_ptr<const ExecutorAction> action_;
  std::shared_ptr<const nlohmann::ordered_json> other_;
};

// Reads the column at `index`; text that is not JSON fails the row.
ExecutorActionField read_executor_action(Row& row, int index);

inline constexpr std::string_view kNotAnExecutorAction = "Executor action is not a valid ExecutorAction JSON object";

}  // namespace zq::db::models

template <>
struct zq::utils::json::Codec<zq::db::models::ExecutorActionField> {
  static void write(Writer& w, const zq::db::models::ExecutorActionField& v);
  static zq::db::models::ExecutorActionField read(const Node& n, ReadContext& ctx);
};

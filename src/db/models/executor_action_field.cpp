/*
 * Holds a stored JSON value in one of two forms: the typed chain when the reader accepts it, or
 * the raw ordered JSON. Text goes through parse and then from_value, which picks the form; the
 * codec's read joins at from_value. Everything else branches on whether action_ is set and then
 * dereferences the matching pointer.
 */
#include "db/models/executor_action_field.h"

#include <nlohmann/json.hpp>

#include "db/row.h"
#include "utils/json/node.h"

namespace zq::db::models {

// other_ must point at a real object here, because comparison and writing dereference it whenever
// action_ is null.
ExecutorActionField::ExecutorActionField()
    : other_(std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::object())) {}

ExecutorActionField::ExecutorActionField(ExecutorAction action)
    : action_(std::make_shared<const ExecutorAction>(std::move(action))) {}

ExecutorActionField ExecutorActionField::from_value(const nlohmann::ordered_json& value) {
  if (auto action = utils::json::from_ordered_json<ExecutorAction>(value))
    return ExecutorActionField(std::move(*action));
  ExecutorActionField out;
  out.other_ = std::make_shared<const nlohmann::ordered_json>(value);
  return out;
}

std::expected<ExecutorActionField, std::string> ExecutorActionField::parse(std::string_view text) {
  auto value = utils::json::parse_ordered(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return from_value(*value);
}

// On a parse failure the error goes to the row and the caller still gets a usable `{}` value, so
// failure shows only through the row.
ExecutorActionField read_executor_action(Row& row, int index) {
  auto parsed = ExecutorActionField::parse(row.get<std::string>(index));
  if (parsed) return std::move(*parsed);
  row.fail(index, parsed.error());
  return {};
}

bool ExecutorActionField::operator==(const ExecutorActionField& other) const {
  if (is_action() != other.is_action()) return false;
  return is_action() ? *action_ == *other.action_ : *other_ == *other.other_;
}

// The pointer is borrowed: it lasts only while this field or a copy sharing the chain lives.
std::expected<const ExecutorAction*, std::string> ExecutorActionField::action() const {
  if (!action_) return std::unexpected(std::string(kNotAnExecutorAction));
  return action_.get();
}

}  // namespace zq::db::models

namespace zq::utils::json {

void Codec<db::models::ExecutorActionField>::write(Writer& w, const db::models::ExecutorActionField& v) {
  if (v.action_)
    json::write(w, *v.action_);
  else
    Codec<nlohmann::ordered_json>::write(w, *v.other_);
}

db::models::ExecutorActionField Codec<db::models::ExecutorActionField>::read(const Node& n, ReadContext& ctx) {
  return db::models::ExecutorActionField::from_value(Codec<nlohmann::ordered_json>::read(n, ctx));
}

}  // namespace zq::utils::json

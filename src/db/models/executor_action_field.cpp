#include "db/models/executor_action_field.h"

#include <nlohmann/json.hpp>

#include "db/row.h"
#include "utils/json/node.h"

namespace zq::db::models {

namespace {

bool carries_prompt(ExecutorActionType t) { return t != ExecutorActionType::ScriptRequest; }

}  // namespace

bool is_executor_action(const nlohmann::ordered_json& value) {
  const nlohmann::ordered_json* link = &value;
  for (;;) {
    if (!link->is_object()) return false;
    auto typ = link->find("typ");
    if (typ == link->end() || !typ->is_object()) return false;
    auto type = typ->find("type");
    if (type == typ->end() || !type->is_string()) return false;
    auto kind = utils::json::enum_from_text<ExecutorActionType>(type->get_ref<const std::string&>());
    if (!kind) return false;
    if (carries_prompt(*kind)) {
      auto prompt = typ->find("prompt");
      if (prompt == typ->end() || !prompt->is_string()) return false;
    }
    auto next = link->find("next_action");
    if (next == link->end() || next->is_null()) return true;
    link = &*next;
  }
}

ExecutorActionField::ExecutorActionField() : ExecutorActionField(nlohmann::ordered_json::object()) {}

ExecutorActionField::ExecutorActionField(nlohmann::ordered_json value)
    : value_(std::make_shared<const nlohmann::ordered_json>(std::move(value))),
      is_action_(is_executor_action(*value_)) {}

std::expected<ExecutorActionField, std::string> ExecutorActionField::parse(std::string_view text) {
  auto value = utils::json::parse_ordered(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return ExecutorActionField(std::move(*value));
}

ExecutorActionField read_executor_action(Row& row, int index) {
  auto parsed = ExecutorActionField::parse(row.get<std::string>(index));
  if (parsed) return std::move(*parsed);
  row.fail(index, parsed.error());
  return {};
}

bool ExecutorActionField::operator==(const ExecutorActionField& other) const { return *value_ == *other.value_; }

std::expected<const ExecutorAction*, std::string> ExecutorActionField::action() const {
  if (!is_action_) return std::unexpected(std::string(kNotAnExecutorAction));
  return value_.get();
}

}  // namespace zq::db::models

namespace zq::utils::json {

void Codec<db::models::ExecutorActionField>::write(Writer& w, const db::models::ExecutorActionField& v) {
  Codec<nlohmann::ordered_json>::write(w, v.value());
}

db::models::ExecutorActionField Codec<db::models::ExecutorActionField>::read(const Node& n, ReadContext& ctx) {
  return db::models::ExecutorActionField(Codec<nlohmann::ordered_json>::read(n, ctx));
}

}  // namespace zq::utils::json

/*
 * Checks the tag of one output line before handing it to the record layer, and looks up the
 * session id of the event that results.
 */
#include "executors/agents/droid/droid_json.h"

namespace zq::executors::agents::droid {

std::expected<DroidJson, utils::json::ReadError> DroidJson::read(const utils::json::Node& line) {
  using Kind = utils::json::Node::Kind;
  // The record layer would also take a tag given as a position.
  const utils::json::Node* tag = nullptr;
  // A missing tag stays null and is left for from_node to judge.
  if (line.kind == Kind::object) tag = line.find(json_tag_key);
  else if (line.kind == Kind::array && !line.items.empty()) tag = &line.items.front();
  if (tag && tag->kind != Kind::string)
    return std::unexpected(utils::json::ReadError{std::string(json_tag_key), "invalid type: " + tag->describe() +
                                                                                 ", expected variant identifier"});
  // The flattened payload takes whatever members are not named, and array items have no names.
  if (line.kind == Kind::array && tag && tag->string == "tool_result")
    return std::unexpected(utils::json::ReadError{"", "a tool result has no array form"});
  return utils::json::from_node<DroidJson>(line);
}

std::optional<std::string_view> DroidJson::session_id() const {
  return std::visit(
      [](const auto& event) -> std::optional<std::string_view> {
        using Event = std::decay_t<decltype(event)>;
        // System has the member but is left out on purpose of the lookup; Error has none, so the
        // other branch would not compile for it.
        if constexpr (std::is_same_v<Event, droid_json::System> || std::is_same_v<Event, droid_json::Error>)
          return std::nullopt;
        else
          return event.session_id;
      },
      static_cast<const variant&>(*this));
}

}  // namespace zq::executors::agents::droid

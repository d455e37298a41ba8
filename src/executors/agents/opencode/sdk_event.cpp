/*
 * Turns a JSON node into a typed SdkEvent and pulls a name and a message out of server errors.
 * Parsing goes in two steps: the envelope yields the type text, then the kind found for it selects
 * the variant alternative to build.
 */
#include "executors/agents/opencode/sdk_event.h"

#include <boost/mp11/algorithm.hpp>

namespace zq::executors::agents::opencode {

namespace {

using sdk_event::Kind;

constexpr std::pair<std::string_view, Kind> kSdkEventNames[] = {
    {"message.updated", Kind::MessageUpdated},
    {"message.part.updated", Kind::MessagePartUpdated},
    {"message.part.delta", Kind::MessagePartDelta},
    {"message.removed", Kind::MessageRemoved},
    {"message.part.removed", Kind::MessagePartRemoved},
    {"permission.asked", Kind::PermissionAsked},
    {"permission.replied", Kind::PermissionReplied},
    {"session.idle", Kind::SessionIdle},
    {"session.status", Kind::SessionStatus},
    {"session.diff", Kind::SessionDiff},
    {"session.compacted", Kind::SessionCompacted},
    {"session.error", Kind::SessionError},
    {"todo.updated", Kind::TodoUpdated},
    {"command.executed", Kind::CommandExecuted},
    {"tui.session.select", Kind::TuiSessionSelect},
};

// Exact match by linear search; a new kind needs a row in the table, or its events land in
// Unknown.
Kind sdk_event_kind_of(std::string_view type) {
  for (const auto& [name, kind] : kSdkEventNames)
    if (name == type) return kind;
  return Kind::Unknown;
}

}  // namespace

std::optional<SdkEvent> SdkEvent::parse(const utils::json::Node& value) {
  auto envelope = utils::json::from_node<SdkEventEnvelope>(value);
  if (!envelope) return std::nullopt;
  const Kind kind = sdk_event_kind_of(envelope->type_);
  constexpr std::size_t count = std::variant_size_v<SdkEvent::variant>;
  // Turns the run-time kind into a compile-time index: "session.idle" is kind 7, which builds
  // alternative 7. Kind and the variant must therefore keep the same order and length.
  return boost::mp11::mp_with_index<count>(static_cast<std::size_t>(kind), [&](auto I) -> std::optional<SdkEvent> {
    using Alt = std::variant_alternative_t<I, SdkEvent::variant>;
    // Tested first, since the envelope is a record too and would otherwise be read out of its own
    // properties.
    if constexpr (std::is_same_v<Alt, SdkEventEnvelope>) {
      return SdkEvent(std::in_place_index<I>, std::move(*envelope));
    } else if constexpr (std::is_empty_v<Alt>) {
      return SdkEvent(std::in_place_index<I>);
    } else {
      auto record = utils::json::from_node<Alt>(envelope->properties);
      if (!record) return std::nullopt;
      return SdkEvent(std::in_place_index<I>, std::move(*record));
    }
  });
}

std::string SdkError::name() const {
  if (value.kind != utils::json::Node::Kind::object) return "unknown";
  const auto* found = value.find("name");
  if (!found) found = value.find("type");
  return found && found->kind == utils::json::Node::Kind::string ? found->string : "unknown";
}

std::optional<std::string> SdkError::message() const {
  const utils::json::Node* found = nullptr;
  if (value.kind == utils::json::Node::Kind::object) {
    if (const auto* data = value.find("data"); data && data->kind == utils::json::Node::Kind::object)
      found = data->find("message");
    // Reached when the nested path is absent, not when it holds another type:
    // {"data":{"message":5},"message":"x"} gives nothing.
    if (!found) found = value.find("message");
  }
  if (found && found->kind == utils::json::Node::Kind::string) return found->string;
  return std::nullopt;
}

}  // namespace zq::executors::agents::opencode

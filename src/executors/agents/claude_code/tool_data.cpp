/*
 * Reads a tool call from the entries of its JSON object and writes it back. Reading first tries
 * the typed route: the name is looked up in a table whose row number is also the variant index,
 * and that alternative's codec reads the input. Whatever stops this route, from an odd name to a
 * bad input value, leads to Unknown, which keeps the entries. The table, the order of the
 * variant's alternatives and Unknown's place at their end must therefore change together.
 */
#include "executors/agents/claude_code/tool_data.h"

#include <boost/mp11/algorithm.hpp>
#include <nlohmann/json.hpp>

#include <optional>

namespace zq::executors::agents::claude_code {
namespace {

using utils::json::Node;

// Twenty alternatives less the closing UnknownToolCall give 19, so valid typed indices run from 0
// to 18.
constexpr std::size_t kTyped = std::variant_size_v<ClaudeToolData::variant> - 1;

// Unfilled places in further are empty views, which is why tool_index must turn an empty name away
// first.
struct ToolNames {
  std::string_view written;
  std::array<std::string_view, 2> further;
};

// By variant index; a name selects its variant only by exact match.
constexpr std::array<ToolNames, kTyped> kToolNames{{
    {"TodoWrite", {"todo_write"}},
    {"Task", {"task"}},
    {"Glob", {"glob"}},
    {"LS", {"list_directory", "ls"}},
    {"Read", {"read"}},
    {"Bash", {"bash"}},
    {"Grep", {"grep"}},
    {"ExitPlanMode", {}},
    {"Edit", {"edit_file"}},
    {"MultiEdit", {"multi_edit"}},
    {"Write", {"create_file", "write_file"}},
    {"NotebookEdit", {"notebook_edit"}},
    {"WebFetch", {"read_web_page"}},
    {"WebSearch", {"web_search"}},
    {"Oracle", {"oracle"}},
    {"Mermaid", {"mermaid"}},
    {"CodebaseSearchAgent", {"codebase_search_agent"}},
    {"UndoEdit", {"undo_edit"}},
    {"TodoRead", {"todo_read"}},
}};

std::optional<std::size_t> tool_index(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (std::size_t i = 0; i < kTyped; ++i) {
    const auto& n = kToolNames[i];
    if (n.written == name || n.further[0] == name || n.further[1] == name) return i;
  }
  return std::nullopt;
}

// A name as a string, or as an object whose single key is the name and whose
// value is null.
std::optional<std::size_t> tool_index(const Node& name) {
  if (name.kind == Node::Kind::string) return tool_index(name.string);
  if (name.kind == Node::Kind::object && name.members.size() == 1 && name.members[0].second.is_null())
    return tool_index(name.members[0].first);
  return std::nullopt;
}

// Gives nullopt for any call that has to stay Unknown; the caller still holds the entries, so
// nothing is lost by giving up here.
std::optional<ClaudeToolData> read_typed(const utils::json::detail::MemberList& members) {
  const Node* name = nullptr;
  const Node* input = nullptr;
  for (const auto* member : members) {
    const auto& [key, value] = *member;
    const Node** slot = key == "name" ? &name : key == "input" ? &input : nullptr;
    if (!slot) continue;
    // A second name or input makes the call ambiguous, so neither is preferred.
    if (*slot) return std::nullopt;
    *slot = &value;
  }
  if (!name || !input) return std::nullopt;
  const auto index = tool_index(*name);
  if (!index) return std::nullopt;
  // A context of its own keeps a failed input apart from the caller's reading, which goes on and
  // succeeds with Unknown.
  utils::json::ReadContext ctx;
  try {
    constexpr std::size_t typed = std::variant_size_v<ClaudeToolData::variant> - 1;
    // Turns the run-time index into a compile-time one. It must be below 19, which tool_index
    // ensures.
    return boost::mp11::mp_with_index<typed>(*index, [&](auto I) {
      using Input = std::variant_alternative_t<I, ClaudeToolData::variant>;
      return ClaudeToolData(std::in_place_index<I>, utils::json::Codec<Input>::read(*input, ctx));
    });
  } catch (utils::json::ReadContext::Failure&) {
    return std::nullopt;
  }
}

}  // namespace

// For Unknown the view points into the kept entries, so it must not outlive or span a change to
// them.
std::string_view ClaudeToolData::get_name() const {
  if (const auto* unknown = std::get_if<UnknownToolCall>(this)) {
    auto it = unknown->data.find("name");
    if (it != unknown->data.end() && it->second.get().is_string())
      return it->second.get().get_ref<const std::string&>();
    return "unknown";
  }
  return kToolNames[index()].written;
}

}  // namespace zq::executors::agents::claude_code

namespace zq::utils::json {

void Codec<executors::agents::claude_code::ClaudeToolData>::write(Writer& w, const ClaudeToolData& d) {
  w.begin_object();
  write_members(w, d);
  w.end_object();
}

auto Codec<executors::agents::claude_code::ClaudeToolData>::read(const Node& n, ReadContext& ctx) -> ClaudeToolData {
  if (n.kind != Node::Kind::object) ctx.fail("data did not match any variant of untagged enum ClaudeToolData");
  return read_members(detail::members_of(n), ctx);
}

void Codec<executors::agents::claude_code::ClaudeToolData>::write_members(Writer& w, const ClaudeToolData& d) {
  using executors::agents::claude_code::UnknownToolCall;
  if (const auto* unknown = std::get_if<UnknownToolCall>(&d)) {
    // The map iterates in key order, so a kept call is written with input before name, whatever
    // order it arrived in.
    for (const auto& [key, value] : unknown->data) {
      w.key(key);
      json::write(w, value);
    }
    return;
  }
  w.key("name");
  w.string(d.get_name());
  w.key("input");
  std::visit(
      [&](const auto& input) {
        using Input = std::remove_cvref_t<decltype(input)>;
        // The visitor is compiled for Unknown as well, though that case has returned above.
        if constexpr (!std::is_same_v<Input, UnknownToolCall>) json::write(w, input);
      },
      static_cast<const ClaudeToolData::variant&>(d));
}

auto Codec<executors::agents::claude_code::ClaudeToolData>::read_members(const detail::MemberList& members,
                                                                         ReadContext&) -> ClaudeToolData {
  if (auto typed = executors::agents::claude_code::read_typed(members)) return std::move(*typed);
  executors::agents::claude_code::UnknownToolCall unknown;
  // For a repeated key the later value replaces the earlier: name given as Read, then Bash, is
  // kept as Bash.
  for (const auto* member : members) unknown.data.insert_or_assign(member->first, Value(to_ordered(member->second)));
  return unknown;
}

}  // namespace zq::utils::json

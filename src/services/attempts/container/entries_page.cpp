#include "services/attempts/container/entries_page.h"

#include <map>

#include "utils/json/node.h"
#include "utils/json/record.h"
#include "utils/json/value_end.h"

namespace zq::services::container {

namespace {

using executors::logs::NormalizedEntriesResponse;
using executors::logs::PatchType;
using utils::LogMsg;

// The one operation of a patch written as a conversation's patches are
// ([{"op":"…","path":"…","value":…}], no escapes in the op or path), with its
// value's text; nothing for any other patch, which is read as a tree. The
// head is the op, the path and the text after them.
struct EntriesPageOneOperation {
  std::string_view op;
  std::string_view path;
  std::optional<std::string_view> value;
};
struct EntriesPageHead {
  std::string_view op;
  std::string_view path;
  std::string_view rest;
};
constexpr std::string_view kEntriesPageValueKey = R"(,"value":)";
constexpr std::string_view kEntriesPageClose = "}]";
std::optional<EntriesPageHead> entries_page_head(std::string_view text) {
  const auto plain_string = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (!text.starts_with(prefix)) return std::nullopt;
    text.remove_prefix(prefix.size());
    const auto end = text.find_first_of("\"\\");
    if (end == std::string_view::npos || text[end] != '"') return std::nullopt;
    const auto out = text.substr(0, end);
    text.remove_prefix(end + 1);
    return out;
  };
  const auto op = plain_string(R"([{"op":")");
  const auto path = op ? plain_string(R"(,"path":")") : std::nullopt;
  if (!path) return std::nullopt;
  return EntriesPageHead{*op, *path, text};
}
std::optional<EntriesPageOneOperation> entries_page_one_operation(const EntriesPageHead& head) {
  EntriesPageOneOperation out{head.op, head.path, std::nullopt};
  std::string_view text = head.rest;
  if (text.starts_with(kEntriesPageValueKey)) {
    text.remove_prefix(kEntriesPageValueKey.size());
    const auto end = utils::json::value_end(text, 0);
    if (!end) return std::nullopt;
    out.value = text.substr(0, *end);
    text.remove_prefix(*end);
  }
  if (text != kEntriesPageClose) return std::nullopt;
  return out;
}
// The value's text when the rest is `,"value":` + a value + "}]" and that
// value is the tree `tree` reads: a patch's text is valid JSON, so a value
// that reads alone up to the closing brackets is the one value, and its end
// need not be found first. Nothing says nothing of the patch.
std::optional<std::string_view> entries_page_whole_value(const EntriesPageHead& head,
                                                         std::optional<utils::json::Node>& tree) {
  std::string_view text = head.rest;
  if (!text.starts_with(kEntriesPageValueKey) || !text.ends_with(kEntriesPageClose)) return std::nullopt;
  text = text.substr(kEntriesPageValueKey.size(), text.size() - kEntriesPageValueKey.size() - kEntriesPageClose.size());
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  if (text.empty() || space(text.front()) || space(text.back())) return std::nullopt;
  auto read = utils::json::parse(text);
  if (!read) return std::nullopt;
  tree = std::move(*read);
  return text;
}

// The page of the conversation rebuilt from `messages` that the window of
// entries_page_window gives, with the total and where the page starts.
NormalizedEntriesResponse entries_page_rebuild(const std::vector<LogMsg>& messages, std::optional<std::size_t> offset,
                                               std::optional<std::size_t> limit, bool tail) {
  using utils::json::Node;
  // A streamed entry is replaced many times over: the values that replace a
  // known entry are only kept in order (where each stands), and read once at
  // the end, newest first, until one reads, for the entries asked for; one
  // that reads not leaves the value before it. A patch of one operation, as conversations are made of,
  // is only scanned for its value; others are read as a tree.
  struct Place {
    std::size_t message;
    std::size_t op;
    std::optional<std::string_view> value;  // a one-operation patch's value text
  };
  struct Slot {
    std::optional<PatchType> entry;
    std::vector<Place> replacements;
  };
  const auto member = [](Node& op, std::string_view name) -> Node* {
    for (auto& [key, value] : op.members)
      if (key == name) return &value;
    return nullptr;
  };
  const auto read_tree = [](const Node& tree) -> std::optional<PatchType> {
    auto read = utils::json::from_node<PatchType>(tree);
    return read ? std::optional<PatchType>(std::move(*read)) : std::nullopt;
  };
  const auto read_value = [&](std::string_view text) -> std::optional<PatchType> {
    auto tree = utils::json::parse(text);
    return tree ? read_tree(*tree) : std::nullopt;
  };
  std::vector<Slot> slots;
  std::map<std::string, std::size_t, std::less<>> position;
  // One operation at `path`; `value` reads its value, when it has one.
  const auto apply = [&](std::string_view kind, std::string_view path, Place at, bool has_value, const auto& value) {
    if (path.size() < 9 || !path.starts_with("/entries/")) return;
    const auto known = position.find(path);
    if (kind == "add" || kind == "replace") {
      if (!has_value) return;
      if (known != position.end()) {
        slots[known->second].replacements.push_back(at);
        return;
      }
      auto read = value();
      if (!read) return;
      position.emplace(std::string(path), slots.size());
      slots.push_back({std::move(*read), {}});
    } else if (kind == "remove" && known != position.end()) {
      slots[known->second].entry.reset();
      slots[known->second].replacements.clear();
    }
  };
  for (std::size_t m = 0; m < messages.size(); ++m) {
    const auto* patch = messages[m].as<LogMsg::JsonPatch>();
    if (!patch) continue;
    if (const auto text = patch->operations.text())
      if (const auto head = entries_page_head(*text)) {
        // A new entry's value is read at once: reading it is what shows it whole.
        std::optional<Node> tree;
        if ((head->op == "add" || head->op == "replace") && head->path.starts_with("/entries/") &&
            !position.contains(head->path))
          if (const auto value = entries_page_whole_value(*head, tree)) {
            apply(head->op, head->path, Place{m, 0, value}, true, [&] { return read_tree(*tree); });
            continue;
          }
        if (const auto one = entries_page_one_operation(*head)) {
          apply(one->op, one->path, Place{m, 0, one->value}, one->value.has_value(),
                [&] { return read_value(*one->value); });
          continue;
        }
      }
    auto ops = executors::logs::operations_tree(*patch);
    if (!ops || ops->kind != Node::Kind::array) continue;
    for (std::size_t o = 0; o < ops->items.size(); ++o) {
      Node& op = ops->items[o];
      if (op.kind != Node::Kind::object) continue;
      const Node* path = member(op, "path");
      if (!path || path->kind != Node::Kind::string) continue;
      const Node* kind = member(op, "op");
      const Node* value = member(op, "value");
      apply(kind && kind->kind == Node::Kind::string ? std::string_view(kind->string) : "", path->string,
            Place{m, o, std::nullopt}, value != nullptr, [&]() -> std::optional<PatchType> {
              auto read = utils::json::from_node<PatchType>(*value);
              return read ? std::optional<PatchType>(std::move(*read)) : std::nullopt;
            });
    }
  }
  // The value of the replacement at `at`, read from its patch again.
  const auto replaced_value = [&](Place at) -> std::optional<PatchType> {
    if (at.value) return read_value(*at.value);
    auto ops = executors::logs::operations_tree(*messages[at.message].as<LogMsg::JsonPatch>());
    auto read = utils::json::from_node<PatchType>(*member(ops->items[at.op], "value"));
    return read ? std::optional<PatchType>(std::move(*read)) : std::nullopt;
  };
  const auto settle = [&](Slot& slot) {
    for (auto at = slot.replacements.rbegin(); at != slot.replacements.rend(); ++at)
      if (auto read = replaced_value(*at)) {
        slot.entry = std::move(*read);
        break;
      }
    slot.replacements.clear();
  };
  // An entry added and not removed is held whatever its replacements read
  // (one that reads not leaves the value before it): only the window's are
  // read. One removed is held again only if a replacement since reads.
  std::vector<std::size_t> held;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].entry) settle(slots[i]);
    if (slots[i].entry) held.push_back(i);
  }
  const auto [start, end] = entries_page_window(held.size(), offset, limit, tail);
  NormalizedEntriesResponse page{.entries = {}, .total = held.size(), .offset = start};
  if (start < end) page.entries.reserve(end - start);
  for (std::size_t k = start; k < end; ++k) {
    auto& slot = slots[held[k]];
    settle(slot);
    page.entries.push_back(std::move(*slot.entry));
  }
  return page;
}

}  // namespace

std::pair<std::size_t, std::size_t> entries_page_window(std::size_t total, std::optional<std::size_t> offset,
                                                        std::optional<std::size_t> limit, bool tail) {
  const std::size_t count = limit.value_or(total);
  const std::size_t start = tail && count < total ? total - count : offset.value_or(0);
  return {start, start < total ? start + std::min(count, total - start) : start};
}

std::vector<PatchType> extract_entries(const std::vector<LogMsg>& messages) {
  return entries_page_rebuild(messages, std::nullopt, std::nullopt, false).entries;
}

NormalizedEntriesResponse entries_page(const std::vector<LogMsg>& messages, std::optional<std::size_t> offset,
                                       std::optional<std::size_t> limit, bool tail) {
  return entries_page_rebuild(messages, offset, limit, tail);
}

NormalizedEntriesResponse paginate_entries(std::vector<PatchType> entries, std::optional<std::size_t> offset,
                                           std::optional<std::size_t> limit, bool tail) {
  const std::size_t total = entries.size();
  const auto [start, end] = entries_page_window(total, offset, limit, tail);
  NormalizedEntriesResponse page{.entries = {}, .total = total, .offset = start};
  if (start < end)
    page.entries.assign(std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(start)),
                        std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(end)));
  return page;
}

}  // namespace zq::services::container

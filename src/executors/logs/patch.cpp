#include "executors/logs/patch.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "executors/logs/entry_index.h"
#include "utils/async/msg_store.h"
#include "utils/json/writer.h"
#include "utils/text/text.h"

namespace zq::executors::logs {

namespace {

constexpr std::string_view kEntriesPrefix = "/entries/";

std::string entry_path(std::uint64_t index) { return std::string(kEntriesPrefix) + std::to_string(index); }

std::string key_path(std::string_view key) { return std::string(kEntriesPrefix).append(key); }

// From this size a patch takes its thread's buffer rather than a copy of it.
constexpr std::size_t kLargePatch = 64 << 10;

// JSON text that may hold bytes that are no UTF-8 (agents print anything)
// read as a document; such bytes become U+FFFD rather than a failure.
nlohmann::ordered_json parse_lossy(std::string text) {
  if (!utils::is_valid_utf8(text)) text = utils::utf8_lossy(text);
  return nlohmann::ordered_json::parse(text);
}

// Written straight to the compact text a document of it would dump to: the
// store measures it by its length, a socket sends it as it is, and it is one
// block to free. The buffer is the thread's own: a small patch is copied out
// of it, a large one takes it, leaving room as large for the next (a growing
// entry is replaced with a little more each time).
template <class Write>
JsonPatch one_operation_written(Write write_operation) {
  thread_local std::string text;
  text.assign(utils::PatchOperations::kFrameStart);
  utils::json::Writer writer(text);
  writer.begin_array();
  write_operation(writer);
  writer.end_array();
  text.push_back('}');
  if (text.size() < kLargePatch) return JsonPatch{utils::PatchOperations::from_frame(text)};
  const std::size_t size = text.size();
  auto patch = JsonPatch{utils::PatchOperations::from_frame(std::move(text))};
  text = std::string();
  text.reserve(size + size / 8);
  return patch;
}

JsonPatch one_operation(const PatchEntry& entry) {
  return one_operation_written([&](utils::json::Writer& writer) { utils::json::write(writer, entry); });
}

}  // namespace

JsonPatch ConversationPatch::add_normalized_entry(std::uint64_t index, NormalizedEntry entry) {
  return one_operation({PatchOperation::add, entry_path(index), PatchType(std::move(entry))});
}

JsonPatch ConversationPatch::replace(std::uint64_t index, NormalizedEntry entry) {
  return one_operation({PatchOperation::replace, entry_path(index), PatchType(std::move(entry))});
}

JsonPatch ConversationPatch::remove(std::uint64_t index) {
  return one_operation({PatchOperation::remove, entry_path(index), std::nullopt});
}

JsonPatch ConversationPatch::add_stdout(std::uint64_t index, std::string text) {
  return one_operation({PatchOperation::add, entry_path(index), PatchType::stdout_text(std::move(text))});
}

JsonPatch ConversationPatch::add_stderr(std::uint64_t index, std::string text) {
  return one_operation({PatchOperation::add, entry_path(index), PatchType::stderr_text(std::move(text))});
}

JsonPatch ConversationPatch::add_diff(std::string_view escaped_key, utils::Diff diff) {
  return one_operation({PatchOperation::add, key_path(escaped_key), PatchType(std::move(diff))});
}

JsonPatch ConversationPatch::remove_diff(std::string_view escaped_key) {
  return one_operation({PatchOperation::remove, key_path(escaped_key), std::nullopt});
}

GrowingText::GrowingText(std::string_view text) { assign(text); }

void GrowingText::assign(std::string_view text) {
  text_.assign(text);
  escaped_.clear();
  utils::json::append_escaped(escaped_, text_);
  valid_utf8_ = utils::is_valid_utf8(text_);
}

void GrowingText::append(std::string_view more) {
  text_.append(more);
  valid_utf8_ = valid_utf8_ && utils::is_valid_utf8(more);
  if (!valid_utf8_) {
    // Bytes that are no UTF-8 are replaced as the whole text reads.
    escaped_.clear();
    utils::json::append_escaped(escaped_, text_);
    return;
  }
  // Valid UTF-8 is escaped byte by byte: the escaped pieces join.
  const std::size_t closing = escaped_.size() - 1;
  escaped_.pop_back();
  utils::json::append_escaped(escaped_, more);
  escaped_.erase(closing, 1);
}

// Written as the entry's codec writes it (see entry.h), the text taken from
// its escaped form.
JsonPatch ConversationPatch::streamed(std::uint64_t index, const NormalizedEntryType& type, const GrowingText& text,
                                      bool is_new, std::optional<TextMetadata> metadata) {
  return one_operation_written([&](utils::json::Writer& w) {
    w.begin_object();
    w.key("op");
    utils::json::write(w, is_new ? PatchOperation::add : PatchOperation::replace);
    w.key("path");
    w.string(entry_path(index));
    w.key("value");
    w.begin_object();
    w.key(PatchType::json_tag_key);
    utils::json::write(w, PatchTypeTag::NORMALIZED_ENTRY);
    w.key(PatchType::json_content_key);
    w.begin_object();
    w.key("timestamp");
    w.null();
    w.key("entry_type");
    utils::json::write(w, type);
    w.key("content");
    w.raw(text.escaped());
    w.key("metadata");
    if (metadata) {
      w.begin_object();
      w.key("type");
      w.string(metadata->type);
      w.key(metadata->text_key);
      w.raw(text.escaped());
      w.end_object();
    } else {
      w.null();
    }
    w.end_object();
    w.end_object();
    w.end_object();
  });
}

std::string escape_json_pointer_segment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (char c : segment) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

std::optional<std::uint64_t> entry_index_of_path(std::string_view path) {
  if (!path.starts_with(kEntriesPrefix)) return std::nullopt;
  std::string_view rest = path.substr(kEntriesPrefix.size());
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return n;
}

std::optional<utils::json::Node> operations_tree(const JsonPatch& patch) {
  if (!patch.operations) return std::nullopt;
  if (const auto text = patch.operations.text())
    if (auto tree = utils::json::parse(*text)) return std::move(*tree);
  // Operations that cannot be written, or nest deeper than the reader goes,
  // are read from their document.
  return utils::json::from_ordered(*patch.operations);
}

std::optional<std::pair<std::uint64_t, NormalizedEntry>> extract_normalized_entry_from_patch(const JsonPatch& patch) {
  using Kind = utils::json::Node::Kind;
  const auto ops = operations_tree(patch);
  if (!ops || ops->kind != Kind::array) return std::nullopt;
  for (auto op = ops->items.rbegin(); op != ops->items.rend(); ++op) {
    if (op->kind != Kind::object) continue;
    const auto* path = op->find("path");
    if (!path || path->kind != Kind::string) continue;
    const auto index = entry_index_of_path(path->string);
    if (!index) continue;
    const auto* value = op->find("value");
    if (!value || value->kind != Kind::object) continue;
    const auto* type = value->find("type");
    const auto* content = value->find("content");
    if (!type || type->kind != Kind::string || type->string != "NORMALIZED_ENTRY" || !content) continue;
    auto entry = utils::json::from_node<NormalizedEntry>(*content);
    if (entry) return std::pair{*index, std::move(*entry)};
  }
  return std::nullopt;
}

std::uint64_t add_normalized_entry(utils::MsgStore& store, const EntryIndexProvider& provider, NormalizedEntry entry) {
  const std::uint64_t index = provider.next();
  store.push(utils::LogMsg{ConversationPatch::add_normalized_entry(index, std::move(entry))});
  return index;
}

void upsert_normalized_entry(utils::MsgStore& store, std::uint64_t index, NormalizedEntry entry, bool is_new) {
  store.push(utils::LogMsg{is_new ? ConversationPatch::add_normalized_entry(index, std::move(entry))
                                  : ConversationPatch::replace(index, std::move(entry))});
}

void replace_normalized_entry(utils::MsgStore& store, std::uint64_t index, NormalizedEntry entry) {
  store.push(utils::LogMsg{ConversationPatch::replace(index, std::move(entry))});
}

void upsert_streamed_entry(utils::MsgStore& store, std::uint64_t index, const NormalizedEntryType& type,
                           const GrowingText& text, bool is_new) {
  store.push(utils::LogMsg{ConversationPatch::streamed(index, type, text, is_new)});
}

JsonPatch slash_commands(std::vector<SlashCommandDescription> commands, bool discovering,
                         std::optional<std::string> error) {
  std::string text = R"([{"op":"replace","path":"/commands","value":)";
  utils::json::append_json(text, commands);
  text += R"(},{"op":"replace","path":"/discovering","value":)";
  utils::json::append_json(text, discovering);
  text += R"(},{"op":"replace","path":"/error","value":)";
  utils::json::append_json(text, error);
  text += "}]";
  return JsonPatch{std::make_shared<const nlohmann::ordered_json>(parse_lossy(std::move(text)))};
}

}  // namespace zq::executors::logs

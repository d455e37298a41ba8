// The JSON Patch stream that carries a conversation into an execution's
// message store: values at "/entries/<index>" (normalized entries, raw output
// chunks) or "/entries/<escaped file key>" (diffs), the builders of those
// single-operation patches, the pushes into a store, the read-back of an
// entry from a patch, the slash-command document's patch and a page of
// stored entries. Builders are pure; pushes are as thread-safe as the store.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "executors/logs/entry.h"
#include "executors/slash_command_description.h"
#include "utils/async/log_msg.h"
#include "utils/json/node.h"
#include "utils/text/diff.h"

namespace zq::utils {
class MsgStore;
}

namespace zq::executors::logs {

class EntryIndexProvider;

// An RFC 6902 document (a JSON array of operations), shared and immutable:
// what a `LogMsg` JsonPatch carries.
using JsonPatch = utils::LogMsg::JsonPatch;

// The operations of `patch` as a tree read from their text, for readers that
// look at every patch of a run: no document is built or kept. Nothing when
// the patch has no operations.
std::optional<utils::json::Node> operations_tree(const JsonPatch& patch);

enum class PatchOperation { add, replace, remove };
BOOST_DESCRIBE_ENUM(PatchOperation, add, replace, remove)

enum class PatchTypeTag { NORMALIZED_ENTRY, STDOUT, STDERR, DIFF };
BOOST_DESCRIBE_ENUM(PatchTypeTag, NORMALIZED_ENTRY, STDOUT, STDERR, DIFF)

// The value at a conversation path: {"type": "STDOUT", "content": "..."}.
struct PatchType : std::variant<NormalizedEntry, std::string, std::string, utils::Diff> {
  using variant::variant;
  using json_tag_type = PatchTypeTag;
  static constexpr std::string_view json_tag_key = "type";
  static constexpr std::string_view json_content_key = "content";

  static PatchType stdout_text(std::string text) { return PatchType(std::in_place_index<1>, std::move(text)); }
  static PatchType stderr_text(std::string text) { return PatchType(std::in_place_index<2>, std::move(text)); }
  PatchTypeTag tag() const { return static_cast<PatchTypeTag>(index()); }
};

// One operation before it becomes part of a JSON Patch; a removal has no value.
struct PatchEntry {
  PatchOperation op = PatchOperation::add;
  std::string path;
  std::optional<PatchType> value;

  static constexpr std::array json_skip_absent_keys{std::string_view("value")};
};
BOOST_DESCRIBE_STRUCT(PatchEntry, (), (op, path, value))

// A streamed entry's text as it grows, with its escaped form kept beside it:
// each patch of the entry writes that form as it is, where an entry built
// anew would copy the whole text so far and escape all of it again.
class GrowingText {
 public:
  GrowingText() : GrowingText(std::string_view{}) {}
  explicit GrowingText(std::string_view text);
  void append(std::string_view more);
  void assign(std::string_view text);
  const std::string& text() const { return text_; }
  // The text as a JSON string, quotes included.
  std::string_view escaped() const { return escaped_; }

 private:
  std::string text_;
  std::string escaped_;
  bool valid_utf8_ = true;  // every piece was: their escaped forms join
};

// The metadata of a streamed entry that repeats its text:
// {"type": type, text_key: <the text>}.
struct TextMetadata {
  std::string_view type;
  std::string_view text_key;
};

// Builders of the one-operation patches that address a conversation. Diff
// keys are taken as given: callers escape them with escape_json_pointer_segment.
struct ConversationPatch {
  static JsonPatch add_normalized_entry(std::uint64_t index, NormalizedEntry entry);
  static JsonPatch replace(std::uint64_t index, NormalizedEntry entry);
  static JsonPatch remove(std::uint64_t index);
  static JsonPatch add_stdout(std::uint64_t index, std::string text);
  static JsonPatch add_stderr(std::uint64_t index, std::string text);
  static JsonPatch add_diff(std::string_view escaped_key, utils::Diff diff);
  static JsonPatch remove_diff(std::string_view escaped_key);
  // The add (`is_new`) or replace at `index` of the entry of `type` whose
  // content is `text`, with no metadata or `metadata`: the same patch as one
  // of make_entry(type, text.text(), …).
  static JsonPatch streamed(std::uint64_t index, const NormalizedEntryType& type, const GrowingText& text, bool is_new,
                            std::optional<TextMetadata> metadata = std::nullopt);
};

// "~" to "~0", then "/" to "~1": one JSON Pointer segment.
std::string escape_json_pointer_segment(std::string_view segment);

// The index of "/entries/<n>": n unsigned decimal (one leading "+" allowed)
// that fits 64 bits; nothing for any other path.
std::optional<std::uint64_t> entry_index_of_path(std::string_view path);

// The normalized entry of the last operation of `patch` that carries one at
// an entry index, whatever its kind; nothing when none does.
std::optional<std::pair<std::uint64_t, NormalizedEntry>> extract_normalized_entry_from_patch(const JsonPatch& patch);

// Pushes the add patch at the provider's next index; returns that index.
std::uint64_t add_normalized_entry(utils::MsgStore& store, const EntryIndexProvider& provider, NormalizedEntry entry);
// The add patch when `is_new`, else the replace patch, at an index the caller took.
void upsert_normalized_entry(utils::MsgStore& store, std::uint64_t index, NormalizedEntry entry, bool is_new);
void replace_normalized_entry(utils::MsgStore& store, std::uint64_t index, NormalizedEntry entry);
// ConversationPatch::streamed without metadata, pushed.
void upsert_streamed_entry(utils::MsgStore& store, std::uint64_t index, const NormalizedEntryType& type,
                           const GrowingText& text, bool is_new);

// The three replaces of an agent's slash-command document ("/commands",
// "/discovering", "/error"); never part of a conversation.
JsonPatch slash_commands(std::vector<SlashCommandDescription> commands, bool discovering,
                         std::optional<std::string> error);

// One page of a stored conversation.
struct NormalizedEntriesResponse {
  std::vector<PatchType> entries;
  std::size_t total = 0;
  std::size_t offset = 0;  // position of the page's first entry in the whole conversation
};
BOOST_DESCRIBE_STRUCT(NormalizedEntriesResponse, (), (entries, total, offset))

}  // namespace zq::executors::logs

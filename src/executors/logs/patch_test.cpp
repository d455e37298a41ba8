/*
 * Compares the JSON of conversation patches with expected text byte for byte, so key order and
 * escaping are held fixed, and then goes the other way: paths become indexes, operations become
 * entries, and a store's history becomes the next free index. One short assistant entry, kept both
 * as an object and as JSON, ties the two directions together. Later tests push entries through a
 * store and read the operations back from its history.
 */
#include "executors/logs/patch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

#include "executors/logs/entry_index.h"
#include "executors/logs/json_expect.h"
#include "utils/async/msg_store.h"
#include "utils/json/writer.h"

namespace zq::executors::logs {
namespace {

using utils::json::from_json;
using utils::json::to_json;

NormalizedEntry assistant(std::string text) {
  return NormalizedEntry{std::nullopt, entry_type::AssistantMessage{}, std::move(text), std::nullopt};
}

// The JSON of assistant("hi"). Tables put it into patches and compare what is read back with
// assistant("hi"), so the two must change together.
constexpr std::string_view kEntryJson =
    R"({"timestamp":null,"entry_type":{"type":"assistant_message"},"content":"hi","metadata":null})";

std::string dump(const JsonPatch& patch) { return patch.operations->dump(); }

// Takes any JSON document, not only a list of operations, so that tests can hand odd patches to
// the readers. The ordered type keeps keys as written; text that is no JSON throws.
JsonPatch parse_patch(std::string_view text) {
  return JsonPatch{std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::parse(text))};
}

// add_diff and remove_diff expect a path segment that is already escaped: "src/a~b.rs" becomes
// "src~1a~0b.rs" and stays one segment under /entries. The remove at 18446744073709551615 shows
// that the largest 64-bit index is written out as unsigned digits.
TEST(ConversationPatch, EveryBuilderMakesOneOperation) {
  utils::Diff diff;
  diff.change = utils::DiffChangeKind::added;
  diff.newPath = "src/a~b.rs";
  const std::string entry(kEntryJson);
  struct Case {
    JsonPatch patch;
    std::string json;
  } cases[] = {
      {ConversationPatch::add_normalized_entry(17, assistant("hi")),
       R"([{"op":"add","path":"/entries/17","value":{"type":"NORMALIZED_ENTRY","content":)" + entry + "}}]"},
      {ConversationPatch::replace(0, assistant("hi")),
       R"([{"op":"replace","path":"/entries/0","value":{"type":"NORMALIZED_ENTRY","content":)" + entry + "}}]"},
      {ConversationPatch::remove(18446744073709551615u), R"([{"op":"remove","path":"/entries/18446744073709551615"}])"},
      {ConversationPatch::add_stdout(3, "out\n"), R"([{"op":"add","path":"/entries/3","value":{"type":"STDOUT","content":"out\n"}}])"},
      {ConversationPatch::add_stderr(4, "err"), R"([{"op":"add","path":"/entries/4","value":{"type":"STDERR","content":"err"}}])"},
      {ConversationPatch::add_diff(escape_json_pointer_segment("src/a~b.rs"), diff),
       R"([{"op":"add","path":"/entries/src~1a~0b.rs","value":{"type":"DIFF","content":)" + to_json(diff) + "}}]"},
      {ConversationPatch::remove_diff("src~1a~0b.rs"), R"([{"op":"remove","path":"/entries/src~1a~0b.rs"}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(c.patch), c.json);
}

TEST(ConversationPatch, BytesThatAreNoUtf8BecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  // The literal is split because a hex escape takes every hex digit after it: "\xffb" would be one
  // escape too large for a char. 0xFF cannot occur in UTF-8 and becomes one U+FFFD.
  EXPECT_EQ(dump(ConversationPatch::add_stderr(0, "a\xff" "b")),
            R"([{"op":"add","path":"/entries/0","value":{"type":"STDERR","content":"a)" + fffd + R"(b"}}])");
  // 0xC3 opens a two-byte character, but the text ends there, so the cut sequence gives one
  // U+FFFD. The tool name needs the same repair as the content.
  const NormalizedEntry feedback{std::nullopt, entry_type::UserFeedback{"B\xfe"}, "c\xc3", std::nullopt};
  EXPECT_EQ(dump(ConversationPatch::replace(1, feedback)),
            R"([{"op":"replace","path":"/entries/1","value":{"type":"NORMALIZED_ENTRY","content":{"timestamp":null,)"
            R"("entry_type":{"type":"user_feedback","denied_tool":"B)" + fffd + R"("},"content":"c)" + fffd +
                R"(","metadata":null}}}])");
}

// A patch is written straight to text: it must be what the document of the
// same operation dumps to, and read back as that document.
TEST(ConversationPatch, TextIsWhatItsDocumentDumpsTo) {
  using oj = nlohmann::ordered_json;
  // Writes the operation into a document instead of a string, which gives the patch text a dump to
  // be compared with. The array is there because a patch is a list of operations.
  const auto document_of = [](const PatchEntry& entry) {
    oj doc;
    utils::json::Writer w(doc);
    w.begin_array();
    utils::json::write(w, entry);
    w.end_array();
    return doc;
  };
  // Values on which direct text output could differ from dump(): negative zero, extreme exponents,
  // the largest unsigned integer, broken UTF-8 in a key and in a value. The nul is appended as a
  // one-character string, since a literal would end at it when converted.
  const oj odd_metadata = {{"n", {0, -17, 18446744073709551615u, 1.5, -0.0, 1e300, 3.14159, 1e-7, 1.0}},
                           {"k\xff", "v\xe2\x82"},
                           {"s", "tab\t nul " + std::string(1, '\0') + " \x7f caf\u00e9 \U0001F600"},
                           {"deep", {{"a", oj::array({oj::object(), nullptr, true})}}}};
  utils::Diff diff;
  diff.change = utils::DiffChangeKind::modified;
  diff.oldPath = "a\xff.rs";
  diff.newPath = "a.rs";
  const NormalizedEntry tool{
      "2024-01-01T00:00:00Z",
      entry_type::ToolUse{"mcp \"x\"", action::Tool{"mcp", utils::json::Value(odd_metadata), std::nullopt},
                          tool_status::Denied{"no\n"}},
      "call \xc3", utils::json::Value(odd_metadata)};
  const NormalizedEntry usage{std::nullopt, TokenUsageInfo{4294967295u, 200000, 7, std::nullopt}, "Tokens", std::nullopt};
  // Each patch is paired with its operation spelled out by hand. The 70000 letters are followed by
  // escapes and a stray 0xFF, so escaping also has to start after a long plain run.
  struct Case {
    JsonPatch patch;
    PatchEntry entry;
  } cases[] = {
      {ConversationPatch::add_normalized_entry(3, tool), {PatchOperation::add, "/entries/3", PatchType(tool)}},
      {ConversationPatch::replace(4, usage), {PatchOperation::replace, "/entries/4", PatchType(usage)}},
      {ConversationPatch::add_normalized_entry(5, assistant(std::string(70000, 'a') + "\"\\\b\f\n\r\x01\xff")),
       {PatchOperation::add, "/entries/5", PatchType(assistant(std::string(70000, 'a') + "\"\\\b\f\n\r\x01\xff"))}},
      {ConversationPatch::add_stderr(6, "\x1b[31mred\xc0"), {PatchOperation::add, "/entries/6", PatchType::stderr_text("\x1b[31mred\xc0")}},
      {ConversationPatch::add_diff("a.rs", diff), {PatchOperation::add, "/entries/a.rs", PatchType(diff)}},
      {ConversationPatch::remove(7), {PatchOperation::remove, "/entries/7", std::nullopt}},
  };
  for (const auto& c : cases) {
    const auto doc = document_of(c.entry);
    ASSERT_TRUE(c.patch.operations.text());
    EXPECT_EQ(*c.patch.operations.text(), doc.dump());
    EXPECT_EQ(*c.patch.operations, doc);
    // The estimate is the dumped length plus a fixed 18, so it counts escaped bytes: a newline in
    // the content weighs two, as its JSON escape does.
    EXPECT_EQ(utils::LogMsg{c.patch}.approx_bytes(), doc.dump().size() + 18);
  }
}

// A streamed entry's patches are those of the entry built anew from its whole
// text: pieces that split a character, bytes that are no UTF-8, escapes.
TEST(ConversationPatch, StreamedEntryIsTheEntryBuiltAnew) {
  // The second run cuts "é" in half. After "caf\xC3" the lone byte must show as U+FFFD; once
  // "\xA9" arrives, the pair must turn into the real character, so the earlier replacement has to
  // be taken back. In the third run 0xFF stays broken and keeps its replacement. The last run
  // opens with an empty piece, which still makes an add.
  const std::vector<std::vector<std::string>> runs = {
      {"Hel", "lo ", "\"quoted\"\n\ttab\\"},
      {"caf\xC3", "\xA9 ok"},
      {"a\xff", "b", " c"},
      {"", "\x01\x1f", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::string(70000, 'x')},
  };
  const auto text_metadata = [](std::string_view type, std::string_view key, std::string_view text) {
    std::string written;
    utils::json::Writer w(written);
    w.begin_object();
    w.key("type");
    w.string(type);
    w.key(key);
    w.string(text);
    w.end_object();
    return utils::json::Value::from_written(std::move(written));
  };
  // Copies the text, because built returns it after the patch it came from is gone.
  const auto text_of = [](const JsonPatch& patch) { return std::string(*patch.operations.text()); };
  for (const auto& run : runs) {
    GrowingText grown;
    std::string whole;
    for (std::size_t i = 0; i < run.size(); ++i) {
      grown.append(run[i]);
      whole += run[i];
      ASSERT_EQ(grown.text(), whole);
      EXPECT_EQ(grown.escaped(), to_json(whole));
      const bool is_new = i == 0;
      const auto built = [&](NormalizedEntryType type, std::optional<utils::json::Value> metadata) {
        auto entry = NormalizedEntry{std::nullopt, std::move(type), whole, std::move(metadata)};
        return text_of(is_new ? ConversationPatch::add_normalized_entry(7, std::move(entry))
                              : ConversationPatch::replace(7, std::move(entry)));
      };
      EXPECT_EQ(text_of(ConversationPatch::streamed(7, entry_type::AssistantMessage{}, grown, is_new)),
                built(entry_type::AssistantMessage{}, std::nullopt));
      EXPECT_EQ(text_of(ConversationPatch::streamed(7, entry_type::Thinking{}, grown, is_new,
                                                    TextMetadata{"thinking", "thinking"})),
                built(entry_type::Thinking{}, text_metadata("thinking", "thinking", whole)));
    }
    // The escaped form must now be that of whole once, not of the appended text followed by it.
    grown.assign(whole);
    EXPECT_EQ(grown.escaped(), to_json(whole));
  }
}

TEST(ConversationPatch, EscapeJsonPointerSegment) {
  // With one pass per character the tilde has to go first, or "a/b" would become "a~1b" and then
  // "a~01b". "~1" giving "~01" shows that escaped text is escaped again, so a segment must go
  // through just once.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a/b~c", "a~1b~0c"}, {"~/", "~0~1"}, {"~1", "~01"}, {"plain.rs", "plain.rs"}, {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_json_pointer_segment(in), out) << in;
}

TEST(ConversationPatch, EntryIndexOfPath) {
  // A plus sign and leading zeros are accepted, so several paths can name one index. One past the
  // 64-bit maximum gives nothing instead of wrapping to 0. The number must be the whole rest of
  // the path, so "/entries/1/content" has no index.
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"/entries/0", 0},
      {"/entries/+7", 7},
      {"/entries/007", 7},
      {"/entries/18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"/entries/18446744073709551616", std::nullopt},
      {"/entries/", std::nullopt},
      {"/entries/+", std::nullopt},
      {"/entries/x", std::nullopt},
      {"/entries/-1", std::nullopt},
      {"/entries/1.5", std::nullopt},
      {"/entries/src~1a.rs", std::nullopt},
      {"/entries/1/content", std::nullopt},
      {"/other/1", std::nullopt},
  };
  for (const auto& [path, index] : cases) EXPECT_EQ(entry_index_of_path(path), index) << path;
}

TEST(ConversationPatch, ExtractNormalizedEntry) {
  const std::string value = R"({"type":"NORMALIZED_ENTRY","content":)" + std::string(kEntryJson) + "}";
  // The last usable entry wins: indexes 2 and 5 give 5. A later operation with a bad index or an
  // unreadable entry is passed over, so 2 is still found. Tags are matched by case, and a document
  // that is no list of operations gives nothing rather than throwing.
  struct Case {
    std::string patch;
    std::optional<std::uint64_t> index;
  } cases[] = {
      {R"([{"op":"add","path":"/entries/1","value":{"type":"STDOUT","content":"x"}}])", std::nullopt},
      {R"([{"op":"add","path":"/entries/2","value":)" + value + R"(},{"op":"add","path":"/entries/5","value":)" + value + "}]", 5},
      {R"([{"op":"replace","path":"/entries/4","value":)" + value + "}]", 4},
      {R"([{"op":"add","path":"/entries/2","value":)" + value + R"(},{"op":"add","path":"/entries/x","value":)" + value + "}]", 2},
      {R"([{"op":"add","path":"/entries/2","value":)" + value + R"(},{"op":"add","path":"/entries/3","value":{"type":"NORMALIZED_ENTRY","content":{}}}])", 2},
      {R"([{"op":"remove","path":"/entries/4"}])", std::nullopt},
      {R"([{"op":"add","path":"/entries/4","value":{"type":"normalized_entry","content":)" + std::string(kEntryJson) + "}}]", std::nullopt},
      {R"({"op":"add"})", std::nullopt},
      {"[1,null]", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = extract_normalized_entry_from_patch(parse_patch(c.patch));
    ASSERT_EQ(got.has_value(), c.index.has_value()) << c.patch;
    if (!got) continue;
    EXPECT_EQ(got->first, *c.index);
    EXPECT_EQ(got->second, assistant("hi"));
  }
}

TEST(EntryIndexProvider, StartFromTheLargestAddedIndex) {
  const auto add = [](std::string_view path) {
    return R"({"op":"add","path":")" + std::string(path) + R"(","value":{"type":"STDOUT","content":""}})";
  };
  // The start is one past the largest index over the patches, so 9 followed by 2 gives 10. Within
  // one patch the first add with a usable index counts: 3 and 8 give 4, "x" and 6 give 7. Replaces
  // are ignored, so the one at 9 does not matter after adds 0 to 4. The largest index has no
  // successor, and the start stays there instead of wrapping to 0.
  struct Case {
    std::vector<std::string> patches;
    std::uint64_t start;
  } cases[] = {
      {{}, 0},
      {{"[" + add("/entries/0") + "]", "[" + add("/entries/1") + "]", "[" + add("/entries/2") + "]",
        "[" + add("/entries/3") + "]", "[" + add("/entries/4") + "]",
        R"([{"op":"replace","path":"/entries/9","value":null}])"},
       5},
      {{"[" + add("/entries/3") + "," + add("/entries/8") + "]"}, 4},
      {{"[" + add("/entries/x") + "," + add("/entries/6") + "]"}, 7},
      {{"[" + add("/entries/") + "]", "[" + add("/entries/-1") + "]", "[" + add("/entries/1.5") + "]",
        "[" + add("/entries/src~1a.rs") + "]", "[" + add("/entries/+7") + "]"},
       8},
      {{"[" + add("/entries/9") + "]", "[" + add("/entries/2") + "]"}, 10},
      {{"[" + add("/entries/18446744073709551615") + "]"}, std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) {
    utils::MsgStore store;
    store.push(utils::LogMsg::stdout_text("out"));
    store.push(utils::LogMsg::stderr_text("err"));
    for (const auto& p : c.patches) store.push(utils::LogMsg{parse_patch(p)});
    EXPECT_EQ(EntryIndexProvider::start_from(store).current(), c.start) << testing::PrintToString(c.patches);
  }
}

TEST(EntryIndexProvider, CopiesShareOneCounter) {
  EntryIndexProvider a;
  const EntryIndexProvider b = a;
  EXPECT_EQ(a.next(), 0u);
  EXPECT_EQ(b.next(), 1u);
  EXPECT_EQ(a.current(), 2u);
  // Resetting through one copy rewinds the other, even though b is const. The provider built on
  // the last line has a counter of its own and reads 0 while a has moved on to 1.
  b.reset();
  EXPECT_EQ(a.next(), 0u);
  EXPECT_EQ(EntryIndexProvider().current(), 0u);
}

TEST(NormalizedEntryPushes, AddUpsertReplace) {
  utils::MsgStore store;
  EntryIndexProvider provider;
  // Uses up index 0, so the add below must take 1. The calls with 7, 9 and 1 name their own index
  // and leave the provider alone, which is why it ends at 2. The flag picks the operation: true
  // adds, false replaces.
  provider.next();
  EXPECT_EQ(add_normalized_entry(store, provider, assistant("a")), 1u);
  upsert_normalized_entry(store, 7, assistant("b"), true);
  upsert_normalized_entry(store, 9, assistant("c"), false);
  replace_normalized_entry(store, 1, assistant("d"));
  std::vector<std::string> ops;
  for (const auto& msg : store.get_history()) {
    const auto& op = msg.as<utils::LogMsg::JsonPatch>()->operations->at(0);
    ops.push_back(op["op"].get<std::string>() + " " + op["path"].get<std::string>() + " " +
                  op["value"]["content"]["content"].get<std::string>());
  }
  EXPECT_EQ(ops, (std::vector<std::string>{"add /entries/1 a", "add /entries/7 b", "replace /entries/9 c",
                                           "replace /entries/1 d"}));
  EXPECT_EQ(provider.current(), 2u);
}

TEST(SlashCommands, ThreeReplacesOfTheDocument) {
  // A command without a description leaves the key out, while an absent error is written as null,
  // since a replace operation needs a value.
  EXPECT_EQ(dump(slash_commands({{"compact", "Compact the chat"}, {"init", std::nullopt}}, true, std::nullopt)),
            R"([{"op":"replace","path":"/commands","value":[{"name":"compact","description":"Compact the chat"},{"name":"init"}]},)"
            R"({"op":"replace","path":"/discovering","value":true},{"op":"replace","path":"/error","value":null}])");
  EXPECT_EQ(dump(slash_commands({}, false, "failed")),
            R"([{"op":"replace","path":"/commands","value":[]},{"op":"replace","path":"/discovering","value":false},)"
            R"({"op":"replace","path":"/error","value":"failed"}])");
}

TEST(PatchTypeJson, ReadsEitherOrderAndRejectsOtherTags) {
  auto chunk = from_json<PatchType>(R"({"content":"x","extra":1,"type":"STDERR"})");
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->tag(), PatchTypeTag::STDERR);
  EXPECT_EQ(to_json(*chunk), R"({"type":"STDERR","content":"x"})");
  auto entry = from_json<PatchType>(R"({"type":"NORMALIZED_ENTRY","content":)" + std::string(kEntryJson) + "}");
  ASSERT_TRUE(entry);
  EXPECT_EQ(std::get<NormalizedEntry>(*entry), assistant("hi"));
  // Messages are compared word for word. An error inside a field starts with that field's name,
  // while a field missing at the top level has no such prefix.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"type":"stdout","content":"x"})",
       "type: unknown variant `stdout`, expected one of `NORMALIZED_ENTRY`, `STDOUT`, `STDERR`, `DIFF`"},
      {R"({"type":"STDOUT"})", "missing field `content`"},
      {R"({"content":"x"})", "missing field `type`"},
      {R"({"type":"STDOUT","content":1})", "content: invalid type: integer `1`, expected a string"},
      {R"({"type":"NORMALIZED_ENTRY","content":{"content":""}})", "content: missing field `entry_type`"},
  };
  for (const auto& c : cases) test::expect_read_error<PatchType>(c.json, c.error);
}

TEST(NormalizedEntriesResponse, Json) {
  // Two entries are carried while total says 12, so total and offset are values of their own and
  // not derived from the length of the list.
  NormalizedEntriesResponse page{{PatchType(assistant("hi")), PatchType::stdout_text("o")}, 12, 10};
  const std::string json = R"({"entries":[{"type":"NORMALIZED_ENTRY","content":)" + std::string(kEntryJson) +
                           R"(},{"type":"STDOUT","content":"o"}],"total":12,"offset":10})";
  EXPECT_EQ(to_json(page), json);
  test::expect_reads_and_writes<NormalizedEntriesResponse>(json);
}

}  // namespace
}  // namespace zq::executors::logs

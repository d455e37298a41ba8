/*
 * Pins the stored JSON text of conversation entries and tool statuses exactly, since the helpers
 * in json_expect.h compare strings, not parsed documents. A text is read into a value, then either
 * written back and compared or refused with an error whose wording is compared. The tests go from
 * texts that come back unchanged, through looser input that gains its full form, to input that
 * must be refused. The last two leave JSON aside and check how a status follows from an approval
 * and how it is swapped into an entry. No state is shared between tests.
 */
#include "executors/logs/entry.h"

#include "executors/logs/json_expect.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zq::executors::logs {
namespace {

// Each text is both the input and the expected output, because the helper compares with `in` when
// `out` is empty. It must therefore already have the writer's form: keys in the writer's order, no
// spaces, and an unset `timestamp` or `metadata` spelled out as null.
TEST(NormalizedEntryJson, EveryKindWrittenAndReadBack) {
  // The large numbers are the limits of their fields: 18446744073709551615 is 2^64-1 and
  // 4294967295 is 2^32-1, so a detour through a signed or narrower type would show.
  // `token_usage_info` comes twice because its unset `input_tokens` and `output_tokens` are left
  // out instead of written as null.
  for (const char* json : {
           R"({"timestamp":null,"entry_type":{"type":"user_message"},"content":"hi","metadata":null})",
           R"({"timestamp":"t1","entry_type":{"type":"user_feedback","denied_tool":"Bash"},"content":"no","metadata":{"k":[1,null]}})",
           R"({"timestamp":null,"entry_type":{"type":"assistant_message"},"content":"","metadata":"m"})",
           R"({"timestamp":null,"entry_type":{"type":"tool_use","tool_name":"Read","action_type":{"action":"file_read","path":"a.rs"},"status":{"status":"created"}},"content":"a.rs","metadata":null})",
           R"({"timestamp":null,"entry_type":{"type":"system_message"},"content":"s","metadata":null})",
           R"({"timestamp":null,"entry_type":{"type":"error_message","error_type":{"type":"other"}},"content":"e","metadata":null})",
           R"({"timestamp":null,"entry_type":{"type":"error_message","error_type":{"type":"setup_required"}},"content":"e","metadata":null})",
           R"({"timestamp":null,"entry_type":{"type":"thinking"},"content":"t","metadata":null})",
           R"({"timestamp":null,"entry_type":{"type":"loading"},"content":"","metadata":null})",
           R"({"timestamp":null,"entry_type":{"type":"next_action","failed":true,"execution_processes":18446744073709551615,"needs_setup":false,"last_error_type":"x"},"content":"","metadata":null})",
           R"({"timestamp":null,"entry_type":{"type":"token_usage_info","total_tokens":4294967295,"model_context_window":200000,"input_tokens":3,"output_tokens":0},"content":"","metadata":null})",
           R"({"timestamp":null,"entry_type":{"type":"token_usage_info","total_tokens":10,"model_context_window":20},"content":"","metadata":null})",
       })
    test::expect_reads_and_writes<NormalizedEntry>(json);
}

// Fractions of a second are written with as many groups of three digits as they need: none for a
// whole second, `.250`, `.000120`, `.000000001`. In the last of these texts the timeout lies
// before the request, so reading does not check their order.
TEST(ToolStatusJson, EveryStatusWrittenAndReadBack) {
  for (const char* json : {
           R"({"status":"created"})",
           R"({"status":"success"})",
           R"({"status":"failed"})",
           R"({"status":"denied","reason":"too risky"})",
           R"({"status":"denied","reason":null})",
           R"({"status":"pending_approval","approval_id":"a1","requested_at":"2025-03-01T12:00:05Z","timeout_at":"2025-03-01T22:00:05.250Z"})",
           R"({"status":"pending_approval","approval_id":"a1","requested_at":"2025-03-01T12:00:05.000120Z","timeout_at":"2025-03-01T12:00:05.000000001Z"})",
           R"({"status":"timed_out"})",
       })
    test::expect_reads_and_writes<ToolStatus>(json);
}

// What the reader tolerates must not leak into the output: whatever the input left out, added or
// reordered, the writer gives the one full form.
TEST(NormalizedEntryJson, LenientReadingWritesTheFullForm) {
  // In turn: absent `timestamp` and `metadata` become null; unknown keys are dropped at both
  // levels; the `type` tag may follow the fields it governs; an absent `last_error_type` is
  // written as null; a null `input_tokens` disappears, as an absent one does.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"entry_type":{"type":"thinking"},"content":"c"})",
       R"({"timestamp":null,"entry_type":{"type":"thinking"},"content":"c","metadata":null})"},
      {R"({"content":"c","extra":[1],"entry_type":{"type":"thinking","extra":1}})",
       R"({"timestamp":null,"entry_type":{"type":"thinking"},"content":"c","metadata":null})"},
      {R"({"entry_type":{"denied_tool":"Bash","type":"user_feedback"},"content":""})",
       R"({"timestamp":null,"entry_type":{"type":"user_feedback","denied_tool":"Bash"},"content":"","metadata":null})"},
      {R"({"entry_type":{"type":"next_action","failed":false,"execution_processes":2,"needs_setup":true},"content":""})",
       R"({"timestamp":null,"entry_type":{"type":"next_action","failed":false,"execution_processes":2,"needs_setup":true,"last_error_type":null},"content":"","metadata":null})"},
      {R"({"entry_type":{"type":"token_usage_info","total_tokens":1,"model_context_window":2,"input_tokens":null},"content":""})",
       R"({"timestamp":null,"entry_type":{"type":"token_usage_info","total_tokens":1,"model_context_window":2},"content":"","metadata":null})"},
  };
  // A failed ASSERT inside the helper leaves only the helper, so the remaining cases still run.
  for (const auto& c : cases) test::expect_reads_and_writes<NormalizedEntry>(c.in, c.out);
  // Times are written in UTC: 14:00:05+02:00 comes back as 12:00:05Z, the same moment with its
  // offset lost. A `reason` on a status that has none counts as an unknown key.
  struct StatusCase {
    const char* in;
    const char* out;
  } statuses[] = {
      {R"({"status":"denied"})", R"({"status":"denied","reason":null})"},
      {R"({"timeout_at":"2025-03-01T14:00:05+02:00","requested_at":"2025-03-01T14:00:05+02:00","approval_id":"a","status":"pending_approval"})",
       R"({"status":"pending_approval","approval_id":"a","requested_at":"2025-03-01T12:00:05Z","timeout_at":"2025-03-01T12:00:05Z"})"},
      {R"({"status":"created","reason":"x"})", R"({"status":"created"})"},
  };
  for (const auto& c : statuses) test::expect_reads_and_writes<ToolStatus>(c.in, c.out);
}

// The prefix of a message is the path to the fault. A missing or duplicate field is reported at
// the object concerned (`entry_type: missing field ...`), a bad value at its own key
// (`entry_type.total_tokens: invalid value ...`), and a field missing at the top level has no
// prefix.
TEST(NormalizedEntryJson, UnreadableEntriesNameTheFault) {
  // The tail of the unknown-variant messages, in this exact order; a new entry type changes it.
  // With just two variants the wording is "expected `a` or `b`", as the `error_type` case shows.
  const std::string kinds =
      "expected one of `user_message`, `user_feedback`, `assistant_message`, `tool_use`, `system_message`, "
      "`error_message`, `thinking`, `loading`, `next_action`, `token_usage_info`";
  // Splices raw JSON text in unescaped, which lets a case repeat a key. `content` is present and
  // valid, so only the entry type can be at fault.
  const auto entry = [](std::string entry_type) {
    return R"({"content":"","entry_type":)" + entry_type + "}";
  };
  // Numbers out of range are refused, not wrapped or clamped: 4294967296 is one past the largest
  // u32, and -1 fails for u32 and u64 alike. Variant names must match exactly, in case and in `_`
  // against `-`.
  struct Case {
    // Owning strings, unlike the literals of the tests above: these texts are joined at run time,
    // and pointers into the temporaries would dangle by the time the loop runs.
    std::string json;
    std::string error;
  } cases[] = {
      {R"({"content":""})", "missing field `entry_type`"},
      {R"({"entry_type":{"type":"thinking"}})", "missing field `content`"},
      {R"({"entry_type":{"type":"thinking"},"content":"a","content":"b"})", "duplicate field `content`"},
      {entry(R"({"type":"User_Message"})"), "entry_type.type: unknown variant `User_Message`, " + kinds},
      {entry(R"({"type":"tool-use"})"), "entry_type.type: unknown variant `tool-use`, " + kinds},
      {entry(R"({"type":"thinking","type":"thinking"})"), "entry_type: duplicate field `type`"},
      {entry(R"({"failed":true})"), "entry_type: missing field `type`"},
      {entry(R"({"type":"user_feedback"})"), "entry_type: missing field `denied_tool`"},
      {entry(R"({"type":"next_action","failed":true,"execution_processes":1})"), "entry_type: missing field `needs_setup`"},
      {entry(R"({"type":"next_action","failed":true,"execution_processes":-1,"needs_setup":false})"),
       "entry_type.execution_processes: invalid value: integer `-1`, expected u64"},
      {entry(R"({"type":"token_usage_info","total_tokens":-1,"model_context_window":1})"),
       "entry_type.total_tokens: invalid value: integer `-1`, expected u32"},
      {entry(R"({"type":"token_usage_info","total_tokens":4294967296,"model_context_window":1})"),
       "entry_type.total_tokens: invalid value: integer `4294967296`, expected u32"},
      {entry(R"({"type":"token_usage_info","total_tokens":1})"), "entry_type: missing field `model_context_window`"},
      {entry(R"({"type":"error_message","error_type":"other"})"),
       "entry_type.error_type: invalid type: string \"other\", expected internally tagged enum"},
      {entry(R"({"type":"error_message","error_type":{"type":"fatal"}})"),
       "entry_type.error_type.type: unknown variant `fatal`, expected `setup_required` or `other`"},
      {entry(R"({"type":"tool_use","tool_name":"x","action_type":{"action":"other","description":""},"status":"created"})"),
       "entry_type.status: invalid type: string \"created\", expected internally tagged enum"},
      {entry(R"({"type":"tool_use","tool_name":"x","status":{"status":"created"}})"), "entry_type: missing field `action_type`"},
      {entry(R"({"type":"tool_use","tool_name":"x","action_type":{"action":"other","description":""},"status":{"status":"pending_approval","approval_id":"a1"}})"),
       "entry_type.status: missing field `requested_at`"},
      {entry(R"({"type":"tool_use","tool_name":"x","action_type":{"action":"other","description":""},"status":{"status":"pending_approval","approval_id":"a1","requested_at":"yesterday","timeout_at":"2025-03-01T12:00:05Z"}})"),
       "entry_type.status.requested_at: invalid value: string \"yesterday\", expected an RFC 3339 timestamp"},
      {entry(R"({"type":"tool_use","tool_name":"x","action_type":{"action":"file_read"},"status":{"status":"created"}})"),
       "entry_type.action_type: missing field `path`"},
      {R"({"entry_type":{"type":"thinking"},"content":7})", "content: invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) test::expect_read_error<NormalizedEntry>(c.json, c.error);
}

TEST(ToolStatus, FromApprovalStatus) {
  using utils::ApprovalStatus;
  // Pending gives no status at all: a `pending_approval` status needs an approval id and two
  // times, and nothing passed here holds them.
  EXPECT_EQ(ToolStatus::from_approval_status({ApprovalStatus::Kind::pending, std::nullopt}), std::nullopt);
  // Approval leads to Created, not Success.
  EXPECT_EQ(ToolStatus::from_approval_status({ApprovalStatus::Kind::approved, std::nullopt}),
            ToolStatus(tool_status::Created{}));
  EXPECT_EQ(ToolStatus::from_approval_status(ApprovalStatus::denied("no")), ToolStatus(tool_status::Denied{"no"}));
  // An absent reason stays absent and does not become an empty string; the two are written
  // differently, as null and "".
  EXPECT_EQ(ToolStatus::from_approval_status(ApprovalStatus::denied(std::nullopt)),
            ToolStatus(tool_status::Denied{std::nullopt}));
  EXPECT_EQ(ToolStatus::from_approval_status({ApprovalStatus::Kind::timed_out, std::nullopt}),
            ToolStatus(tool_status::TimedOut{}));
}

TEST(NormalizedEntry, WithToolStatusReplacesOnlyTheStatusOfAToolUse) {
  // Every field is filled and the status is Failed, so both a field lost in the copy and a status
  // left unchanged would show.
  const NormalizedEntry tool{"t", entry_type::ToolUse{"Bash", action::CommandRun{"ls", std::nullopt}, tool_status::Failed{}},
                             "ls", utils::json::Value(nlohmann::ordered_json{{"id", 1}})};
  auto created = tool.with_tool_status(tool_status::Created{});
  // Stops the test here, since reading an empty optional below would be undefined.
  ASSERT_TRUE(created);
  // Comparing with a copy that differs in the status alone covers all the other fields at once.
  NormalizedEntry expected = tool;
  std::get<entry_type::ToolUse>(expected.entry_type).status = tool_status::Created{};
  EXPECT_EQ(*created, expected);
  // The result is a new entry; the one it was made from keeps its status.
  EXPECT_EQ(std::get<entry_type::ToolUse>(tool.entry_type).status, ToolStatus(tool_status::Failed{}));

  // An entry that is no tool use gives nothing, not an unchanged copy, so a caller must handle the
  // empty result.
  const NormalizedEntry message{std::nullopt, entry_type::AssistantMessage{}, "hi", std::nullopt};
  EXPECT_EQ(message.with_tool_status(tool_status::Created{}), std::nullopt);
}

}  // namespace
}  // namespace zq::executors::logs

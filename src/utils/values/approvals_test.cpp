/*
 * Checks the JSON forms of the approval records and how a pending request is built. The status
 * tests write and read a bare `ApprovalStatus`, the response test nests one inside an
 * `ApprovalResponse`, and the request test checks a C++ value with no codec for it. Refusals
 * compare the whole error text, so both the wording and the path in front of it, such as "status:
 * ", are fixed here.
 */
#include "utils/values/approvals.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zq::utils {
namespace {

using Kind = ApprovalStatus::Kind;

// A denial writes `reason` even when there is none, as null; the other kinds write the tag alone.
TEST(ApprovalStatus, WritesTheTagFirst) {
  const std::pair<ApprovalStatus, const char*> cases[] = {
      {{Kind::pending, {}}, R"({"status":"pending"})"},
      {{Kind::approved, {}}, R"({"status":"approved"})"},
      {{Kind::timed_out, {}}, R"({"status":"timed_out"})"},
      {ApprovalStatus::denied("no"), R"({"status":"denied","reason":"no"})"},
      {ApprovalStatus::denied({}), R"({"status":"denied","reason":null})"},
  };
  // The comparison is on the full text, so member order and the absence of spaces count too.
  for (const auto& [status, text] : cases) EXPECT_EQ(json::to_json(status), text);
}

// In an object the tag may come after the other members, and unknown members are skipped. In an
// array the tag comes first and the reason second.
TEST(ApprovalStatus, ReadsTheTagAnywhere) {
  const std::pair<const char*, ApprovalStatus> cases[] = {
      {R"({"status":"denied"})", ApprovalStatus::denied({})},
      {R"({"reason":"too risky","status":"denied"})", ApprovalStatus::denied("too risky")},
      {R"({"status":"approved","reason":"x","other":1})", {Kind::approved, {}}},
      {R"(["denied","why"])", ApprovalStatus::denied("why")},
      {R"(["timed_out"])", {Kind::timed_out, {}}},
  };
  for (const auto& [text, want] : cases) {
    auto got = json::from_json<ApprovalStatus>(text);
    ASSERT_TRUE(got) << text << ": " << got.error().to_string();
    // Equality covers `reason` as well, so the approved case shows that its "x" was dropped and
    // not carried along.
    EXPECT_EQ(*got, want) << text;
  }
  // Reading and writing back need not give the same text: a missing reason returns as an explicit
  // null.
  EXPECT_EQ(json::to_json(*json::from_json<ApprovalStatus>(R"({"status":"denied"})")),
            R"({"status":"denied","reason":null})");
}

// Variant names match exactly, with no folding of case or underscores. A bad tag value is reported
// under "status: ", while a missing or repeated field is reported without a path. A repeat is
// refused even when both values agree. The array form is stricter than the object form:
// `["denied"]` lacks its reason and fails, though `{"status":"denied"}` is read.
TEST(ApprovalStatus, RejectsWhatIsNoStatus) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"status":"Approved"})",
       "status: unknown variant `Approved`, expected one of `pending`, `approved`, `denied`, `timed_out`"},
      {R"({"status":"timedout"})",
       "status: unknown variant `timedout`, expected one of `pending`, `approved`, `denied`, `timed_out`"},
      {R"({"reason":"x"})", "missing field `status`"},
      {R"({"status":"denied","status":"denied"})", "duplicate field `status`"},
      {R"({"status":"denied","reason":"a","reason":"b"})", "duplicate field `reason`"},
      {R"({"status":1})", "status: invalid type: integer `1`, expected variant identifier"},
      {R"("approved")", "invalid type: string \"approved\", expected internally tagged enum ApprovalStatus"},
      {R"(["denied"])", "invalid length 1, expected struct variant ApprovalStatus::Denied with 1 element"},
  };
  for (auto [text, message] : cases) {
    auto got = json::from_json<ApprovalStatus>(text);
    // Stops the test here, because `error()` may not be called on a result that holds a value.
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().to_string(), message) << text;
  }
}

// The outer field and the inner tag are both called "status", so the nested object has to be read
// on its own.
TEST(ApprovalResponse, NestsTheStatusObject) {
  const char* id = "6f1c2a9e-3b4d-4c5e-8f70-1a2b3c4d5e6f";
  auto r = json::from_json<ApprovalResponse>(
      std::string(R"({"status":{"status":"denied","reason":"no"},"x":0,"execution_process_id":")") + id + "\"}");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->execution_process_id.to_string(), id);
  EXPECT_EQ(r->status, ApprovalStatus::denied("no"));
  // The array form goes by position: the process id first, then the status.
  auto arr = json::from_json<ApprovalResponse>(std::string(R"([")") + id + R"(",{"status":"approved"}])");
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->status.kind, Kind::approved);

  // The table owns its strings because several are joined at run time; a `const char*` into such a
  // temporary would dangle after the initializer.
  const std::pair<std::string, std::string> bad[] = {
      {std::string(R"({"execution_process_id":")") + id + R"(","status":"approved"})",
       "status: invalid type: string \"approved\", expected internally tagged enum ApprovalStatus"},
      {R"({"status":{"status":"approved"}})", "missing field `execution_process_id`"},
      {std::string(R"({"execution_process_id":")") + id + R"("})", "missing field `status`"},
      {R"({"execution_process_id":"nope","status":{"status":"approved"}})",
       "execution_process_id: invalid value: string \"nope\", expected a UUID"},
      {std::string(R"({"status":{"status":"approved"},"status":{"status":"approved"},"execution_process_id":")") +
           id + "\"}",
       "duplicate field `status`"},
      {"3", "invalid type: integer `3`, expected struct ApprovalResponse"},
  };
  for (const auto& [text, message] : bad) {
    auto got = json::from_json<ApprovalResponse>(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().to_string(), message) << text;
  }
}

TEST(ApprovalRequest, FromCreateFixesIdAndTimeout) {
  auto input = std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::parse(R"({"z":1,"a":2})"));
  const Uuid process = Uuid::new_v4();
  auto a = ApprovalRequest::from_create({"Bash", "call-1", input}, process);
  auto b = ApprovalRequest::from_create({"Bash", "call-2", input}, process);
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.id.size(), 36u);
  // The parser also takes upper case and other shapes, but `to_string` writes just one, so
  // equality shows that the id already has that form.
  EXPECT_EQ(Uuid::parse(a.id)->to_string(), a.id);
  // Ten hours, written out as a number so that a change to `kTimeout` is noticed here.
  EXPECT_EQ(a.timeout_at - a.created_at, std::chrono::seconds(36000));
  EXPECT_EQ(a.tool_name, "Bash");
  EXPECT_EQ(a.tool_call_id, "call-1");
  // `ordered_json` keeps "z" before "a"; plain `nlohmann::json` would sort the keys.
  EXPECT_EQ(a.tool_input->dump(), R"({"z":1,"a":2})");
  EXPECT_EQ(a.execution_process_id, process);
}

}  // namespace
}  // namespace zq::utils

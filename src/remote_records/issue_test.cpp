/*
 * Checks how issue records, change and removal replies, and the bodies that create or change an
 * issue are read and written back. One table drives the test: each case names itself, picks the
 * record type through relay<T>, and gives the input with the expected text, where failures are
 * spelled "error: " plus path and reason. The constants are JSON fragments joined into whole
 * bodies, so their commas, braces and key order matter.
 */
#include <gtest/gtest.h>

#include "remote_records/issue.h"
#include "remote_records/relay_cases.h"

namespace zq::remote_records {
namespace {

using test::relay;

// Opens the object and ends with a comma, so further keys can follow directly. It holds the
// required keys that come before "description" in the record's order.
const std::string kIssueHead = std::string(R"({"id":")") + std::string(test::kUuid1) + R"(","project_id":")" +
                               std::string(test::kUuid2) + R"(","issue_number":7,"simple_id":"ZQ-7","status_id":")" +
                               std::string(test::kUuid3) + R"(","title":"T",)";
// Also ends with a comma. The creation case reuses it for its expected text, since both records
// list these five keys in the same order.
const std::string kIssueNulls =
    R"("description":null,"priority":null,"start_date":null,"target_date":null,"completed_at":null,)";
// Closes the object, so it has to come last; whatever precedes it must end with a comma.
const std::string kIssueTail = R"("created_at":"2025-03-01T08:00:00Z","updated_at":"2025-03-01T08:00:00Z"})";
// Written back: every key, absent values as null, a whole sort order with its fraction.
const std::string kIssue = kIssueHead + kIssueNulls +
                           R"("sort_order":3.0,"parent_issue_id":null,"parent_issue_sort_order":null,)"
                           R"("extension_metadata":null,"creator_user_id":null,)" +
                           kIssueTail;
// Four of the five required creation keys, without braces or a trailing comma.
// "extension_metadata" is left out so that a case can add it or prove that it is required.
// "sort_order" stands last because one case cuts the text off there to insert the null keys before
// it.
const std::string kCreateIds = std::string(R"("project_id":")") + std::string(test::kUuid2) + R"(","status_id":")" +
                               std::string(test::kUuid3) + R"(","title":"T","sort_order":1)";

// Replies are checked in object and positional form. A positional reply must have its full length:
// [issue] fails with "invalid length 1", while [issue,5] is written back as an object with
// "txid":5. The transaction number 9007199254740993 is 2^53 + 1, which a double cannot hold, so a
// reader that went through floating point would change its last digit.
TEST(IssueRecords, RelayedAsTheyAreListed) {
  // Output follows the record's field order, not the input's: a change with "description" before
  // "title" comes back with "title" first. For the same reason a creation body holding just a
  // title reports `project_id`, the first required field, although others are missing too. Times
  // move to UTC, so 10:00 at +02:00 becomes 08:00Z, and nanoseconds survive. In a change, null
  // clears the priority but is an error for the title. A priority object passes with one known
  // name holding null; two members are refused as a map.
  const test::RelayCase cases[] = {
      {"an issue without its optional keys is written with them null", relay<Issue>,
       kIssueHead + R"("sort_order":3,"extension_metadata":null,)" + kIssueTail, kIssue},
      {"an issue's free-form metadata goes on unchanged", relay<Issue>,
       test::with(kIssue, R"("extension_metadata":null)", R"("extension_metadata":{"b":[1,{"a":null}]})"), ""},
      {"an issue's start date with an offset is written in UTC", relay<Issue>,
       test::with(kIssue, R"("start_date":null)", R"("start_date":"2024-05-01T10:00:00+02:00")"),
       test::with(kIssue, R"("start_date":null)", R"("start_date":"2024-05-01T08:00:00Z")")},
      {"the list reply", relay<ListIssuesResponse>, R"({"issues":[)" + kIssue + "]}", ""},
      {"a change's reply keeps its transaction number and drops other keys", relay<MutationResponse<Issue>>,
       R"({"data":)" + kIssue + R"(,"txid":9007199254740993,"seq":1})", R"({"data":)" + kIssue + R"(,"txid":9007199254740993})"},
      {"a change's reply needs its transaction number", relay<MutationResponse<Issue>>,
       R"({"data":)" + kIssue + "}", "error: missing field `txid`"},
      {"a change's reply with a text transaction number", relay<MutationResponse<Issue>>,
       R"({"data":)" + kIssue + R"(,"txid":"1"})", "error: txid: invalid type: string \"1\", expected i64"},
      {"a change's reply whose issue lacks a key names it", relay<MutationResponse<Issue>>,
       R"({"data":)" + test::with(kIssue, R"("simple_id":"ZQ-7",)", "") + R"(,"txid":1})",
       "error: data: missing field `simple_id`"},
      {"a short positional change reply", relay<MutationResponse<Issue>>, R"([)" + kIssue + "]",
       "error: invalid length 1, expected struct MutationResponse with 2 elements"},
      {"a whole positional change reply", relay<MutationResponse<Issue>>, R"([)" + kIssue + ",5]",
       R"({"data":)" + kIssue + R"(,"txid":5})"},
      {"a removal's reply", relay<DeleteResponse>, R"({"txid":-4,"data":null})", R"({"txid":-4})"},
      {"a removal's reply needs its transaction number", relay<DeleteResponse>, "{}",
       "error: missing field `txid`"},
      {"a short positional removal reply", relay<DeleteResponse>, "[]",
       "error: invalid length 0, expected struct DeleteResponse with 1 element"},

      {"a creation body with the five keys only", relay<CreateIssueRequest>,
       "{" + kCreateIds + R"(,"extension_metadata":null,"issue_number":3})",
       R"({"id":null,)" + kCreateIds.substr(0, kCreateIds.find(R"(,"sort_order")")) + "," + kIssueNulls +
           R"("sort_order":1.0,"parent_issue_id":null,"parent_issue_sort_order":null,"extension_metadata":null})"},
      {"a creation body needs its metadata key", relay<CreateIssueRequest>, "{" + kCreateIds + "}",
       "error: missing field `extension_metadata`"},
      {"a creation body needs its sort order", relay<CreateIssueRequest>,
       "{" + test::with(kCreateIds, R"(,"sort_order":1)", "") + R"(,"extension_metadata":{}})",
       "error: missing field `sort_order`"},
      {"a creation body missing several names the first", relay<CreateIssueRequest>, R"({"title":"T"})",
       "error: missing field `project_id`"},

      {"an empty change stays empty", relay<UpdateIssueRequest>, "{}", ""},
      {"a change is written in the record's order", relay<UpdateIssueRequest>, R"({"description":null,"title":"x"})",
       R"({"title":"x","description":null})"},
      {"a change cannot clear the title", relay<UpdateIssueRequest>, R"({"title":null})",
       "error: title: invalid type: null, expected a string"},
      {"a change cannot clear the status", relay<UpdateIssueRequest>, R"({"status_id":null})",
       "error: status_id: invalid type: null, expected a UUID string"},
      {"a change cannot clear the sort order", relay<UpdateIssueRequest>, R"({"sort_order":null})",
       "error: sort_order: invalid type: null, expected f64"},
      {"a change clears the priority", relay<UpdateIssueRequest>, R"({"priority":null})", ""},
      {"a change's priority is lower case", relay<UpdateIssueRequest>, R"({"priority":"High"})",
       "error: priority: unknown variant `High`, expected one of `urgent`, `high`, `medium`, `low`"},
      {"a change's priority as a one-member object", relay<UpdateIssueRequest>, R"({"priority":{"urgent":null}})",
       R"({"priority":"urgent"})"},
      {"a priority object names a known priority", relay<UpdateIssueRequest>, R"({"priority":{"top":null}})",
       "error: priority: unknown variant `top`, expected one of `urgent`, `high`, `medium`, `low`"},
      {"a priority object holds null only", relay<UpdateIssueRequest>, R"({"priority":{"low":1}})",
       "error: priority.low: invalid type: integer `1`, expected unit variant"},
      {"a priority object has one member", relay<UpdateIssueRequest>, R"({"priority":{"low":null,"high":null}})",
       "error: priority: invalid type: map, expected a string"},
      {"an issue's time needs its zone", relay<Issue>,
       test::with(kIssue, R"("start_date":null)", R"("start_date":"2024-05-01T10:00:00")"),
       "error: start_date: invalid value: string \"2024-05-01T10:00:00\", expected an RFC 3339 timestamp"},
      {"a change sets the metadata to null", relay<UpdateIssueRequest>, R"({"extension_metadata":null})", ""},
      {"a change clears every clearable key", relay<UpdateIssueRequest>,
       R"({"description":null,"priority":null,"start_date":null,"target_date":null,"completed_at":null,)"
       R"("parent_issue_id":null,"parent_issue_sort_order":null})",
       ""},
      {"a change sets values, a whole sort order with its fraction", relay<UpdateIssueRequest>,
       std::string(R"({"status_id":")") + std::string(test::kUuid3) +
           R"(","sort_order":2,"completed_at":"2025-03-01T08:00:00.123456789Z","parent_issue_sort_order":0.5})",
       std::string(R"({"status_id":")") + std::string(test::kUuid3) +
           R"(","completed_at":"2025-03-01T08:00:00.123456789Z","sort_order":2.0,"parent_issue_sort_order":0.5})"},
      {"a change given twice", relay<UpdateIssueRequest>, R"({"title":"a","title":"b"})",
       "error: duplicate field `title`"},
  };
  // The cases share no state, so their order does not matter and new ones can go anywhere.
  for (const auto& c : cases) test::check(c);
}

}  // namespace
}  // namespace zq::remote_records

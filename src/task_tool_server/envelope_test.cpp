/*
 * Feeds literal reply bodies to from_json and checks which ones read as an envelope and what
 * survives in it. The first test flattens the result to a short string, so one table covers
 * success, data and message. The others check only whether a body reads, with a typed payload and
 * with the variant that ignores data.
 */
#include "task_tool_server/envelope.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "remote_records/project.h"

namespace zq::task_tool_server {
namespace {

using Json = nlohmann::ordered_json;

// A null data prints like an absent one, while an empty message still prints "message=", so the
// table can tell an empty message from none.
std::string outcome(const std::expected<ApiResponseEnvelope<Json>, utils::json::ReadError>& e) {
  if (!e) return "fails";
  return std::string(e->success ? "ok" : "refused") + (e->data ? " data=" + e->data->dump() : "") +
         (e->message ? " message=" + *e->message : "");
}

TEST(ApiResponseEnvelope, ReadsTheEnvelopeOnly) {
  // A repeated key fails even when its first value is null, unknown keys are skipped, and an array
  // is read by position: success, data, then message.
  const std::pair<std::string, std::string> cases[] = {
      {"", "fails"},
      {"<html><body>502</body></html>", "fails"},
      {R"({"success":false,"data":null,"error_data":{"kind":[1,{"a":2}]},"message":"Task not found"})",
       "refused message=Task not found"},
      {R"({"success":true})", "ok"},
      {R"({"success":true,"data":null})", "ok"},
      {R"({"success":true,"data":[1,{"b":1,"a":2}]})", R"(ok data=[1,{"b":1,"a":2}])"},
      {R"({"message":"x"})", "fails"},
      {R"({"success":true,"success":true})", "fails"},
      {R"({"success":null,"success":true})", "fails"},
      {R"({"success":true,"extra":{"deep":{}}})", "ok"},
      {R"({"success":"true"})", "fails"},
      {R"({"success":true,"message":5})", "fails"},
      {R"({"success":false,"message":""})", "refused message="},
      {R"({"success":true,"data":1} x)", "fails"},
      {" {\"success\":true,\"data\":1}\n ", "ok data=1"},
      {R"([true,{"k":1},"m"])", R"(ok data={"k":1} message=m)"},
      {R"(true)", "fails"},
  };
  for (const auto& [body, want] : cases)
    EXPECT_EQ(outcome(utils::json::from_json<ApiResponseEnvelope<Json>>(body)), want) << body;
}

TEST(ApiResponseEnvelope, PayloadReaderFailureFailsTheEnvelope) {
  using Envelope = ApiResponseEnvelope<remote_records::Project>;
  // An object that does not read as a Project fails the whole envelope, whatever success says.
  EXPECT_FALSE(utils::json::from_json<Envelope>(R"({"success":true,"data":{"id":"x"}})"));
  EXPECT_TRUE(utils::json::from_json<Envelope>(R"({"success":true,"data":null})"));
}

TEST(EmptyApiResponse, SkipsDataAndErrorData) {
  // The array form has two elements here, where the full envelope's has three.
  const std::pair<std::string, bool> cases[] = {
      {R"({"success":true})", true},
      {R"({"data":{"x":[1]},"error_data":"e","success":true})", true},
      {R"({"success":false,"message":"no"})", true},
      {R"([true,"m"])", true},
      {R"({"data":1})", false},
      {R"({"success":1})", false},
  };
  for (const auto& [body, reads] : cases)
    EXPECT_EQ(utils::json::from_json<EmptyApiResponse>(body).has_value(), reads) << body;
}

}  // namespace
}  // namespace zq::task_tool_server

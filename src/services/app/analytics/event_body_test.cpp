/*
 * Checks the request address and body by parsing the produced text back and comparing key order as
 * well as values. The helper body() fixes the API key and the user id, so a test varies the event
 * name and the properties alone.
 */
#include "services/app/analytics/event_body.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zq::services::analytics {
namespace {

using J = nlohmann::ordered_json;

// ordered_json iterates in insertion order, so this gives the keys in the order they have in the
// text.
std::vector<std::string> keys(const J& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

J body(std::string_view event, const std::optional<J>& properties) {
  // nullopt becomes a null pointer, which means no properties; a JSON null would be passed on as a
  // value.
  return J::parse(event_body("phc_key", event, "npm_user_0123456789abcdef", properties ? &*properties : nullptr));
}

TEST(AnalyticsEvent, CaptureUrlDropsTrailingSlashes) {
  EXPECT_EQ(capture_url("https://a.example"), "https://a.example/capture/");
  EXPECT_EQ(capture_url("https://a.example/"), "https://a.example/capture/");
  EXPECT_EQ(capture_url("https://a.example/ingest//"), "https://a.example/ingest/capture/");
}

TEST(AnalyticsEvent, EveryEventCarriesTimeVersionDeviceAndSource) {
  // The caller sends its own "source" to show that the backend's value replaces it without moving
  // the key.
  const J b = body("task_created", J::parse(R"({"task_id":"t1","source":"ui"})"));
  EXPECT_EQ(keys(b), (std::vector<std::string>{"api_key", "event", "distinct_id", "properties"}));
  EXPECT_EQ(b["api_key"], "phc_key");
  EXPECT_EQ(b["event"], "task_created");
  EXPECT_EQ(b["distinct_id"], "npm_user_0123456789abcdef");
  const J& p = b["properties"];
  EXPECT_EQ(keys(p), (std::vector<std::string>{"task_id", "source", "timestamp", "version", "device"}))
      << "a caller's \"source\" keeps its place";
  EXPECT_EQ(p["source"], "backend");
  // Has to change together with utils::kAppVersion.
  EXPECT_EQ(p["version"], "0.9.0");
  EXPECT_TRUE(p["timestamp"].get<std::string>().ends_with("Z")) << p["timestamp"];
  EXPECT_EQ(keys(p["device"]), (std::vector<std::string>{"os_type", "os_version", "architecture", "bitness"}));
  // Holds for builds with 8-byte pointers.
  EXPECT_EQ(p["device"]["bitness"], "64-bit");

  EXPECT_EQ(keys(body("app_started", std::nullopt)["properties"]),
            (std::vector<std::string>{"timestamp", "version", "device", "source"}));
  EXPECT_EQ(body("x", J::parse("[1,2]"))["properties"], J::parse("[1,2]")) << "non-objects go as they are";
}

TEST(AnalyticsEvent, IdentifySendsPropertiesUnderSet) {
  const J with = body("$identify", J::parse(R"({"email":"x"})"));
  EXPECT_EQ(keys(with), (std::vector<std::string>{"api_key", "event", "distinct_id", "$set"}));
  EXPECT_EQ(with["$set"], J::parse(R"({"email":"x"})"));
  // Without properties the "$set" key is absent, not null or empty.
  EXPECT_EQ(keys(body("$identify", std::nullopt)), (std::vector<std::string>{"api_key", "event", "distinct_id"}));
}

}  // namespace
}  // namespace zq::services::analytics

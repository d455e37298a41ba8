/*
 * Checks the one-slot-per-session behaviour through the service's public calls, then the JSON that
 * a queue status is written as and a follow-up draft is read from. Each test creates its own
 * service, so no queued message carries over between them. The status test uses a fixed id and
 * overwrites the timestamp, so its whole output can be compared as text.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "services/attempts/queued_message/queued_message_service.h"
#include "utils/json/record.h"

namespace zq::services::queued_message {
namespace {

using db::models::DraftFollowUpData;
using executors::BaseCodingAgent;
using executors::ExecutorProfileId;

DraftFollowUpData draft(std::string message) {
  return {std::move(message), ExecutorProfileId::for_agent(BaseCodingAgent::CLAUDE_CODE), std::nullopt};
}

TEST(QueuedMessageService, KeepsTheNewestMessagePerSessionUntilTaken) {
  auto service = QueuedMessageService::create();
  const auto a = utils::Uuid::new_v4();
  const auto b = utils::Uuid::new_v4();
  EXPECT_FALSE(service->get_queued(a));
  EXPECT_FALSE(service->has_queued(a));

  const auto first = service->queue_message(a, draft("first"));
  const auto second = service->queue_message(a, draft("second"));
  service->queue_message(b, draft("other"));
  // Equality is allowed because two quick calls can read the same clock value.
  EXPECT_GE(second.queued_at, first.queued_at);
  EXPECT_EQ(service->get_queued(a), second);  // the first is gone
  EXPECT_TRUE(service->has_queued(a));        // get leaves it queued

  EXPECT_EQ(service->take_queued(a), second);
  EXPECT_FALSE(service->take_queued(a));
  EXPECT_FALSE(service->has_queued(a));
  EXPECT_EQ(service->get_queued(b)->data.message, "other");  // sessions stay apart
}

TEST(QueuedMessageService, StatusJson) {
  auto service = QueuedMessageService::create();
  const auto id = *utils::Uuid::parse("0a1b2c3d-0000-4000-8000-000000000001");
  EXPECT_EQ(utils::json::to_json(QueueStatus::from(service->get_queued(id))), R"({"status":"empty"})");

  auto queued = service->queue_message(id, {"go on", ExecutorProfileId::for_agent(BaseCodingAgent::CODEX),
                                            std::vector<std::string>{"img-1"}});
  // Changes only the returned copy, not the map's entry; midnight plus 1500 ms must print as
  // 00:00:01.500Z.
  queued.queued_at = std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} + std::chrono::milliseconds{1500};
  EXPECT_EQ(utils::json::to_json(QueueStatus::from(queued)),
            R"({"status":"queued","message":{"session_id":"0a1b2c3d-0000-4000-8000-000000000001",)"
            R"("data":{"message":"go on","executor_profile_id":{"executor":"CODEX"},"image_ids":["img-1"]},)"
            R"("queued_at":"2026-01-02T00:00:01.500Z"}})");

  // Members may come in another order than they are written in, and an absent image_ids reads as
  // none.
  auto read = utils::json::from_json<DraftFollowUpData>(R"({"executor_profile_id":{"executor":"AMP"},"message":"m"})");
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_FALSE(read->image_ids);
  // The profile has no default: a draft without executor_profile_id is refused.
  EXPECT_FALSE(utils::json::from_json<DraftFollowUpData>(R"({"message":"m"})"));
}

}  // namespace
}  // namespace zq::services::queued_message

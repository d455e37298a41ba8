/*
 * Each service method is one map call keyed by session id: queueing stores a copy and returns the
 * message with its timestamp, reading leaves the entry, taking removes it.
 */
#include "services/attempts/queued_message/queued_message_service.h"

namespace zq::services::queued_message {

QueueStatus QueueStatus::from(std::optional<QueuedMessage> queued) {
  if (!queued) return queue_status::Empty{};
  return queue_status::Queued{std::move(*queued)};
}

QueuedMessage QueuedMessageService::queue_message(const utils::Uuid& session_id, db::models::DraftFollowUpData data) {
  QueuedMessage message{session_id, std::move(data), utils::now_utc()};
  messages_.insert(session_id, message);
  return message;
}

std::optional<QueuedMessage> QueuedMessageService::get_queued(const utils::Uuid& session_id) const {
  return messages_.get(session_id);
}

// Reading and removing are one map step, so of two concurrent callers only one gets the message.
std::optional<QueuedMessage> QueuedMessageService::take_queued(const utils::Uuid& session_id) {
  return messages_.remove(session_id);
}

bool QueuedMessageService::has_queued(const utils::Uuid& session_id) const { return messages_.contains(session_id); }

}  // namespace zq::services::queued_message

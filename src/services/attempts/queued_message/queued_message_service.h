// QueuedMessageService: at most one follow-up message per session, queued
// while the session's agent still works and taken when its run ends. In
// memory only: a restart empties it. Shared by std::shared_ptr; thread-safe
// (a sharded map whose locks are held for one single-key step; copies out).
#pragma once

#include <boost/describe.hpp>

#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "db/models/draft_follow_up.h"
#include "utils/async/sharded_map.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::services::queued_message {

struct QueuedMessage {
  utils::Uuid session_id;
  db::models::DraftFollowUpData data;
  utils::Timestamp queued_at;

  bool operator==(const QueuedMessage&) const = default;
};
BOOST_DESCRIBE_STRUCT(QueuedMessage, (), (session_id, data, queued_at))

namespace queue_status {
struct Empty {
  bool operator==(const Empty&) const = default;
};
struct Queued {
  QueuedMessage message;
  bool operator==(const Queued&) const = default;
};
BOOST_DESCRIBE_STRUCT(Empty, (), ())
BOOST_DESCRIBE_STRUCT(Queued, (), (message))

enum class Tag { empty, queued };
BOOST_DESCRIBE_ENUM(Tag, empty, queued)
}  // namespace queue_status

// A session's queue: {"status": "empty"} or {"status": "queued", "message": ...}.
struct QueueStatus : std::variant<queue_status::Empty, queue_status::Queued> {
  using variant::variant;
  using json_tag_type = queue_status::Tag;
  static constexpr std::string_view json_tag_key = "status";

  static QueueStatus from(std::optional<QueuedMessage> queued);
};

class QueuedMessageService {
 public:
  static std::shared_ptr<QueuedMessageService> create() { return std::make_shared<QueuedMessageService>(); }

  // Queues `data` for the session, replacing (and discarding) what was queued.
  QueuedMessage queue_message(const utils::Uuid& session_id, db::models::DraftFollowUpData data);
  std::optional<QueuedMessage> get_queued(const utils::Uuid& session_id) const;
  std::optional<QueuedMessage> take_queued(const utils::Uuid& session_id);
  bool has_queued(const utils::Uuid& session_id) const;

 private:
  utils::ShardedMap<utils::Uuid, QueuedMessage> messages_;
};

}  // namespace zq::services::queued_message

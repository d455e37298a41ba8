#include "services/live/events/types.h"

#include <nlohmann/json.hpp>

namespace zq::services::events {

namespace {
// SQLite's action codes, as its update and pre-update hooks report them.
constexpr int kSqliteInsert = 18;
constexpr int kSqliteUpdate = 23;
constexpr int kSqliteDelete = 9;
}  // namespace

ChangeKind change_kind_from_sqlite(int op) {
  switch (op) {
    case kSqliteInsert: return ChangeKind::insert;
    case kSqliteUpdate: return ChangeKind::update;
    case kSqliteDelete: return ChangeKind::delete_;
    default: return ChangeKind::unknown;
  }
}

std::string_view db_op_text(ChangeKind kind) {
  static constexpr std::array<std::string_view, 4> kTexts = {"insert", "update", "delete", "unknown"};
  return kTexts[static_cast<std::size_t>(kind)];
}

EventPatch make_event_patch(std::uint64_t n, ChangeKind kind, RecordTypes record) {
  return EventPatch{"add", "/entries/" + std::to_string(n), EventPatchInner{std::string(db_op_text(kind)), std::move(record)}};
}

std::expected<EventPatch, utils::json::ReadError> read_event_patch(const nlohmann::ordered_json& operation) {
  return utils::json::from_ordered_json<EventPatch>(operation);
}

}  // namespace zq::services::events

// Scratch records: the web UI's unsent drafts and pieces of its own state,
// one typed JSON payload per (identifier, kind) in the table `scratch`, with
// the request bodies, the error and the queries. The server checks that a
// payload reads as its kind's record and stores it as written back, never as
// sent. Records are plain values; the queries hold no state (one statement
// each on the executor given).
#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "db/models/draft_follow_up.h"
#include "db/models/scratch_payloads.h"
#include "utils/json/record.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

// Spelled exactly so in the column, the routes and the payload's "type".
enum class ScratchType {
  DRAFT_TASK,
  DRAFT_FOLLOW_UP,
  DRAFT_WORKSPACE,
  DRAFT_ISSUE,
  PREVIEW_SETTINGS,
  WORKSPACE_NOTES,
  UI_PREFERENCES
};
BOOST_DESCRIBE_ENUM(ScratchType, DRAFT_TASK, DRAFT_FOLLOW_UP, DRAFT_WORKSPACE, DRAFT_ISSUE, PREVIEW_SETTINGS,
                    WORKSPACE_NOTES, UI_PREFERENCES)

std::string_view to_string(ScratchType type);
// Only the exact spelling; lower case is no kind.
std::optional<ScratchType> scratch_type_from_text(std::string_view text);

struct ScratchError {
  // The JSON reader's text.
  struct Json {
    std::string text;
  };
  struct TypeMismatch {
    std::string expected;
    std::string actual;
  };
  using Value = std::variant<Json, DbError, TypeMismatch>;

  template <class V>
    requires std::constructible_from<Value, V>
  ScratchError(V v) : value(std::move(v)) {}

  Value value;
  // "Scratch type mismatch: expected 'A' but got 'B'", or the carried error's text.
  std::string to_string() const;
};

// {"type": KIND, "data": the kind's record}; the two keys in either order.
struct ScratchPayload
    : std::variant<std::string, DraftFollowUpData, DraftWorkspaceData, DraftIssueData, PreviewSettingsData,
                   WorkspaceNotesData, UiPreferencesData> {
  using variant::variant;
  using json_tag_type = ScratchType;
  static constexpr std::string_view json_tag_key = "type";
  static constexpr std::string_view json_content_key = "data";
  static constexpr std::string_view json_union_name = "ScratchPayload";

  ScratchType scratch_type() const { return static_cast<ScratchType>(index()); }
  // The TypeMismatch error (expected first) when the payload is of another kind.
  std::expected<void, ScratchError> validate_type(ScratchType expected) const;
};

struct CreateScratch {
  ScratchPayload payload;
};
BOOST_DESCRIBE_STRUCT(CreateScratch, (), (payload))

struct UpdateScratch {
  ScratchPayload payload;
};
BOOST_DESCRIBE_STRUCT(UpdateScratch, (), (payload))

// A row as the queries select it, before it is checked.
struct ScratchRow {
  utils::Uuid id;
  std::string scratch_type;
  std::string payload;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;
};
BOOST_DESCRIBE_STRUCT(ScratchRow, (), (id, scratch_type, payload, created_at, updated_at))

struct Scratch {
  utils::Uuid id;
  ScratchPayload payload;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;

  // The payload read (Json error), the stored kind read exactly and matched
  // against the payload's (TypeMismatch, the stored text first).
  static std::expected<Scratch, ScratchError> try_from(const ScratchRow& row);

  // Newest first; rows that do not convert are left out.
  static std::expected<std::vector<Scratch>, ScratchError> find_all(Executor ex);
  static std::expected<std::optional<Scratch>, ScratchError> find_by_id(Executor ex, const utils::Uuid& id,
                                                                        ScratchType type);
  static std::expected<std::optional<Scratch>, ScratchError> find_by_rowid(Executor ex, std::int64_t rowid);
  // Stored under the payload's own kind; an existing key is a Database error.
  static std::expected<Scratch, ScratchError> create(Executor ex, const utils::Uuid& id, const CreateScratch& data);
  // Inserts, or replaces the payload and moves `updated_at`; stored under
  // `type` whatever the payload's kind.
  static std::expected<Scratch, ScratchError> update(Executor ex, const utils::Uuid& id, ScratchType type,
                                                     const UpdateScratch& data);
  // Rows removed (0 or 1).
  static std::expected<std::int64_t, DbError> delete_(Executor ex, const utils::Uuid& id, ScratchType type);

  bool operator==(const Scratch&) const = default;
};
BOOST_DESCRIBE_STRUCT(Scratch, (), (id, payload, created_at, updated_at))

}  // namespace zq::db::models

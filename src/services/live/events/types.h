// The records of the change feed's event patches: an "add" at "/entries/<n>"
// whose value names the row change ("insert", "update", "delete",
// "unknown") and carries the changed record, or what a vanished row left
// behind. Written by the row-change hooks, read back by the filtered streams
// to recognise such patches. Plain values; the reader is pure.
#pragma once

#include "db/models/execution_process.h"
#include "db/models/project.h"
#include "db/models/scratch.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "utils/json/record.h"

#include <boost/describe.hpp>
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zq::services::events {

// The row change SQLite reports to the hooks.
enum class ChangeKind { insert, update, delete_, unknown };

ChangeKind change_kind_from_sqlite(int op);
// "insert", "update", "delete" or "unknown".
std::string_view db_op_text(ChangeKind kind);

struct DeletedTask {
  std::int64_t rowid = 0;
  std::optional<utils::Uuid> project_id;
  std::optional<utils::Uuid> task_id;
  static constexpr std::string_view json_struct_name = "variant RecordTypes::DeletedTask";
};
BOOST_DESCRIBE_STRUCT(DeletedTask, (), (rowid, project_id, task_id))

struct DeletedWorkspace {
  std::int64_t rowid = 0;
  std::optional<utils::Uuid> task_id;
  static constexpr std::string_view json_struct_name = "variant RecordTypes::DeletedWorkspace";
};
BOOST_DESCRIBE_STRUCT(DeletedWorkspace, (), (rowid, task_id))

struct DeletedExecutionProcess {
  std::int64_t rowid = 0;
  std::optional<utils::Uuid> session_id;
  std::optional<utils::Uuid> process_id;
  static constexpr std::string_view json_struct_name = "variant RecordTypes::DeletedExecutionProcess";
};
BOOST_DESCRIBE_STRUCT(DeletedExecutionProcess, (), (rowid, session_id, process_id))

struct DeletedScratch {
  std::int64_t rowid = 0;
  std::optional<utils::Uuid> scratch_id;
  std::optional<std::string> scratch_type;
  static constexpr std::string_view json_struct_name = "variant RecordTypes::DeletedScratch";
};
BOOST_DESCRIBE_STRUCT(DeletedScratch, (), (rowid, scratch_id, scratch_type))

struct DeletedProject {
  std::int64_t rowid = 0;
  std::optional<utils::Uuid> project_id;
  static constexpr std::string_view json_struct_name = "variant RecordTypes::DeletedProject";
};
BOOST_DESCRIBE_STRUCT(DeletedProject, (), (rowid, project_id))

enum class RecordTag {
  TASK,
  WORKSPACE,
  EXECUTION_PROCESS,
  SCRATCH,
  PROJECT,
  DELETED_TASK,
  DELETED_WORKSPACE,
  DELETED_EXECUTION_PROCESS,
  DELETED_SCRATCH,
  DELETED_PROJECT
};
BOOST_DESCRIBE_ENUM(RecordTag, TASK, WORKSPACE, EXECUTION_PROCESS, SCRATCH, PROJECT, DELETED_TASK, DELETED_WORKSPACE,
                    DELETED_EXECUTION_PROCESS, DELETED_SCRATCH, DELETED_PROJECT)

// {"type": TAG, "data": payload}.
struct RecordTypes
    : std::variant<db::models::Task, db::models::Workspace, db::models::ExecutionProcess, db::models::Scratch, db::models::Project,
                   DeletedTask, DeletedWorkspace, DeletedExecutionProcess, DeletedScratch, DeletedProject> {
  using variant::variant;
  using json_tag_type = RecordTag;
  static constexpr std::string_view json_tag_key = "type";
  static constexpr std::string_view json_content_key = "data";
  static constexpr std::string_view json_union_name = "RecordTypes";
  RecordTag tag() const { return static_cast<RecordTag>(index()); }
};

struct EventPatchInner {
  std::string db_op;
  RecordTypes record;
  static constexpr std::string_view json_struct_name = "EventPatchInner";
};
BOOST_DESCRIBE_STRUCT(EventPatchInner, (), (db_op, record))

struct EventPatch {
  std::string op;
  std::string path;
  EventPatchInner value;
  static constexpr std::string_view json_struct_name = "EventPatch";
};
BOOST_DESCRIBE_STRUCT(EventPatch, (), (op, path, value))

// The "add" of entry `n` carrying `record`, as one JSON Patch operation.
EventPatch make_event_patch(std::uint64_t n, ChangeKind kind, RecordTypes record);

// One patch operation read back as an event patch; fails for anything else
// (typed record patches among them).
std::expected<EventPatch, utils::json::ReadError> read_event_patch(const nlohmann::ordered_json& operation);

}  // namespace zq::services::events

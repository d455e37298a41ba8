#include "services/live/events/types.h"

#include "services/live/events/patches.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zq::services::events {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kTaskId = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::string event_text(std::string_view record) {
  return R"({"op":"add","path":"/entries/1","value":{"db_op":"insert","record":)" + std::string(record) + "}}";
}

struct ReaderCase {
  std::string name;
  std::string text;
  std::string error;  // empty: reads
};

TEST(EventPatchReader, ReadsWhatTheFeedWritesAndRefusesEverythingElse) {
  const std::string task = R"({"rowid":7,"project_id":null,"task_id":")" + std::string(kTaskId) + R"("})";
  const std::vector<ReaderCase> cases = {
      {"type first", event_text(R"({"type":"DELETED_TASK","data":)" + task + "}"), ""},
      {"data first", event_text(R"({"data":)" + task + R"(,"type":"DELETED_TASK"})"), ""},
      {"extra members everywhere",
       R"({"x":1,"op":"add","path":"/entries/1","value":{"y":[],"db_op":"insert","record":{"z":0,"type":"DELETED_TASK","data":{"rowid":7,"task_id":")" +
           std::string(kTaskId) + R"(","w":true},"after":null}}})",
       ""},
      {"only type", event_text(R"({"type":"TASK"})"), "missing field `data`"},
      {"only data", event_text(R"({"data":{}})"), "missing field `type`"},
      {"empty record", event_text("{}"), "missing field `type`"},
      {"tag in another case", event_text(R"({"type":"task","data":{}})"), "DELETED_PROJECT"},
      {"record not an object", event_text("[]"), "adjacently tagged enum RecordTypes"},
      {"patch not an object", "[]", "struct EventPatch"},
      {"inner not an object", R"({"op":"add","path":"/entries/1","value":3})", "struct EventPatchInner"},
      {"typed remove", R"({"op":"remove","path":"/tasks/x"})", "missing field `value`"},
      {"typed add", R"({"op":"add","path":"/tasks/x","value":{"id":"x"}})", "missing field `db_op`"},
      {"duplicate op", R"({"op":"add","op":"add","path":"/p","value":{}})", "duplicate field `op`"},
      {"duplicate type", event_text(R"({"type":"DELETED_PROJECT","type":"DELETED_PROJECT","data":{"rowid":1}})"),
       "duplicate field `type`"},
      {"duplicate data member", event_text(R"({"type":"DELETED_PROJECT","data":{"rowid":1,"rowid":2}})"),
       "duplicate field `rowid`"},
      {"deleted workspace as array", event_text(R"({"type":"DELETED_WORKSPACE","data":[1,null]})"),
       "struct variant RecordTypes::DeletedWorkspace"},
      {"deleted workspace with only rowid", event_text(R"({"type":"DELETED_WORKSPACE","data":{"rowid":1}})"), ""},
      {"deleted workspace without rowid", event_text(R"({"type":"DELETED_WORKSPACE","data":{"task_id":null}})"),
       "missing field `rowid`"},
      {"rowid as string", event_text(R"({"type":"DELETED_PROJECT","data":{"rowid":"1"}})"), "i64"},
      {"rowid with a fraction", event_text(R"({"type":"DELETED_PROJECT","data":{"rowid":1.5}})"), "i64"},
      {"id that is no uuid", event_text(R"({"type":"DELETED_PROJECT","data":{"rowid":1,"project_id":"nope"}})"),
       "project_id"},
  };
  for (const auto& c : cases) {
    auto read = utils::json::from_json<EventPatch>(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << c.name << ": " << read.error().to_string();
    } else {
      ASSERT_FALSE(read) << c.name;
      EXPECT_NE(read.error().to_string().find(c.error), std::string::npos) << c.name << ": " << read.error().to_string();
    }
  }
}

TEST(EventPatchReader, TagOrderDoesNotChangeTheRecord) {
  const std::string data = R"({"rowid":7,"project_id":null,"task_id":")" + std::string(kTaskId) + R"("})";
  auto a = utils::json::from_json<EventPatch>(event_text(R"({"type":"DELETED_TASK","data":)" + data + "}"));
  auto b = utils::json::from_json<EventPatch>(event_text(R"({"data":)" + data + R"(,"type":"DELETED_TASK"})"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(utils::json::to_json(*a), utils::json::to_json(*b));
  const auto& deleted = std::get<DeletedTask>(a->value.record);
  EXPECT_EQ(deleted.rowid, 7);
  EXPECT_FALSE(deleted.project_id);
  EXPECT_EQ(deleted.task_id->to_string(), kTaskId);
}

TEST(EventPatchWriter, DeletedRecordsWriteEveryMemberInOrder) {
  auto patch = make_event_patch(3, ChangeKind::insert, DeletedTask{12, {}, {}});
  EXPECT_EQ(utils::json::to_json(patch),
            R"({"op":"add","path":"/entries/3","value":{"db_op":"insert","record":{"type":"DELETED_TASK",)"
            R"("data":{"rowid":12,"project_id":null,"task_id":null}}}})");
  auto back = read_event_patch(utils::json::to_ordered_json(patch));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_FALSE(std::get<DeletedTask>(back->value.record).task_id);
  EXPECT_EQ(db_op_text(change_kind_from_sqlite(9)), "delete");
  EXPECT_EQ(db_op_text(change_kind_from_sqlite(23)), "update");
  EXPECT_EQ(db_op_text(change_kind_from_sqlite(1)), "unknown");
}

TEST(RecordPatches, ShapesOfTheBuilders) {
  const auto id = *utils::Uuid::parse(kTaskId);
  const auto removal = *task_patch::remove(id).operations;
  ASSERT_EQ(removal.size(), 1u);
  EXPECT_EQ(removal[0].dump(), R"({"op":"remove","path":"/tasks/)" + std::string(kTaskId) + R"("})");

  db::models::TaskWithAttemptStatus task;
  task.id = id;
  auto added = *task_patch::add(task).operations;
  auto replaced = *task_patch::replace(task).operations;
  EXPECT_EQ(added[0]["op"], "add");
  added[0]["op"] = "replace";
  EXPECT_EQ(added, replaced) << "add and replace differ only in the operation";
  EXPECT_TRUE(replaced[0]["value"].contains("has_in_progress_attempt"));

  EXPECT_EQ(task_path(id), "/tasks/" + std::string(kTaskId));
  EXPECT_EQ(project_path(id), "/projects/" + std::string(kTaskId));
  EXPECT_EQ(workspace_path(id), "/workspaces/" + std::string(kTaskId));
  EXPECT_EQ(execution_process_path(id), "/execution_processes/" + std::string(kTaskId));

  EXPECT_EQ(scratch_patch::remove(id, "DRAFT_TASK").operations->dump(),
            R"([{"op":"replace","path":"/scratch","value":{"id":")" + std::string(kTaskId) +
                R"(","payload":{"type":"DRAFT_TASK"},"deleted":true}}])");
}

}  // namespace
}  // namespace zq::services::events

/*
 * Turns database records and ids into change-feed messages, each holding a JSON Patch array with
 * exactly one operation. A public builder makes the path from the record's id, the record goes
 * through its JSON writer, and one_operation wraps the result. Nothing is published here; the
 * caller pushes the returned patch. The scratch builders differ from the rest: they share one
 * fixed path, so the value has to say which scratch is meant.
 */
#include "services/live/events/patches.h"

#include "executors/logs/patch.h"
#include "utils/json/record.h"

#include <nlohmann/json.hpp>

namespace zq::services::events {

namespace {

using nlohmann::ordered_json;

std::string collection_path(std::string_view prefix, const utils::Uuid& id) {
  return std::string(prefix) + executors::logs::escape_json_pointer_segment(id.to_string());
}

// An empty optional leaves the "value" member out, as "remove" needs; an optional holding JSON
// null would still write "value": null.
JsonPatch one_operation(std::string_view op, std::string path, std::optional<ordered_json> value) {
  ordered_json operation = ordered_json::object();
  operation["op"] = op;
  operation["path"] = std::move(path);
  if (value) operation["value"] = std::move(*value);
  // The array is const and held by a shared pointer, so a reader that wants a changed patch has to
  // build a new one, as the workspaces stream does.
  return JsonPatch{std::make_shared<const ordered_json>(ordered_json::array({std::move(operation)}))};
}

template <class R>
JsonPatch record_op(std::string_view op, std::string path, const R& record) {
  return one_operation(op, std::move(path), utils::json::to_ordered_json(record));
}

}  // namespace

std::string task_path(const utils::Uuid& id) { return collection_path("/tasks/", id); }
std::string project_path(const utils::Uuid& id) { return collection_path("/projects/", id); }
std::string workspace_path(const utils::Uuid& id) { return collection_path("/workspaces/", id); }
std::string execution_process_path(const utils::Uuid& id) { return collection_path("/execution_processes/", id); }

namespace task_patch {
JsonPatch add(const db::models::TaskWithAttemptStatus& t) { return record_op("add", task_path(t.id), t); }
JsonPatch replace(const db::models::TaskWithAttemptStatus& t) { return record_op("replace", task_path(t.id), t); }
JsonPatch remove(const utils::Uuid& id) { return one_operation("remove", task_path(id), std::nullopt); }
}  // namespace task_patch

namespace project_patch {
JsonPatch add(const db::models::Project& p) { return record_op("add", project_path(p.id), p); }
JsonPatch replace(const db::models::Project& p) { return record_op("replace", project_path(p.id), p); }
JsonPatch remove(const utils::Uuid& id) { return one_operation("remove", project_path(id), std::nullopt); }
}  // namespace project_patch

namespace workspace_patch {
JsonPatch add(const db::models::WorkspaceWithStatus& w) { return record_op("add", workspace_path(w.id), w); }
JsonPatch replace(const db::models::WorkspaceWithStatus& w) { return record_op("replace", workspace_path(w.id), w); }
JsonPatch remove(const utils::Uuid& id) { return one_operation("remove", workspace_path(id), std::nullopt); }
}  // namespace workspace_patch

namespace execution_process_patch {
JsonPatch add(const db::models::ExecutionProcess& p) { return record_op("add", execution_process_path(p.id), p); }
JsonPatch replace(const db::models::ExecutionProcess& p) {
  return record_op("replace", execution_process_path(p.id), p);
}
JsonPatch remove(const utils::Uuid& id) { return one_operation("remove", execution_process_path(id), std::nullopt); }
}  // namespace execution_process_patch

namespace scratch_patch {
JsonPatch add(const db::models::Scratch& s) { return record_op("add", "/scratch", s); }
JsonPatch replace(const db::models::Scratch& s) { return record_op("replace", "/scratch", s); }
// ScratchStream drops a real "remove" operation and matches on the value's id and payload type, so
// a deletion has to travel as a "replace" carrying both.
JsonPatch remove(const utils::Uuid& id, const std::string& scratch_type) {
  ordered_json tombstone = ordered_json::object();
  tombstone["id"] = id.to_string();
  // The nested braces make an object with one member, {"type": ...}, and not an array.
  tombstone["payload"] = ordered_json{{"type", scratch_type}};
  tombstone["deleted"] = true;
  return one_operation("replace", "/scratch", std::move(tombstone));
}
}  // namespace scratch_patch

}  // namespace zq::services::events

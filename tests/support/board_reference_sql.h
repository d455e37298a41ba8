// The board statement in its first, plain form: the twenty task columns and
// three correlated subqueries per task (the joins in them held to the order
// task, workspaces, sessions, processes). The faster statement of
// `Task::find_*_with_attempt_status` is checked row for row, and timed,
// against it. Append the condition on `t` and the order.
#pragma once

namespace zq::test {

inline constexpr char kReferenceBoardSelect[] =
    "SELECT t.id, t.project_id, t.title, t.description, t.status, t.parent_workspace_id, t.external_item_id,"
    " t.external_source, t.writeback_status, t.planned_date, t.planned_time, t.recurrence_rule, t.assistant_id,"
    " t.schedule_executor_profile, t.schedule_repos_json, t.schedule_status, t.schedule_error,"
    " t.recurrence_source_task_id, t.created_at, t.updated_at,"
    " CASE WHEN EXISTS (SELECT 1 FROM workspaces w CROSS JOIN sessions s ON s.workspace_id = w.id"
    "   CROSS JOIN execution_processes ep ON ep.session_id = s.id WHERE w.task_id = t.id"
    "   AND ep.run_reason IN ('setupscript', 'cleanupscript', 'codingagent') AND ep.status = 'running' LIMIT 1)"
    "   THEN 1 ELSE 0 END,"
    " CASE WHEN (SELECT ep.status FROM workspaces w CROSS JOIN sessions s ON s.workspace_id = w.id"
    "   CROSS JOIN execution_processes ep ON ep.session_id = s.id WHERE w.task_id = t.id"
    "   AND ep.run_reason IN ('setupscript', 'cleanupscript', 'codingagent')"
    "   ORDER BY ep.created_at DESC LIMIT 1) IN ('failed', 'killed') THEN 1 ELSE 0 END,"
    " COALESCE((SELECT s.executor FROM workspaces w JOIN sessions s ON s.workspace_id = w.id"
    "   WHERE w.task_id = t.id ORDER BY s.created_at DESC LIMIT 1), '')"
    " FROM tasks t";

}  // namespace zq::test

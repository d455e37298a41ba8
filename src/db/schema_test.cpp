// The baseline schema as the record modules rely on it: tables, column order,
// indexes, keys and their delete rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "db/db_service.h"
#include "db/migrator.h"
#include "db/query.h"
#include "db/sql_time.h"
#include "tests/support/temp_dir.h"

namespace zq::db {
namespace {

using utils::Uuid;

// Expected shape of one table. Both lists are compared as exact strings with what joined()
// returns, so names are separated by a comma and no space, and an empty indexes string means the
// table has no index made by CREATE INDEX.
struct TableShape {
  const char* table;
  // SQLite's ALTER TABLE ADD COLUMN appends, so a column added that way belongs at the end of this
  // string. The same names in another order fail the test.
  const char* columns;  // in stored order
  // Order is that of SQLite's ORDER BY name, where a name that is a prefix of another comes first:
  // idx_sessions_workspace_id stands before idx_sessions_workspace_id_created_at.
  const char* indexes;  // named indexes, sorted
};

// The order of the rows does not matter, but a table must appear once: the table count is checked
// against the number of rows here, so a missing or a repeated row makes it fail. Tables with _fts
// in their name are left out of that count on both sides, so such a table is checked only if it
// has a row here.
const TableShape kTables[] = {
    {"projects", "id,name,remote_project_id,created_at,updated_at,default_agent_working_dir,hidden,project_type",
     "idx_projects_created_at,idx_projects_remote_project_id"},
    {"repos",
     "id,path,name,display_name,created_at,updated_at,setup_script,cleanup_script,copy_files,parallel_setup_script,"
     "dev_server_script,default_target_branch,default_working_dir,archive_script",
     ""},
    {"project_repos", "id,project_id,repo_id", "idx_project_repos_project_id,idx_project_repos_repo_id"},
    {"tasks",
     "id,project_id,title,description,status,created_at,updated_at,parent_workspace_id,external_item_id,"
     "external_source,writeback_status,planned_date,assistant_id,planned_time,recurrence_rule,"
     "schedule_executor_profile,schedule_repos_json,schedule_status,schedule_error,recurrence_source_task_id",
     "idx_tasks_assistant_id,idx_tasks_external_item,idx_tasks_external_lookup,idx_tasks_parent_workspace_id,"
     "idx_tasks_project_created_at,idx_tasks_recurrence_source_unique,idx_tasks_writeback_failed"},
    {"task_dependencies", "id,from_task_id,to_task_id,dependency_type,plan_id,created_at",
     "idx_task_deps_from,idx_task_deps_plan,idx_task_deps_to"},
    {"tags", "id,tag_name,content,created_at,updated_at", ""},
    {"images", "id,file_path,original_name,mime_type,size_bytes,hash,created_at,updated_at", "idx_images_hash"},
    {"task_images", "id,task_id,image_id,created_at", "idx_task_images_image_id,idx_task_images_task_id"},
    {"migration_state",
     "id,entity_type,local_id,remote_id,status,error_message,attempt_count,created_at,updated_at",
     "idx_migration_state_entity_lookup,idx_migration_state_entity_type,idx_migration_state_status"},
    {"encrypted_credentials", "service,key,value,created_at,updated_at", ""},
    {"ai_assistants",
     "id,name,goal,persona,responsibilities_json,capabilities_json,executor_profile_id,llm_model,enabled,created_at,"
     "updated_at",
     ""},
    {"execution_plans",
     "id,project_id,title,description,phase,project_type,run_mode,constitution_json,source_prompt,trigger_type,"
     "trigger_ref,mermaid_cache,created_at,updated_at",
     "idx_execution_plans_phase,idx_execution_plans_project"},
    {"workspaces",
     "id,task_id,created_at,updated_at,setup_completed_at,container_ref,branch,agent_working_dir,archived,pinned,name,"
     "setup_failed_at,setup_error",
     "idx_task_attempts_created_at,idx_task_attempts_task_id_created_at,idx_workspaces_container_ref,"
     "idx_workspaces_task_id,idx_workspaces_updated_at"},
    {"workspace_repos", "id,workspace_id,repo_id,target_branch,created_at,updated_at,worktree_status",
     "idx_workspace_repos_lookup,idx_workspace_repos_repo_id,idx_workspace_repos_workspace_id"},
    {"sessions", "id,workspace_id,executor,created_at,updated_at,parent_session_id",
     "idx_sessions_workspace_id,idx_sessions_workspace_id_created_at"},
    {"execution_processes",
     "id,session_id,executor_action,status,exit_code,dropped,started_at,completed_at,created_at,updated_at,run_reason,"
     "error_type",
     "idx_execution_processes_run_reason,idx_execution_processes_session_id,"
     "idx_execution_processes_session_run_reason_created,idx_execution_processes_session_status_run_reason,"
     "idx_execution_processes_status"},
    {"execution_process_groups", "execution_process_id,process_group,start_ticks,boot_id", ""},
    {"execution_process_logs", "execution_id,logs,byte_size,inserted_at",
     "idx_execution_process_logs_execution_id_inserted_at"},
    {"execution_process_replays", "execution_id,log_rows,last_log_rowid,normalize_dir,app_version,entry_count", ""},
    {"execution_process_replay_entries", "execution_id,position,entry", ""},
    {"execution_process_repo_states",
     "id,execution_process_id,repo_id,before_head_commit,after_head_commit,merge_commit,created_at,updated_at",
     "idx_eprs_process_id,idx_eprs_process_repo,idx_eprs_repo_id"},
    {"coding_agent_turns",
     "id,execution_process_id,agent_session_id,prompt,summary,created_at,updated_at,seen,agent_message_id",
     "idx_coding_agent_turns_agent_session_id,idx_coding_agent_turns_execution_process_id,"
     "idx_coding_agent_turns_unseen"},
    {"merges",
     "id,workspace_id,merge_type,merge_commit,pr_number,pr_url,pr_status,pr_merged_at,pr_merge_commit_sha,created_at,"
     "target_branch_name,repo_id",
     "idx_merges_open_pr,idx_merges_repo_id,idx_merges_type_status,idx_merges_workspace_id"},
    {"scratch", "id,scratch_type,payload,created_at,updated_at", "idx_scratch_created_at"},
    {"task_attempt_status", "task_id,has_in_progress_attempt,last_attempt_failed,executor", ""},
    {"ai_interaction_logs",
     "id,session_id,execution_process_id,task_id,project_id,assistant_id,event_category,event_type,event_subtype,"
     "direction,status,duration_ms,input_data,output_data,metadata,error_message,trace_id,parent_event_id,created_at",
     "idx_ai_logs_category,idx_ai_logs_created,idx_ai_logs_session,idx_ai_logs_task,idx_ai_logs_trace"},
    {"ai_assistant_executions",
     "id,assistant_id,cron_job_id,trigger_type,status,prompt_used,result_json,tokens_used,tools_called,error_message,"
     "started_at,finished_at,created_at,updated_at",
     "idx_executions_assistant,idx_executions_status"},
    {"ai_assistant_execution_groups", "execution_id,process_group,start_ticks,boot_id", ""},
    {"ai_assistant_memories",
     "id,assistant_id,memory_type,key,value,confidence,source,entities,evidence_refs,access_count,last_accessed_at,"
     "embedding,created_at,updated_at",
     "idx_memories_assistant"},
    {"ai_assistant_memories_fts", "key,value", ""},
    {"ai_approval_queue",
     "id,assistant_id,execution_id,action_type,action_summary,action_detail,editable_content,edited_content,status,"
     "expires_at,responded_at,created_at,updated_at",
     "idx_approvals_assistant,idx_approvals_status"},
    {"cron_jobs",
     "id,name,description,schedule_kind,schedule_value,handler_kind,payload_json,enabled,last_run_at,next_run_at,"
     "run_count,max_retries,created_at,updated_at",
     "idx_cron_jobs_handler,idx_cron_jobs_next_run"},
    {"cron_run_logs", "id,job_id,started_at,finished_at,status,result_json,error_message,created_at",
     "idx_cron_run_logs_job"},
    {"plan_nodes",
     "id,plan_id,parent_id,title,description,node_type,status,created_in_phase,priority,estimated_minutes,"
     "assigned_assistant_id,assigned_skill_id,task_id,sort_order,needs_clarification,clarification_note,created_at,"
     "updated_at",
     "idx_plan_nodes_parent,idx_plan_nodes_plan,idx_plan_nodes_task"},
    {"plan_edges", "id,plan_id,from_node_id,to_node_id,dependency_type,created_at",
     "idx_plan_edges_from,idx_plan_edges_plan,idx_plan_edges_to"},
    {"token_usage_records",
     "id,execution_process_id,session_id,task_id,assistant_id,project_id,executor_type,executor_profile,model_name,"
     "input_tokens,output_tokens,thinking_tokens,cache_read_tokens,cache_write_tokens,total_tokens,context_window,"
     "estimated_cost_usd,scenario,action_type,created_at",
     "idx_token_usage_created,idx_token_usage_executor,idx_token_usage_project,idx_token_usage_session,"
     "idx_token_usage_task"},
    {"model_pricing",
     "id,provider_id,model_name,input_cost_per_1m,output_cost_per_1m,thinking_cost_per_1m,cache_read_cost_per_1m,"
     "cache_write_cost_per_1m,context_window,updated_at",
     ""},
    {"token_budget_policies",
     "id,name,scope,max_input_tokens,max_output_tokens,max_thinking_tokens,max_total_tokens,max_cost_per_task_usd,"
     "context_compaction_threshold,auto_compact_enabled,enabled,priority,created_at,updated_at",
     "idx_token_budget_policies_enabled,idx_token_budget_policies_scope"},
    {"strategy_snapshots",
     "id,snapshot_type,old_policy_json,new_policy_json,rationale,impact_summary,analysis_period_start,"
     "analysis_period_end,sample_size,created_at",
     "idx_strategy_snapshots_created_at,idx_strategy_snapshots_type"},
    {"signal_monitors",
     "id,project_id,monitor_type,name,config_json,cron_job_id,auto_plan,auto_execute,classification_rules_json,"
     "enabled,last_scan_at,created_at,updated_at",
     "idx_signal_monitors_cron,idx_signal_monitors_enabled,idx_signal_monitors_project"},
    {"signal_events",
     "id,monitor_id,event_type,source_ref,title,body,metadata_json,severity,status,plan_id,created_at,updated_at",
     "idx_signal_events_monitor,idx_signal_events_plan,idx_signal_events_status"},
    {"skill_configs", "skill_id,config_json,enabled,created_at,updated_at,skill_type,agent_profiles", ""},
    {"skill_storage", "skill_id,key,value", ""},
    {"skill_accounts",
     "account_id,skill_id,display_name,tags,memo,metadata,has_token,is_default,enabled,sort_order,created_at,"
     "updated_at",
     "idx_skill_accounts_skill"},
    {"skill_personalizations",
     "skill_id,user_id,theme_override,field_config,layout_config,component_overrides,custom_css,js_hooks,"
     "slot_content,created_at,updated_at",
     ""},
    {"skill_metadata",
     "skill_id,name,description,version,has_ui,ui_entry,icon_path,icon_label,has_python,capabilities,brand_slug", ""},
    {"kg_file_summaries",
     "file_path,workspace_dir,summary,keywords,role,code_skeleton_hash,llm_model,generated_at,repo_id",
     "idx_kg_file_summaries_repo,idx_kg_file_summaries_workspace"},
    {"kg_module_summaries",
     "module_id,workspace_dir,summary,keywords,core_files,api_summary,dependency_summary,generated_at,repo_id",
     "idx_kg_module_summaries_repo"},
    {"kg_keywords", "id,workspace_dir,keyword,target_type,target_id,relevance,repo_id",
     "idx_kg_keywords_lookup,idx_kg_keywords_repo,idx_kg_keywords_target"},
    {"kg_node_embeddings", "node_id,workspace_dir,repo_id,node_type,text_for_embedding,embedding,model,dims,created_at",
     "idx_kg_node_embeddings_repo,idx_kg_node_embeddings_type"},
    {"memory_meta", "key,value", ""},
    {"memory_files", "path,source,hash,mtime,size", ""},
    {"memory_chunks",
     "id,path,source,start_line,end_line,hash,model,text,embedding,updated_at,chunk_type,language,symbol_name,"
     "symbol_type,summary,summary_model",
     "idx_memory_chunks_language,idx_memory_chunks_path,idx_memory_chunks_source,idx_memory_chunks_type"},
    {"memory_embedding_cache", "provider,model,provider_key,hash,embedding,dims,updated_at",
     "idx_memory_embedding_cache_updated"},
    {"memory_entries",
     "id,text,embedding,importance,category,created_at,scope,project_id,assistant_id,title,source,memory_type,"
     "confidence,metadata,access_count,last_accessed_at,updated_at,expired,version",
     "idx_me_assistant,idx_me_importance,idx_me_project,idx_me_scope"},
    {"yunxiao_monitor_configs",
     "id,project_id,integration_type,organization_id,access_token,space_id,sprint_id,scan_enabled,"
     "scan_interval_secs,target_status,default_executor,writeback_enabled,created_at,updated_at",
     "idx_yunxiao_monitor_configs_project_id,idx_yunxiao_monitor_configs_scan_enabled"},
    {"provider_quota_configs",
     "id,provider_id,plan_tier,daily_token_limit,monthly_token_limit,monthly_cost_limit_usd,rolling_window_hours,"
     "rolling_window_limit,priority,fallback_provider_id,reset_schedule,enabled,created_at,updated_at,billing_type",
     ""},
    {"routing_decisions",
     "id,execution_process_id,task_id,session_id,complexity_level,complexity_score,complexity_signals,"
     "selected_provider_id,selected_model,original_executor,routed_executor,fallback_used,fallback_reason,"
     "provider_utilization,estimated_cost_usd,created_at",
     "idx_routing_decisions_complexity,idx_routing_decisions_created,idx_routing_decisions_provider,"
     "idx_routing_decisions_task"},
    {"mcp_servers",
     "server_id,name,description,repository_url,icon_url,category,tags,author,install_command,config_schema,"
     "requires_credential,star_count,download_count,cached_at",
     ""},
    // The full-text index and the four tables FTS5 keeps it in.
    {"mcp_servers_fts", "server_id,name,description,author,category,tags", ""},
    {"mcp_servers_fts_data", "id,block", ""},
    {"mcp_servers_fts_idx", "segid,term,pgno", ""},
    {"mcp_servers_fts_docsize", "id,sz", ""},
    {"mcp_servers_fts_config", "k,v", ""},
    {"mcp_installed_servers",
     "server_id,display_name,installed_at,config_json,has_credential,enabled,total_calls,success_calls,"
     "avg_latency_ms,last_error,last_used_at,quality_score",
     ""},
    {"mcp_settings", "key,value", ""},
    {"marketplace_catalog",
     "package_id,name,description,version,author,category,tags,download_url,repository_url,icon_url,star_count,"
     "download_count,screenshots,cached_at,demo_video_url,media_urls,open_source,i18n",
     ""},
    {"marketplace_catalog_fts", "package_id,name,description,author,category,tags", ""},
    {"marketplace_catalog_fts_data", "id,block", ""},
    {"marketplace_catalog_fts_idx", "segid,term,pgno", ""},
    {"marketplace_catalog_fts_docsize", "id,sz", ""},
    {"marketplace_catalog_fts_config", "k,v", ""},
    {"marketplace_installed", "package_id,installed_version,installed_at,xpkg_path,source_url,auto_update", ""},
    {"marketplace_settings", "key,value", ""},
    {"skill_publications",
     "id,skill_id,package_id,status,demo_video_url,media_urls,description,category,tags,xpkg_path,submitted_at,"
     "published_at,created_at,updated_at,open_source,repo_url,download_url,issue_url,issue_number,reject_reason,"
     "git_platform",
     ""},
    {"hot_zones",
     "id,project_id,file_path,access_count,modify_count,heat_score,scan_source,indexed_at,last_accessed_at,created_at",
     "idx_hot_zones_heat,idx_hot_zones_project"},
    {"scan_sessions",
     "id,project_id,workspace_dir,status,total_files,processed_files,total_chunks,embeddings_generated,errors,"
     "last_processed_path,config_json,started_at,completed_at,created_at,summaries_generated,total_modules,"
     "processed_modules",
     "idx_scan_sessions_project,idx_scan_sessions_status"},
    {"workspace_plugin_consents", "workspace_dir,allowed,updated_at", ""},
};

// Gives each test a freshly migrated database. GoogleTest builds a new fixture object per test, so
// rows inserted by one test are not seen by another, and a test may delete from whole tables or
// expect exact counts.
class SchemaTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp makes GoogleTest skip the test body, which is why the tests use
  // *pool_ without checking it. The migrations must run before any test touches a table, because
  // the opened pool alone has no schema.
  void SetUp() override {
    auto pool = Pool::open(DBService::base_connect_options(dir_.path()));
    ASSERT_TRUE(pool);
    pool_ = std::move(*pool);
    auto ran = run_migrations(*pool_);
    ASSERT_TRUE(ran) << ran.error().message();
  }

  // Returns the names selected by sql as one comma-separated string. The query must yield a column
  // called name and take one parameter, bound to table; its own ORDER BY sets the order in which
  // group_concat joins the names. For tags the column query gives
  // "id,tag_name,content,created_at,updated_at".
  std::string joined(const std::string& sql, const char* table) {
    // group_concat over no rows is NULL, and reading NULL as std::string is a decode error, so
    // coalesce turns it into ''. A table without named indexes thus compares equal to "", and a
    // table that does not exist yields "" for its columns and shows up as a mismatch.
    return *fetch_one<std::string>(*pool_, "SELECT coalesce(group_concat(name, ','), '') FROM (" + sql + ")", table);
  }

  // Runs a query that must return one row with an integer first, as SELECT count(*) does even when
  // nothing matches. The arguments are bound to the question marks in order.
  template <class... Args>
  std::int64_t count(const std::string& sql, const Args&... args) {
    return *fetch_one<std::int64_t>(*pool_, sql, args...);
  }

  // Declared before pool_ so that it is destroyed after it: members go in reverse order, and the
  // pool's database lives in this directory.
  test::TempDir dir_;
  // Optional because the pool exists only once SetUp has opened it, after the fixture has been
  // constructed.
  std::optional<Pool> pool_;
};

// Works in two directions. The loop takes each listed table and compares it with the database; the
// count afterwards catches a table in the database that the list does not know, which the loop
// could never notice.
TEST_F(SchemaTest, EveryTableHasItsColumnsInOrderAndItsIndexes) {
  for (const auto& t : kTables) {
    // cid is the column's position in the table, so sorting by it gives the stored order.
    // table_info leaves out the hidden columns of virtual tables, so an FTS5 table shows just its
    // declared ones, such as key,value for ai_assistant_memories_fts.
    EXPECT_EQ(joined("SELECT name FROM pragma_table_info(?) ORDER BY cid", t.table), t.columns) << t.table;
    // Origin 'c' keeps indexes made by CREATE INDEX and drops the automatic ones SQLite builds for
    // UNIQUE and PRIMARY KEY constraints. A table listed with "" may therefore still have such
    // automatic indexes.
    EXPECT_EQ(joined("SELECT name FROM pragma_index_list(?) WHERE origin = 'c' ORDER BY name", t.table), t.indexes)
        << t.table;
  }
  // A full-text index is a virtual table and its shadow tables: none is a table of ours.
  const auto tables = count(
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
      " AND name NOT LIKE '%\\_fts' ESCAPE '\\' AND name NOT LIKE '%\\_fts\\_%' ESCAPE '\\'");
  // Has to leave out the same tables as the two LIKE patterns above, or the totals drift apart:
  // mcp_servers_fts matches the first pattern, mcp_servers_fts_data the second, and both contain
  // "_fts". The backslash escapes are needed because a bare underscore in LIKE matches any
  // character.
  const auto ours =
      std::ranges::count_if(kTables, [](const TableShape& t) { return !std::string_view(t.table).contains("_fts"); });
  // A migration that adds a table without a row in kTables makes the left side one larger than the
  // right. Add the row rather than changing the 1, which stands for a single bookkeeping table.
  EXPECT_EQ(tables, static_cast<std::int64_t>(ours) + 1);  // + schema_migrations
}

// Checks the time defaults twice: first as text in the schema, over all tables, then by letting
// one default run and looking at the value it stores.
TEST_F(SchemaTest, DefaultTimesUseTheMillisecondClock) {
  // Joins each table with its own columns and counts defaults that mention 'now' but are not
  // spelled exactly like ZQ_SQL_NOW_MS. dflt_value is the SQL text of the default, so even an
  // extra space inside the expression counts as odd. Columns without a default have NULL there,
  // which LIKE does not match.
  const auto odd = count(
      "SELECT count(*) FROM sqlite_master m, pragma_table_info(m.name) c"
      " WHERE m.type = 'table' AND c.dflt_value LIKE '%''now''%' AND c.dflt_value != ?",
      ZQ_SQL_NOW_MS);
  EXPECT_EQ(odd, 0);
  // Leaves out created_at on purpose, so that the column default fills it.
  ASSERT_TRUE(execute(*pool_, "INSERT INTO tags (id, tag_name, content) VALUES (?, 'a', 'b')", Uuid::new_v4()));
  // GLOB must match the whole value, so "2026-02-21 10:00:00.123" passes while "2026-02-21
  // 10:00:00" or a form with a T does not. Expecting exactly 1 also relies on the migrations
  // putting no rows of their own into tags.
  EXPECT_EQ(count("SELECT count(*) FROM tags WHERE created_at GLOB "
                  "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]'"),
            1);
}

// Each statement in the table breaks a rule and must fail with the expected kind of error, not
// just fail. The project inserted first is a valid row that the uniqueness check at the end builds
// on.
TEST_F(SchemaTest, ConstraintsRejectWhatThePartsForbid) {
  const auto project = Uuid::new_v4();
  ASSERT_TRUE(execute(*pool_, "INSERT INTO projects (id, name) VALUES (?, 'p')", project));
  // Pairs a statement with the DbError predicate that must hold for its error. When adding a case,
  // keep the other values valid, as the tags pair does: one has a space in the name, the other an
  // empty content. The merges row also names a workspace that does not exist, but SQLite raises a
  // CHECK failure while inserting and settles foreign keys only at the end of the statement, so
  // the CHECK is what gets reported.
  struct Case {
    const char* sql;
    bool (DbError::*kind)() const;
  } cases[] = {
      {"INSERT INTO projects (id, name, project_type) VALUES (randomblob(16), 'q', 'other')", &DbError::is_check_violation},
      {"INSERT INTO tags (id, tag_name, content) VALUES (randomblob(16), 'code review', 'x')", &DbError::is_check_violation},
      {"INSERT INTO tags (id, tag_name, content) VALUES (randomblob(16), 'code_review', '')", &DbError::is_check_violation},
      {"INSERT INTO tasks (id, project_id, title, status) VALUES (randomblob(16), randomblob(16), 't', 'todo')",
       &DbError::is_foreign_key_violation},
      {"INSERT INTO task_dependencies (from_task_id, to_task_id, plan_id) VALUES ('a', 'b', 'nope')",
       &DbError::is_foreign_key_violation},
      {"INSERT INTO task_dependencies (from_task_id, to_task_id, dependency_type) VALUES ('a', 'b', 'kind')",
       &DbError::is_check_violation},
      {"INSERT INTO merges (id, workspace_id, merge_type, target_branch_name) VALUES (randomblob(16), randomblob(16),"
       " 'direct', 'main')",
       &DbError::is_check_violation},
  };
  // The statements bind nothing, so they make their ids with randomblob(16), the size of a Uuid
  // column.
  for (const auto& c : cases) {
    auto r = execute(*pool_, c.sql);
    // Stops the test if the statement succeeds, since there would be no error() to inspect on the
    // next line.
    ASSERT_FALSE(r) << c.sql;
    // Calls the predicate through the member pointer; the outer parentheses are required because
    // the call binds tighter than .* does.
    EXPECT_TRUE((r.error().*c.kind)()) << c.sql << ": " << r.error().message();
  }
  // One remote project links to at most one local project.
  const auto remote = Uuid::new_v4();
  // Links the first project only now; its remote_project_id was not set by the insert above.
  ASSERT_TRUE(execute(*pool_, "UPDATE projects SET remote_project_id = ? WHERE id = ?", remote, project));
  // Takes a new id and a new name, so the remote id is the one value it shares with the first
  // project and the unique violation can come only from there.
  auto second = execute(*pool_, "INSERT INTO projects (id, name, remote_project_id) VALUES (?, 'r', ?)",
                        Uuid::new_v4(), remote);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is_unique_violation());
}

// Builds a project with a row in each dependent table, then deletes from the edges inwards: a
// blocked delete, two deletes that only clear a reference, and last the project, whose delete must
// empty the tree below it. The order matters, because the earlier checks need the tasks that the
// last delete removes.
TEST_F(SchemaTest, DeletesCascadeDownTheTreeAndClearSoftReferences) {
  const Uuid project = Uuid::new_v4(), repo = Uuid::new_v4(), task = Uuid::new_v4(), image = Uuid::new_v4(),
             workspace = Uuid::new_v4(), session = Uuid::new_v4(), process = Uuid::new_v4();
  // ASSERT_TRUE returns from the lambda only, not from the test, so the message carries the SQL
  // text to show which insert went wrong first when later ones fail in its wake.
  auto run = [&](const char* sql, const auto&... args) {
    auto r = execute(*pool_, sql, args...);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  };
  // Parents come before children from here on, because an insert that names a missing parent is
  // refused at once. The main chain is project, task, workspace, session, process.
  run("INSERT INTO projects (id, name) VALUES (?, 'p')", project);
  run("INSERT INTO repos (id, path, name, display_name) VALUES (?, '/r', 'r', 'r')", repo);
  run("INSERT INTO project_repos (id, project_id, repo_id) VALUES (randomblob(16), ?, ?)", project, repo);
  run("INSERT INTO ai_assistants (id, name) VALUES ('asst', 'a')");
  run("INSERT INTO tasks (id, project_id, title, assistant_id) VALUES (?, ?, 't', 'asst')", task, project);
  run("INSERT INTO images (id, file_path, original_name, size_bytes, hash) VALUES (?, 'f', 'o', 1, 'h')", image);
  run("INSERT INTO task_images (id, task_id, image_id) VALUES (randomblob(16), ?, ?)", task, image);
  run("INSERT INTO workspaces (id, task_id) VALUES (?, ?)", workspace, task);
  run("INSERT INTO workspace_repos (id, workspace_id, repo_id, target_branch) VALUES (randomblob(16), ?, ?, 'main')",
      workspace, repo);
  run("INSERT INTO sessions (id, workspace_id) VALUES (?, ?)", session, workspace);
  run("INSERT INTO execution_processes (id, session_id) VALUES (?, ?)", process, session);
  // The stored text is "Ready" with its quotes, so byte_size is 5 letters plus 2 quotes, 7.
  run("INSERT INTO execution_process_logs (execution_id, logs, byte_size) VALUES (?, '\"Ready\"', 7)", process);
  run("INSERT INTO execution_process_repo_states (id, execution_process_id, repo_id) VALUES (randomblob(16), ?, ?)",
      process, repo);
  run("INSERT INTO coding_agent_turns (id, execution_process_id) VALUES (randomblob(16), ?)", process);
  // Supplies merge_commit and repo_id; a 'direct' row without them is among those the constraints
  // test expects a CHECK to refuse.
  run("INSERT INTO merges (id, workspace_id, merge_type, merge_commit, target_branch_name, repo_id)"
      " VALUES (randomblob(16), ?, 'direct', 'abc', 'main', ?)",
      workspace, repo);
  // The project_id here is the plain text 'p', which is no project's id, and the insert still has
  // to succeed. Deleting the project would therefore not reach this plan, so it is deleted on its
  // own below.
  run("INSERT INTO execution_plans (id, project_id, title) VALUES ('plan', 'p', 'plan')");
  run("INSERT INTO task_dependencies (from_task_id, to_task_id, plan_id) VALUES ('a', 'b', 'plan')");

  // A subtask pins the workspace it was created in until it is detached.
  const Uuid child = Uuid::new_v4();
  // The child belongs to the same project but has no assistant, which matters for the count of 2
  // below.
  ASSERT_TRUE(execute(*pool_, "INSERT INTO tasks (id, project_id, title, parent_workspace_id) VALUES (?, ?, 'c', ?)",
                      child, project, workspace));
  auto blocked = execute(*pool_, "DELETE FROM workspaces WHERE id = ?", workspace);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().is_foreign_key_violation());
  // With the reference cleared, nothing outside the workspace's own subtree holds it when the
  // project is deleted.
  ASSERT_TRUE(execute(*pool_, "UPDATE tasks SET parent_workspace_id = NULL WHERE id = ?", child));

  ASSERT_TRUE(execute(*pool_, "DELETE FROM ai_assistants"));
  // Two tasks: the first, whose 'asst' must have been cleared, and the child, which never had an
  // assistant. If the delete cascaded to tasks instead, only the child would be left and the count
  // would be 1.
  EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE assistant_id IS NULL"), 2);
  ASSERT_TRUE(execute(*pool_, "DELETE FROM execution_plans"));
  // The edge must survive its plan with plan_id set to NULL; a cascading delete would give 0 here.
  EXPECT_EQ(count("SELECT count(*) FROM task_dependencies WHERE plan_id IS NULL"), 1);

  ASSERT_TRUE(execute(*pool_, "DELETE FROM projects WHERE id = ?", project));
  // Each table named here received at least one row above, so a count of 0 proves a delete and not
  // an empty start. A new table under the tree needs both an insert above and its name in this
  // list.
  for (const char* table : {"project_repos", "tasks", "task_images", "workspaces", "workspace_repos", "sessions",
                            "execution_processes", "execution_process_logs", "execution_process_repo_states",
                            "coding_agent_turns", "merges"}) {
    // A table name cannot be bound as a parameter, so it is joined into the SQL text; the names
    // are the literals of this list.
    EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
  // Repositories and images outlive their links; dependency edges name tasks by text.
  EXPECT_EQ(count("SELECT count(*) FROM repos"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM images"), 1);
  // The edge runs from 'a' to 'b', which are not ids of any task, so removing all tasks leaves it
  // alone.
  EXPECT_EQ(count("SELECT count(*) FROM task_dependencies"), 1);
}

// SQLite 3.40 returns NULL for the subsec modifier of datetime(), which would
// break every NOT NULL time column; ZQ_SQL_NOW_MS is the one spelling allowed.
TEST(SqlTextTest, NoMigrationOrSourceUsesTheSubsecModifier) {
  // Looks at the SQL as built into the program. The bare word is searched for, so even a comment
  // inside a migration may not contain it.
  for (const auto& m : embedded_migrations()) {
    EXPECT_EQ(m.sql.find("subsec"), std::string_view::npos) << m.version;
  }
  // Split in two because this file lies under src and is scanned as well; written in one piece,
  // the literal would find itself. The needle includes the single quotes, so comments may use the
  // bare word, but never the quoted one.
  const std::string needle = std::string("'sub") + "sec'";
  // Walks all subdirectories of src below ZQ_SOURCE_DIR, so the source tree must be present where
  // the test runs; a missing directory throws and fails the test.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(ZQ_SOURCE_DIR) / "src")) {
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h" && ext != ".sql") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    // Reads the file whole, so a match is found wherever it stands. An empty file sets the
    // stream's failbit, but str() still returns "" and the check passes.
    text << in.rdbuf();
    EXPECT_EQ(text.str().find(needle), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace zq::db

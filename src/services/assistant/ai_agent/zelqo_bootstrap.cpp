/*
 * Finds or creates the chain of records behind the butler's conversation: project, then its task,
 * then that task's workspace, plus the built-in assistant. The `_now` functions do the synchronous
 * database work; the two public coroutines take the shared lock and run them on the blocking pool.
 * Every lookup is a read followed by an insert when nothing matched, so the lock is what keeps two
 * callers from both finding nothing and both inserting. The first error ends the run and is passed
 * up.
 */
#include "services/assistant/ai_agent/zelqo_bootstrap.h"

#include "db/models/project.h"
#include "db/models/session.h"
#include "db/models/workspace.h"
#include "services/assistant/ai_agent/butler_instruction.h"
#include "utils/async/runtime.h"
#include "utils/text/text.h"

namespace zq::services::ai_agent {

using db::models::AiAssistant;

namespace {

constexpr std::string_view kZelqoProjectName = "Zelqo Butler";
constexpr std::string_view kZelqoTaskTitle = "大管家对话";

// The first built-in assistant in the list's order (newest first), else a new one.
std::expected<AiAssistant, db::DbError> zelqo_agent_now(const db::Pool& pool) {
  auto all = AiAssistant::find_all(pool);
  if (!all) return std::unexpected(all.error());
  // Both names rank the same: if both exist, the list's order decides, not the order of the
  // comparison. Only when neither exists is one made, under kZelqoAgentName.
  for (auto& a : *all)
    if (a.name == kZelqoAgentName || a.name == kChiefAgentName) return std::move(a);
  return AiAssistant::create(
      pool, db::models::CreateAiAssistant{
                .name = std::string(kZelqoAgentName),
                .goal = "Help users create and manage AI assistants through natural conversation",
                .persona = "You are the Chief Agent Manager for Zelqo, an AI assistant orchestration platform. You help "
                           "users design, create, and configure autonomous AI assistants.",
                .executor_profile_id = "CLAUDE_CODE",
                .enabled = true});
}

// A project counts only if it is hidden as well as named so; a visible project of the same name is
// passed over and a second one is made beside it.
std::expected<db::models::Project, db::DbError> zelqo_project_now(const db::Pool& pool) {
  auto all = db::models::Project::find_all(pool);
  if (!all) return std::unexpected(all.error());
  for (auto& p : *all)
    if (p.name == kZelqoProjectName && p.hidden) return std::move(p);
  // The id is chosen here because the update below needs it to reach the row just created.
  const auto id = utils::Uuid::new_v4();
  db::models::CreateProject create;
  create.name = kZelqoProjectName;
  create.project_type = "general";
  auto made = db::models::Project::create(pool, create, id);
  if (!made) return std::unexpected(made.error());
  // The flag is set by a second write and the updated row is returned. The lookup above requires
  // it, so without this write the next call would make yet another project.
  db::models::UpdateProject hide;
  hide.hidden = true;
  return db::models::Project::update(pool, id, hide);
}

// Matches on project and title together, so a task with this title in another project is not
// taken. The instruction is stored only on creation; a task found keeps its description.
std::expected<db::models::Task, db::DbError> zelqo_task_now(const db::Pool& pool, const utils::Uuid& project_id) {
  auto all = db::models::Task::find_all(pool);
  if (!all) return std::unexpected(all.error());
  for (auto& t : *all)
    if (t.project_id == project_id && t.title == kZelqoTaskTitle) return std::move(t);
  db::models::CreateTask create;
  create.project_id = project_id;
  create.title = kZelqoTaskTitle;
  create.description = std::string(butler_instruction());
  return db::models::Task::create(pool, create, utils::Uuid::new_v4());
}

std::expected<db::models::Workspace, std::string> zelqo_workspace_now(const db::Pool& pool,
                                                                      const utils::Uuid& task_id) {
  auto all = db::models::Workspace::fetch_all(pool, task_id);
  if (!all) return std::unexpected(all.error().to_string());
  // Archived workspaces are skipped, so archiving the butler's workspace makes the next call
  // create a new one under the same task.
  for (auto& w : *all)
    if (!w.archived) return std::move(w);
  // The id comes first because the branch name carries its short form: an id starting with 3f2a
  // gives "no-branch-butler-3f2a".
  const auto id = utils::Uuid::new_v4();
  auto made = db::models::Workspace::create(
      pool, db::models::CreateWorkspace{.branch = "no-branch-butler-" + utils::short_uuid(id), .agent_working_dir = {}},
      id, task_id);
  if (!made) return std::unexpected(db::models::WorkspaceError(made.error()).to_string());
  auto pinned = db::models::Workspace::update(pool, id, std::nullopt, true, std::nullopt);
  if (!pinned) return std::unexpected(pinned.error().to_string());
  // This is the row as it was before the pin; the caller reads only its id.
  return std::move(*made);
}

std::expected<ZelqoBootstrapResult, ZelqoBootstrapError> zelqo_bootstrap_now(const db::Pool& pool) {
  auto project = zelqo_project_now(pool);
  if (!project) return std::unexpected(ZelqoBootstrapError{project.error()});
  auto task = zelqo_task_now(pool, project->id);
  if (!task) return std::unexpected(ZelqoBootstrapError{task.error()});
  auto workspace = zelqo_workspace_now(pool, task->id);
  if (!workspace) return std::unexpected(ZelqoBootstrapError{workspace.error()});
  // Sessions are looked up but not made here, so a new workspace reports no session id. The list
  // has the session used last in front.
  auto sessions = db::models::Session::find_by_workspace_id(pool, workspace->id);
  if (!sessions) return std::unexpected(ZelqoBootstrapError{sessions.error()});
  auto assistant = zelqo_agent_now(pool);
  if (!assistant) return std::unexpected(ZelqoBootstrapError{assistant.error()});
  return ZelqoBootstrapResult{
      .project_id = project->id.to_string(),
      .task_id = task->id.to_string(),
      .workspace_id = workspace->id.to_string(),
      .session_id = sessions->empty() ? std::nullopt : std::optional<std::string>(sessions->front().id.to_string()),
      .assistant_id = std::move(assistant->id)};
}

}  // namespace

boost::asio::awaitable<std::expected<AiAssistant, db::DbError>> ZelqoBootstrap::ensure_zelqo_agent(db::DBService db) {
  auto locking = lock_.lock();
  // The guard lives in the coroutine's frame, so the lock stays held across the blocking work
  // until the result is there.
  auto guard = co_await std::move(locking);
  auto finding = utils::run_blocking([&] { return zelqo_agent_now(db.pool()); });
  co_return co_await std::move(finding);
}

boost::asio::awaitable<std::expected<ZelqoBootstrapResult, ZelqoBootstrapError>> ZelqoBootstrap::ensure_zelqo_bootstrap(
    db::DBService db) {
  auto locking = lock_.lock();
  auto guard = co_await std::move(locking);
  // The lambda refers to `db`, a by-value parameter that lives in this frame until the await ends.
  // The assistant is found through zelqo_agent_now, since ensure_zelqo_agent would wait for the
  // lock this call already holds.
  auto finding = utils::run_blocking([&] { return zelqo_bootstrap_now(db.pool()); });
  co_return co_await std::move(finding);
}

}  // namespace zq::services::ai_agent

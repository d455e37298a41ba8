// The small files that tell an agent where it is: the repositories and
// whether it may write them, the language to answer in, and which
// instruction files apply. Each is written only when its content changed.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <map>

#include "executors/prompt/language_preference.h"
#include "local_deployment/local_container_service.h"
#include "utils/fs/fd_io.h"
#include "utils/fs/file_replace.h"

namespace zq::local_deployment {

namespace fs = std::filesystem;
using services::container::ContainerError;
using services::container::ContainerResult;

namespace {

// These constants name the files on disk and also form the `@` import lines, so both uses stay in
// step.
constexpr std::string_view kRepoStatusFile = ".zelqo-repos.md";
constexpr std::string_view kLanguageFile = ".zelqo-language.md";

// Every line gets a newline, the last one too: {"a", "", "b"} gives "a\n\nb\n", and an empty list
// gives an empty string.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

// Whether the file already holds exactly `content`; a file that cannot be read counts as different.
bool holds(const fs::path& file, std::string_view content) {
  auto current = utils::read_file(file);
  return current && *current == content;
}

// Replaced in one step, never written through a link placed at its name; made
// again at every restoration, so not flushed to disk.
std::expected<void, std::system_error> write_info_file(const fs::path& file, std::string_view content) {
  return utils::replace_file(file, content, {.keep_mode = true, .durable = false});
}

// What one table row needs to know: `reference` decides between "No (read-only)" and "Yes",
// `branch` is printed as it is.
struct RepoState {
  bool reference = false;
  std::string branch;
};

RepoState repo_state(const db::models::Repo& repo, const std::map<utils::Uuid, const db::models::WorkspaceRepo*>& rows) {
  const auto row = rows.find(repo.id);
  // A repository without a workspace row is still listed, as active and writable with the branch
  // "unknown".
  if (row == rows.end()) return {false, "unknown"};
  return {db::models::worktree_status_from_text(row->second->worktree_status) == db::models::WorktreeStatus::reference,
          row->second->target_branch};
}

std::string repo_status_content(const utils::Uuid& workspace_id, const std::vector<db::models::Repo>& repos,
                                const std::vector<db::models::WorkspaceRepo>& rows) {
  std::map<utils::Uuid, const db::models::WorkspaceRepo*> by_repo;
  // The map points into `rows`, which outlives it. emplace keeps the first row when a repository
  // id occurs twice.
  for (const auto& row : rows) by_repo.emplace(row.repo_id, &row);
  std::vector<std::string> lines{"# Repository Status", "", "| Repository | Status | Branch | Writable |",
                                 "|------------|--------|--------|----------|"};
  std::vector<const db::models::Repo*> references;
  // The table follows the order of `repos`; the order of `rows` has no effect, and a row whose
  // repository is not in `repos` is ignored.
  for (const auto& repo : repos) {
    const auto state = repo_state(repo, by_repo);
    if (state.reference) references.push_back(&repo);
    lines.push_back(fmt::format("| {} | {} | {} | {} |", repo.display_name, state.reference ? "reference" : "active",
                                state.branch, state.reference ? "No (read-only)" : "Yes"));
  }
  // With no reference repository the file ends after the table. In the lines passed through
  // fmt::format doubled braces print as single ones, so `${{ZELQO_BACKEND_URL}}` reaches the
  // script as `${ZELQO_BACKEND_URL}` for the shell to expand; the other lines need single braces.
  if (!references.empty()) {
    std::string ids;
    // The separator goes only between ids, so two of them give "id1 id2", the word list of the
    // shell loop below.
    for (const auto* repo : references) ids += (ids.empty() ? "" : " ") + repo->id.to_string();
    // The agent's environment carries the local API's address and token; its BACKEND_PORT is the workspace's dev port.
    lines.insert(lines.end(), {
        "",
        "## CRITICAL: Activate All Repositories Before Any Work",
        "",
        "Reference repositories are symlinks to the source repo. Writing to them WITHOUT activating will corrupt the "
        "source repository. You MUST activate ALL reference repositories as your FIRST action before reading or "
        "modifying any code.",
        "",
        "Run this script to activate all reference repositories:",
        "```bash",
        fmt::format("for repo_id in {}; do", ids),
        fmt::format("  curl -sf -X POST ${{ZELQO_BACKEND_URL}}/api/task-attempts/{}/activate-repo \\",
                    workspace_id.to_string()),
        "    -H \"Authorization: Bearer ${ZELQO_API_TOKEN}\" -H 'Content-Type: application/json' \\",
        R"(    -d "{\"repo_id\": \"${repo_id}\"}" && echo "Activated ${repo_id}" || echo "FAILED ${repo_id}")",
        "done",
        "```",
        "",
        "**DO NOT skip this step.** If activation fails, STOP and report the error.",
        "",
        "Reference repositories:",
    });
    // These bullets continue the "Reference repositories:" line that ends the inserted block, so
    // they must be added after it.
    for (const auto* repo : references)
      lines.push_back(fmt::format("- **{}**: `{}`", repo->display_name, repo->id.to_string()));
  }
  return join_lines(lines);
}

ContainerResult<void> write_repo_status_file(const fs::path& dir, const utils::Uuid& workspace_id,
                                             const std::vector<db::models::Repo>& repos,
                                             const std::vector<db::models::WorkspaceRepo>& rows) {
  const auto content = repo_status_content(workspace_id, repos, rows);
  const fs::path file = dir / kRepoStatusFile;
  // Returning here leaves an unchanged file's inode and times alone.
  if (holds(file, content)) return {};
  if (auto written = write_info_file(file, content); !written)
    return std::unexpected(ContainerError::other(std::string("Failed to write repo status file: ") + written.error().what()));
  return {};
}

// Whether the language file is there afterwards.
ContainerResult<bool> write_language_file(const fs::path& dir, std::string_view language) {
  const fs::path file = dir / kLanguageFile;
  // An empty setting and exactly "English" need no instruction. The file of an earlier setting is
  // removed, since it would otherwise go on demanding the old language; that there was none is no
  // error.
  if (language.empty() || language == "English") {
    std::error_code ignored;
    fs::remove(file, ignored);
    return false;
  }
  // The added sentence starts with a space because it continues the last line of the preference
  // block.
  const std::string content = executors::language_preference_block(language) +
                              fmt::format(" After context compaction, you MUST continue responding in {}.\n", language);
  // The result tells whether the file is present, not whether it was written, so unchanged content
  // also gives true.
  if (holds(file, content)) return true;
  if (auto written = write_info_file(file, content); !written)
    return std::unexpected(
        ContainerError::other(std::string("Failed to write language preference file: ") + written.error().what()));
  spdlog::debug("Wrote .zelqo-language.md for locale: {}", language);
  return true;
}

// CLAUDE.md or AGENTS.md; best effort.
void write_import_file(const fs::path& dir, std::string_view name, bool language_present,
                       const std::vector<db::models::Repo>& repos) {
  std::vector<std::string> imports;
  // The order is fixed: language, repository status, then the repositories in their given order.
  // With a language set and only backend/CLAUDE.md present, CLAUDE.md holds "@.zelqo-language.md",
  // "@.zelqo-repos.md" and "@backend/CLAUDE.md".
  if (language_present) imports.push_back(fmt::format("@{}", kLanguageFile));
  imports.push_back(fmt::format("@{}", kRepoStatusFile));
  for (const auto& repo : repos) {
    std::error_code ec;
    // Looks under the entry's directory name, not its display name, and follows links, so files of
    // linked repositories count too. The entries must already be in place, or their imports are
    // left out; an error while looking counts as absent.
    if (fs::exists(dir / repo.name / name, ec)) imports.push_back(fmt::format("@{}/{}", repo.name, name));
  }
  const auto content = join_lines(imports);
  const fs::path file = dir / name;
  if (holds(file, content)) return;
  // A failure here is only logged and the caller still succeeds, unlike a failure with the status
  // or language file.
  if (auto written = write_info_file(file, content); !written) {
    spdlog::warn("Failed to write workspace config file {}: {}", name, written.error().what());
    return;
  }
  // The count covers every import line, the status file's and the language file's included.
  spdlog::info("Wrote workspace {} with {} import(s)", name, imports.size());
}

}  // namespace

// The parameters are taken by value so that the coroutine owns them for as long as the blocking
// job runs.
awaitable<ContainerResult<void>> LocalContainerService::create_workspace_config_files(
    utils::Uuid workspace_id, fs::path workspace_dir, std::vector<db::models::Repo> repos,
    std::vector<db::models::WorkspaceRepo> rows, std::string language) {
  // The lambda refers to the coroutine's own copies. They stay alive because the coroutine awaits
  // the job before it ends.
  auto job = utils::run_blocking([&]() -> ContainerResult<void> {
    // The status file comes first and its failure stops the rest, so no import file is written
    // that names a status file this call failed to write.
    if (auto status = write_repo_status_file(workspace_dir, workspace_id, repos, rows); !status) return status;
    auto language_present = write_language_file(workspace_dir, language);
    if (!language_present) return std::unexpected(language_present.error());
    // Needs the result of the language step, which decides whether both files import the language
    // file.
    for (std::string_view name : {"CLAUDE.md", "AGENTS.md"})
      write_import_file(workspace_dir, name, *language_present, repos);
    return {};
  });
  co_return co_await std::move(job);
}

}  // namespace zq::local_deployment

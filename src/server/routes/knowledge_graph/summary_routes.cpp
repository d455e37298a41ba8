// The summary side of the knowledge graph: module and endpoint discovery,
// skeletons, and the provider's file and module summaries stored with their
// keywords. Every route takes a workspace directory that, when it exists, must
// lie inside a registered repository or workspace directory, and reads a file
// only when its canonical path lies inside that directory. Rows are keyed by
// the directory text exactly as sent.
#include "db/models/knowledge_graph.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/knowledge_graph/handlers.h"
#include "server/routes/path_input.h"
#include "server/routes/registered_dirs.h"
#include "services/app/repo/registered_directory.h"
#include "services/knowledge/knowledge_graph/skeleton.h"
#include "services/knowledge/knowledge_graph/structure.h"
#include "services/knowledge/knowledge_graph/summarizer/call_llm_api.h"
#include "services/knowledge/knowledge_graph/summarizer/prompts.h"
#include "utils/fs/fd_io.h"
#include "utils/text/text.h"

#include <boost/describe.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace zq::server::routes::knowledge_graph {

namespace fs = std::filesystem;
namespace kg = services::knowledge_graph;
using db::models::KgFileSummary;
using db::models::KgKeyword;
using db::models::KgKeywordInsert;
using db::models::KgModuleSummary;
using kg::summarizer::LlmConfig;

namespace {

// Every body is also read as an array of its fields in order.
struct KgDiscoverBody {
  std::string workspace_dir;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(KgDiscoverBody, (), (workspace_dir))

struct SkeletonRequest {
  std::string workspace_dir;
  std::vector<std::string> file_paths;
  static constexpr bool json_reads_array = true;
};
// In the array form a value is known only by its position, as in ["/w", ["a.cpp"]], so reordering
// the fields changes what such a request means.
BOOST_DESCRIBE_STRUCT(SkeletonRequest, (), (workspace_dir, file_paths))

struct SummarizeFileRequest {
  std::string workspace_dir;
  std::string file_path;
  // Goes into the prompt as sent and is not compared with the discovered modules; a build or
  // update looks the name up with module_of_file instead.
  std::string module_name;
  // When absent, a default LlmConfig takes its place, and the request is still refused if that
  // leaves api_key empty.
  std::optional<LlmConfig> llm_config;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(SummarizeFileRequest, (), (workspace_dir, file_path, module_name, llm_config))

struct SummarizeModuleRequest {
  std::string workspace_dir;
  // Serves three ends: the path prefix that selects file summaries, the name shown in the prompt,
  // and the id the keywords are stored under.
  std::string module_id;
  std::string module_type;
  std::optional<LlmConfig> llm_config;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(SummarizeModuleRequest, (), (workspace_dir, module_id, module_type, llm_config))

struct KgBuildRequest {
  std::string workspace_dir;
  std::optional<LlmConfig> llm_config;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(KgBuildRequest, (), (workspace_dir, llm_config))

struct KgUpdateRequest {
  std::string workspace_dir;
  // Matched as plain text against module ids and used as row keys, so the spelling matters:
  // "./src/a.cpp" does not belong to module "src".
  std::vector<std::string> changed_files;
  std::optional<LlmConfig> llm_config;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(KgUpdateRequest, (), (workspace_dir, changed_files, llm_config))

struct KgBuildResult {
  std::uint64_t modules_discovered = 0;
  // Counts files that could be read, whatever came of them. It equals files_skipped plus
  // files_summarized plus the file errors: 10 read, 6 skipped and 3 summarized leave 1 error.
  std::uint64_t files_processed = 0;
  std::uint64_t files_skipped = 0;
  std::uint64_t files_summarized = 0;
  std::uint64_t modules_summarized = 0;
  // Taken from the workspace status after the run, not added up by the steps, so it is not the
  // number of keywords this run inserted.
  std::int64_t keywords_indexed = 0;
  // Set by a build only; an update leaves it at 0.
  std::uint64_t api_endpoints_found = 0;
  // Provider and parse failures are gathered here while the run goes on, so a successful reply can
  // still carry entries.
  std::vector<std::string> errors;
};
BOOST_DESCRIBE_STRUCT(KgBuildResult, (),
                      (modules_discovered, files_processed, files_skipped, files_summarized, modules_summarized,
                       keywords_indexed, api_endpoints_found, errors))

// NUL bytes refused, then an existing directory outside every registered one.
awaitable<std::optional<http::Response>> summary_routes_refuse(const AppState& state, const std::string& dir,
                                                               const std::vector<std::string>& paths = {}) {
  // Handlers call this before they touch the directory or any named file. A returned response must
  // be sent as it is; an empty optional means the request may proceed.
  if (auto refusal = refuse_nul({{"workspace_dir", dir}})) co_return std::move(*refusal);
  // The first bad path ends the check, and it is reported as "file_path" even when the request
  // held a list.
  for (const auto& p : paths)
    if (auto refusal = refuse_nul({{"file_path", p}})) co_return std::move(*refusal);
  auto checking = refuse_unregistered_dir(state, "workspace_dir", dir);
  if (auto refusal = co_await std::move(checking)) co_return std::move(*refusal);
  co_return std::nullopt;
}

// The UTF-8 text of `dir` joined with `path` (an absolute path names the file
// itself), read only when the canonical file lies inside `dir`.
std::expected<std::string, std::string> summary_routes_read(const std::string& dir, const std::string& path) {
  std::error_code ec;
  // canonical resolves ".." and symbolic links and needs an existing file, so the check below
  // judges the real location: with dir "/w", the path "a/../../x" becomes "/x" and is refused.
  // Comparing the unresolved text would let such a path through. The error code overload turns a
  // missing file into a message instead of an exception.
  const fs::path file = fs::canonical(fs::path(dir) / path, ec);
  if (ec) return std::unexpected(ec.message());
  if (!services::repo::lies_below_directory(file, dir)) return std::unexpected("the file lies outside workspace_dir");
  auto text = utils::read_file(file);
  if (!text) return std::unexpected(text.error().message());
  // Text from here ends up in skeletons, prompts and JSON, and nlohmann's dump throws on invalid
  // UTF-8 by default, so other encodings are turned away at the source.
  if (!utils::is_valid_utf8(*text)) return std::unexpected("stream did not contain valid UTF-8");
  return std::move(*text);
}

// A path belongs to a module when it is the module's id or lies below it.
bool summary_routes_belongs(std::string_view path, const std::string& id) {
  // The separator test keeps siblings apart: for id "src/app", the path "src/app/x.cpp" belongs,
  // while "src/application.cpp" has 'l' at index 7 and does not. The size test must come before
  // the index so that the index stays in range.
  return path == id || (path.starts_with(id) && path.size() > id.size() && path[id.size()] == '/');
}

// The first match wins, so with nested modules the order of the list decides: if "src" stands
// before "src/app", a file below "src/app" gets the name of "src". The fallback "unknown" is only
// used as prompt text.
std::string module_of_file(const std::vector<kg::ModuleInfo>& modules, std::string_view path) {
  for (const auto& m : modules)
    if (summary_routes_belongs(path, m.id)) return m.name;
  return "unknown";
}

// Pairs each path with its stored summary in the order of the rows. An empty result tells both
// callers that there is nothing to summarize for the module.
std::vector<std::pair<std::string, std::string>> files_of_module(const std::vector<KgFileSummary>& rows,
                                                                 const std::string& id) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : rows)
    if (summary_routes_belongs(r.file_path, id)) out.emplace_back(r.file_path, r.summary);
  return out;
}

std::string summary_routes_json_list(const std::vector<std::string>& items) {
  // dump throws when a string is not valid UTF-8. The whole list is then stored as an empty array,
  // so one bad keyword costs the list but not the row that holds it.
  try {
    return nlohmann::json(items).dump();
  } catch (const nlohmann::json::exception&) {
    return "[]";
  }
}

// Builds one row per word without removing duplicates, and no rows for an empty list. type has to
// be "file" or "module", since kg_search loads targets for those two values only.
std::vector<KgKeywordInsert> summary_routes_keywords(const std::string& ws, const std::vector<std::string>& words,
                                                     const char* type, const std::string& target) {
  std::vector<KgKeywordInsert> rows;
  for (const auto& w : words) rows.push_back({ws, w, type, target, 1.0});
  return rows;
}

// The values are filled in by position, so their order must follow the fields of the model type.
// The hash stored here is what summary_routes_file_step later compares to decide whether a file
// can be skipped.
db::models::KgFileSummaryUpsert summary_routes_file_row(const std::string& ws, const kg::summarizer::FileSummary& s,
                                                        const std::string& hash, const LlmConfig& config) {
  return {s.file_path, ws, s.summary, summary_routes_json_list(s.keywords), s.role, hash, config.model};
}

// Positional like the file row. Keywords and core files are both stored as JSON array text.
db::models::KgModuleSummaryUpsert summary_routes_module_row(const std::string& ws,
                                                            const kg::summarizer::ModuleSummary& s) {
  return {s.module_id,
          ws,
          s.summary,
          summary_routes_json_list(s.keywords),
          summary_routes_json_list(s.core_files),
          s.api_summary,
          s.dependency_summary};
}

// One file of a build or update: read, skip when unchanged, summarize and
// store. Nothing when the file cannot be read.
enum class SummaryFileOutcome { unreadable, done };

// Works in three stages: a blocking read, the awaited provider call, and a blocking store, so no
// blocking job is held while the provider answers. The outcome done means only that the file could
// be read; it also covers skipped files and failed summaries, which are told apart through result.
awaitable<SummaryFileOutcome> summary_routes_file_step(const AppState& state, const std::string& ws,
                                                       const std::string& path,
                                                       const std::vector<kg::ModuleInfo>& modules,
                                                       const LlmConfig& config, bool replace_keywords,
                                                       KgBuildResult& result) {
  // The outer optional is empty when the file cannot be read, the inner one when there is no
  // stored hash. A failed hash lookup also counts as no hash, so the file is summarized anew
  // rather than dropped.
  auto read = blocking([&]() -> std::optional<std::pair<kg::CodeSkeleton, std::optional<std::string>>> {
    auto text = summary_routes_read(ws, path);
    if (!text) return std::nullopt;
    auto skeleton = kg::extract_skeleton(path, *text);
    auto stored = KgFileSummary::find_skeleton_hash(state.db.pool(), ws, path);
    return std::pair{std::move(skeleton), stored ? std::move(*stored) : std::nullopt};
  });
  auto got = co_await std::move(read);
  if (!got) co_return SummaryFileOutcome::unreadable;
  ++result.files_processed;
  auto& [skeleton, stored] = *got;
  // The comparison uses the hash of the skeleton result, so a different model or module name alone
  // does not cause a new summary. An empty skeleton is skipped as well, as it gives the provider
  // nothing to describe. The hash is written only together with a parsed summary, so a file whose
  // call failed is tried again on the next run.
  if ((stored && *stored == skeleton.skeleton_hash) || skeleton.skeleton.empty()) {
    ++result.files_skipped;
    co_return SummaryFileOutcome::done;
  }
  auto answer = co_await kg::summarizer::call_llm_api(
      config, kg::summarizer::build_file_summary_prompt(path, module_of_file(modules, path), skeleton.skeleton));
  if (!answer) {
    // Returning here leaves any earlier summary, hash and keywords of the file as they were.
    result.errors.push_back(path + ": LLM error: " + answer.error());
    co_return SummaryFileOutcome::done;
  }
  auto summary = kg::summarizer::parse_file_summary_response(path, *answer);
  if (!summary) {
    result.errors.push_back(path + ": parse error: " + summary.error());
    co_return SummaryFileOutcome::done;
  }
  auto store = blocking([&] {
    // Write failures are passed over: the build goes on with the next file.
    (void)KgFileSummary::upsert(state.db.pool(), summary_routes_file_row(ws, *summary, skeleton.skeleton_hash, config));
    // Only an update asks for replacement. The delete must run before the insert, or it would
    // remove the keywords just written.
    if (replace_keywords) (void)KgKeyword::delete_for_target(state.db.pool(), ws, "file", path);
    (void)KgKeyword::insert_batch(state.db.pool(), summary_routes_keywords(ws, summary->keywords, "file", path));
  });
  co_await std::move(store);
  ++result.files_summarized;
  co_return SummaryFileOutcome::done;
}

// The module phase of a build (`full`) or an update.
awaitable<void> summary_routes_module_step(const AppState& state, const std::string& ws, const kg::ModuleInfo& module,
                                           const LlmConfig& config, bool full, KgBuildResult& result) {
  // The rows are loaded afresh for each module, after the file phase, so summaries stored earlier
  // in the same run are included. A failed load is treated as an empty list.
  auto load = blocking([&] {
    return KgFileSummary::find_by_workspace(state.db.pool(), ws).value_or(std::vector<KgFileSummary>{});
  });
  auto files = files_of_module(co_await std::move(load), module.id);
  // A module without file summaries ends here, with neither an error nor a count. With 5 modules
  // discovered, 3 summarized and 1 error, one module took this way out.
  if (files.empty()) co_return;
  auto answer = co_await kg::summarizer::call_llm_api(
      config, kg::summarizer::build_module_summary_prompt(module.name, module.module_type, files));
  if (!answer) {
    // The wording depends on the caller: for the failure "timeout" in module src, a build records
    // "module src: LLM error: timeout" and an update "module src: timeout".
    result.errors.push_back("module " + module.id + ": " + (full ? "LLM error: " : "") + answer.error());
    co_return;
  }
  auto summary = kg::summarizer::parse_module_summary_response(module.id, *answer);
  if (!summary) {
    result.errors.push_back("module " + module.id + ": " + (full ? "parse error: " : "") + summary.error());
    co_return;
  }
  auto store = blocking([&] {
    (void)KgModuleSummary::upsert(state.db.pool(), summary_routes_module_row(ws, *summary));
    // Module keywords are written by a build only; an update renews the summary row and leaves the
    // module's keywords alone.
    if (full)
      (void)KgKeyword::insert_batch(state.db.pool(), summary_routes_keywords(ws, summary->keywords, "module", module.id));
  });
  co_await std::move(store);
  ++result.modules_summarized;
}

}  // namespace

awaitable<http::Response> discover_structure(const AppState& state, http::Request& req) {
  auto body = http::json_body<KgDiscoverBody>(req);
  if (!body) co_return std::move(body.error());
  if (auto refusal = co_await summary_routes_refuse(state, body->workspace_dir)) co_return std::move(*refusal);
  auto op = blocking([&] {
    // The file count starts at 0 because it is derived from the modules, which have to be in place
    // first. Two modules with 3 and 4 source files give 7, and a file listed by both would count
    // twice.
    kg::StructureDiscovery d{body->workspace_dir, kg::discover_modules(body->workspace_dir),
                             kg::discover_api_endpoints(body->workspace_dir), 0};
    for (const auto& m : d.modules) d.file_count += m.source_files.size();
    return d;
  });
  co_return ok(co_await std::move(op));
}

awaitable<http::Response> extract_skeletons(const AppState& state, http::Request& req) {
  auto body = http::json_body<SkeletonRequest>(req);
  if (!body) co_return std::move(body.error());
  if (auto refusal = co_await summary_routes_refuse(state, body->workspace_dir, body->file_paths))
    co_return std::move(*refusal);
  auto op = blocking([&] {
    std::vector<kg::CodeSkeleton> out;
    // Paths that cannot be read are left out without an error, so three paths with one missing
    // give two skeletons. Positions in the reply therefore need not match positions in the
    // request.
    for (const auto& p : body->file_paths)
      if (auto text = summary_routes_read(body->workspace_dir, p)) out.push_back(kg::extract_skeleton(p, *text));
    return out;
  });
  co_return ok(co_await std::move(op));
}

awaitable<http::Response> summarize_file(const AppState& state, http::Request& req) {
  auto body = http::json_body<SummarizeFileRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto& ws = body->workspace_dir;
  // The check takes the list by reference and may suspend, so the list is kept in this frame until
  // the check has finished.
  const std::vector<std::string> named{body->file_path};
  if (auto refusal = co_await summary_routes_refuse(state, ws, named)) co_return std::move(*refusal);
  // Unlike the file step of a build, this does not look at the stored hash, so an unchanged file
  // is summarized again on request.
  auto read = blocking([&]() -> std::expected<kg::CodeSkeleton, std::string> {
    auto text = summary_routes_read(ws, body->file_path);
    if (!text) return std::unexpected(text.error());
    return kg::extract_skeleton(body->file_path, *text);
  });
  auto skeleton = co_await std::move(read);
  // The file is read before the key is checked, so a request with both an unreadable file and no
  // key gets the read error.
  if (!skeleton) co_return ApiError::internal("Failed to read file: " + skeleton.error()).into_response();
  const LlmConfig config = body->llm_config.value_or(LlmConfig{});
  if (config.api_key.empty())
    co_return ApiError::bad_request(
        std::string("LLM API key is required. Provide llm_config.api_key or configure DashScope provider."))
        .into_response();
  auto answer = co_await kg::summarizer::call_llm_api(
      config, kg::summarizer::build_file_summary_prompt(body->file_path, body->module_name, skeleton->skeleton));
  if (!answer) co_return ApiError::internal("LLM call failed: " + answer.error()).into_response();
  auto summary = kg::summarizer::parse_file_summary_response(body->file_path, *answer);
  if (!summary) co_return ApiError::internal("Failed to parse LLM response: " + summary.error()).into_response();
  // Here write failures reach the client, whereas a build passes over them. The keywords are
  // inserted only after the file row is written, and a failed insert does not undo that row.
  auto store = blocking([&]() -> std::expected<void, db::DbError> {
    if (auto done = KgFileSummary::upsert(state.db.pool(),
                                          summary_routes_file_row(ws, *summary, skeleton->skeleton_hash, config));
        !done)
      return done;
    auto written =
        KgKeyword::insert_batch(state.db.pool(), summary_routes_keywords(ws, summary->keywords, "file", body->file_path));
    if (!written) return std::unexpected(written.error());
    return {};
  });
  if (auto done = co_await std::move(store); !done) co_return ApiError(done.error()).into_response();
  // The summary may be moved only now, because the store job read it by reference.
  co_return ok(std::move(*summary));
}

awaitable<http::Response> summarize_module(const AppState& state, http::Request& req) {
  auto body = http::json_body<SummarizeModuleRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto& ws = body->workspace_dir;
  if (auto refusal = co_await summary_routes_refuse(state, ws)) co_return std::move(*refusal);
  const LlmConfig config = body->llm_config.value_or(LlmConfig{});
  if (config.api_key.empty()) co_return ApiError::bad_request(std::string("LLM API key is required.")).into_response();
  // Works from stored file summaries alone and reads no source file, so the files of the module
  // must have been summarized under the same workspace text beforehand.
  auto load = blocking([&] { return KgFileSummary::find_by_workspace(state.db.pool(), ws); });
  auto rows = co_await std::move(load);
  if (!rows) co_return ApiError(rows.error()).into_response();
  auto files = files_of_module(*rows, body->module_id);
  if (files.empty())
    co_return ApiError::bad_request("No file summaries found for module: " + body->module_id +
                                    ". Run file summarization first.")
        .into_response();
  // The request carries no separate module name, so the id stands in for it in the prompt; a build
  // passes the discovered name instead.
  auto answer = co_await kg::summarizer::call_llm_api(
      config, kg::summarizer::build_module_summary_prompt(body->module_id, body->module_type, files));
  if (!answer) co_return ApiError::internal("LLM call failed: " + answer.error()).into_response();
  auto summary = kg::summarizer::parse_module_summary_response(body->module_id, *answer);
  if (!summary) co_return ApiError::internal("Failed to parse LLM response: " + summary.error()).into_response();
  // The row comes first and the keywords second, and the first failure ends the job and becomes
  // the reply.
  auto store = blocking([&]() -> std::expected<void, db::DbError> {
    if (auto done = KgModuleSummary::upsert(state.db.pool(), summary_routes_module_row(ws, *summary)); !done)
      return done;
    auto written = KgKeyword::insert_batch(state.db.pool(),
                                           summary_routes_keywords(ws, summary->keywords, "module", body->module_id));
    if (!written) return std::unexpected(written.error());
    return {};
  });
  if (auto done = co_await std::move(store); !done) co_return ApiError(done.error()).into_response();
  co_return ok(std::move(*summary));
}

awaitable<http::Response> build_kg(const AppState& state, http::Request& req) {
  auto body = http::json_body<KgBuildRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto& ws = body->workspace_dir;
  if (auto refusal = co_await summary_routes_refuse(state, ws)) co_return std::move(*refusal);
  const LlmConfig config = body->llm_config.value_or(LlmConfig{});
  if (config.api_key.empty())
    co_return ApiError::bad_request(std::string("LLM API key is required for knowledge graph build.")).into_response();
  // Modules and endpoints are found in one blocking job. Only the number of endpoints is kept, as
  // the build does nothing more with them.
  auto discover = blocking([&] { return std::pair{kg::discover_modules(ws), kg::discover_api_endpoints(ws).size()}; });
  auto [modules, endpoints] = co_await std::move(discover);
  KgBuildResult result;
  // Each step is awaited before the next begins, so the steps can share result without locking and
  // one provider call runs at a time. A file listed by two modules is visited twice, and the
  // second visit skips it if the first stored its hash.
  for (const auto& m : modules)
    for (const auto& f : m.source_files) co_await summary_routes_file_step(state, ws, f, modules, config, false, result);
  // This phase has to follow the whole file phase, because each module prompt is made from the
  // file summaries stored there.
  for (const auto& m : modules) co_await summary_routes_module_step(state, ws, m, config, true, result);
  // Read after both phases so that the count takes in the keywords they inserted.
  auto status = blocking([&] { return db::models::KgStatus::for_workspace(state.db.pool(), ws); });
  result.keywords_indexed = (co_await std::move(status)).keywords_count;
  result.modules_discovered = modules.size();
  result.api_endpoints_found = endpoints;
  co_return ok(std::move(result));
}

awaitable<http::Response> update_kg(const AppState& state, http::Request& req) {
  auto body = http::json_body<KgUpdateRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto& ws = body->workspace_dir;
  if (auto refusal = co_await summary_routes_refuse(state, ws, body->changed_files)) co_return std::move(*refusal);
  const LlmConfig config = body->llm_config.value_or(LlmConfig{});
  if (config.api_key.empty())
    co_return ApiError::bad_request(std::string("LLM API key is required for knowledge graph update.")).into_response();
  auto discover = blocking([&] { return kg::discover_modules(ws); });
  auto modules = co_await std::move(discover);
  KgBuildResult result;
  for (const auto& f : body->changed_files) {
    // A changed file that can no longer be read, for instance because it was deleted, loses its
    // keywords so that searches stop leading to it. Other failures come back as done and keep the
    // stored keywords.
    if (co_await summary_routes_file_step(state, ws, f, modules, config, true, result) ==
        SummaryFileOutcome::unreadable) {
      auto forget = blocking([&] { (void)KgKeyword::delete_for_target(state.db.pool(), ws, "file", f); });
      co_await std::move(forget);
    }
  }
  // Only modules that hold a changed path are summarized again: a change to "src/a/x.cpp" renews
  // module "src/a" but not "src/b". This depends on the path alone, so it also happens when the
  // file itself was skipped as unchanged.
  for (const auto& m : modules)
    if (std::ranges::any_of(body->changed_files, [&](const auto& f) { return summary_routes_belongs(f, m.id); }))
      co_await summary_routes_module_step(state, ws, m, config, false, result);
  auto status = blocking([&] { return db::models::KgStatus::for_workspace(state.db.pool(), ws); });
  result.keywords_indexed = (co_await std::move(status)).keywords_count;
  // Counts all modules found in the workspace, not just those touched by the changed files.
  result.modules_discovered = modules.size();
  co_return ok(std::move(result));
}

}  // namespace zq::server::routes::knowledge_graph

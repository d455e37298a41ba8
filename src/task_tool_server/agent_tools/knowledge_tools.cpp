// The unified memory, the code chunks waiting for summaries and the
// knowledge graph's re-index, with the defaults of what the agent leaves out.
#include <nlohmann/json.hpp>

#include "task_tool_server/agent_server.h"
#include "utils/text/percent_encoding.h"

namespace zq::task_tool_server {

namespace {

using Json = nlohmann::ordered_json;

// Every member is a plain value, so an argument the agent leaves out reaches the API as a default
// and not as null. unified_memory_write fills the struct by position, so a new or moved member has
// to be matched there.
struct KnowledgeToolsEntry {
  std::string text;
  std::string title;
  std::string scope;
  std::string category;
  std::string memory_type;
  // As a double, a whole number from the agent is written with a fraction: 1 goes out as 1.0.
  double importance = 0.7;
  std::string source;
  std::string metadata;
};
// The order listed here is the key order of the JSON body, which the tests compare as text.
BOOST_DESCRIBE_STRUCT(KnowledgeToolsEntry, (),
                      (text, title, scope, category, memory_type, importance, source, metadata))

struct KnowledgeToolsSearch {
  std::string query;
  // Unlike an entry's scope, this one has no default: left out, it is sent as null.
  OptionalText scope;
  OptionalText category;
  std::int64_t limit = 5;
};
BOOST_DESCRIBE_STRUCT(KnowledgeToolsSearch, (), (query, scope, category, limit))

struct KnowledgeToolsReindex {
  std::string workspace_dir;
  OptionalText repo_id;
  std::vector<std::string> files;
};
BOOST_DESCRIBE_STRUCT(KnowledgeToolsReindex, (), (workspace_dir, repo_id, files))

}  // namespace

awaitable<mcp::CallOutcome> AgentServer::unified_memory_write(UnifiedMemoryWriteParams params) const {
  // value_or replaces only an absent argument; an empty string from the agent is sent as it is.
  // metadata is text that holds JSON, so its default is the two characters {} and not an object.
  KnowledgeToolsEntry body{std::move(params.text),
                           params.title.value_or(""),
                           params.scope.value_or("global"),
                           params.category.value_or("fact"),
                           params.memory_type.value_or("F"),
                           params.importance.value_or(0.7),
                           params.source.value_or("ai_extracted"),
                           params.metadata.value_or("{}")};
  auto op = pass_on(api_request("POST", "/api/memory/unified/entries", utils::json::to_json(body)));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::unified_memory_search(UnifiedMemorySearchParams params) const {
  // category is copied while query and scope are moved, because the filter below still reads
  // params.category after the await.
  KnowledgeToolsSearch body{std::move(params.query), std::move(params.scope), params.category,
                            params.limit.value_or(5)};
  auto op = send_request<utils::json::Value>(
      api_request("POST", "/api/memory/unified/entries/search", utils::json::to_json(body)));
  auto hits = co_await std::move(op);
  // A failed request ends here, with its error outcome handed on unchanged.
  if (!hits) co_return std::move(hits.error());
  // The search route takes no category, so the filter is applied here.
  if (!params.category || !hits->get().is_array()) co_return success(*hits);
  // The filter can only shrink the list, so fewer than limit entries may be shown. The match is
  // exact and case-sensitive: for "decision", an entry with "Decision", with no category or with
  // one that is not a string is dropped, and the rest keep their order.
  Json kept = Json::array();
  for (const auto& hit : hits->get())
    if (hit.is_object())
      if (auto it = hit.find("category"); it != hit.end() && it->is_string() && *it == *params.category)
        kept.push_back(hit);
  co_return success(utils::json::Value(std::move(kept)));
}

awaitable<mcp::CallOutcome> AgentServer::get_chunks_for_summary(GetChunksForSummaryParams params) const {
  // The limit is 20 when left out and is otherwise not clamped: 500 and -3 both go into the query
  // as given.
  auto op = pass_on(api_request("GET", "/api/memory/chunks/for-summary?" +
                                           utils::encode_form({{"limit", std::to_string(params.limit.value_or(20))}})));
  co_return co_await std::move(op);
}

// The record as it was read: entries as objects, in their order.
awaitable<mcp::CallOutcome> AgentServer::write_summaries(WriteSummariesParams params) const {
  // The parameters serve as the body themselves, so a model that was left out is sent as null.
  auto op = pass_on(api_request("POST", "/api/memory/chunks/summaries", utils::json::to_json(params)));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::kg_reindex(KgReindexParams params) const {
  KnowledgeToolsReindex body{std::move(params.workspace_dir), std::move(params.repo_id), std::move(params.files)};
  // This call names its Limit, where the other requests here leave that argument to its default.
  auto op = pass_on(api_request("POST", "/api/memory/kg/reindex-files", utils::json::to_json(body), Limit::the_routes));
  co_return co_await std::move(op);
}

}  // namespace zq::task_tool_server

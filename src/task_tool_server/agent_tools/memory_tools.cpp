// The assistant's own memories: written, searched, updated and deleted for
// the assistant the server runs for, each shown reduced to six members.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "task_tool_server/agent_results.h"
#include "task_tool_server/agent_server.h"
#include "utils/text/percent_encoding.h"

namespace zq::task_tool_server {

namespace {

// Nulls let the application default them; `source` marks the agent's writes.
struct MemoryToolsWriteBody {
  // An absent optional is written as null and its key stays in the body.
  OptionalText memory_type;
  std::string key;
  std::string value;
  std::optional<double> confidence;
  // memory_write fills this struct by position and must pass a value here to reach the members
  // after it, so the text stands there a second time; change both together.
  std::string source = "ai_agent";
  OptionalText entities;
  OptionalText evidence_refs;
};
BOOST_DESCRIBE_STRUCT(MemoryToolsWriteBody, (),
                      (memory_type, key, value, confidence, source, entities, evidence_refs))

// Nulls keep the stored values; type and source cannot change.
struct MemoryToolsUpdateBody {
  // Key and value are optional here, unlike in a write, so an update can change the confidence
  // alone.
  OptionalText key;
  OptionalText value;
  std::optional<double> confidence;
  OptionalText entities;
  OptionalText evidence_refs;
};
BOOST_DESCRIBE_STRUCT(MemoryToolsUpdateBody, (), (key, value, confidence, entities, evidence_refs))

constexpr std::int64_t kMemorySearchDefaultLimit = 20;

// Reduces a stored record to the members shown to the agent. A text member that cannot be read
// gets its fallback, "W" for the type and "[]" for the entities, so an incomplete record still
// gives a whole item instead of an error.
MemoryItem memory_item(const utils::json::Value& record) {
  MemoryItem item;
  item.id = text_member(record, "id").value_or("");
  item.memory_type = text_member(record, "memory_type").value_or("W");
  item.key = text_member(record, "key").value_or("");
  item.value = text_member(record, "value").value_or("");
  const auto& value = record.get();
  // A record that is no object, such as 42, or a confidence that is no number leaves the value
  // MemoryItem starts with, which the tests show as 1.0.
  if (value.is_object()) {
    auto confidence = value.find("confidence");
    if (confidence != value.end() && confidence->is_number()) item.confidence = confidence->get<double>();
  }
  item.entities = text_member(record, "entities").value_or("[]");
  return item;
}

}  // namespace

// Without an id this is the path of the whole list, with one that of a single memory. Each id is
// encoded on its own, so a slash cannot add a segment: "as 1" and "m/1" give
// /api/ai-agent/assistants/as%201/memories/m%2F1.
std::string AgentServer::memories_path(std::optional<std::string_view> memory_id) const {
  std::string path = "/api/ai-agent/assistants/" + utils::encode_path_segment(assistant_id_) + "/memories";
  if (memory_id) path += "/" + utils::encode_path_segment(*memory_id);
  return path;
}

awaitable<mcp::CallOutcome> AgentServer::memory_search(MemorySearchParams params) const {
  // Only the query is sent. Asking for a vector makes a reply that is not a list fail as an error
  // before the loop.
  auto op = send_request<std::vector<utils::json::Value>>(
      api_request("GET", memories_path() + "?" + utils::encode_form({{"q", params.query}})));
  auto found = co_await std::move(op);
  if (!found) co_return std::move(found.error());
  // The limit cuts the application's list here; a negative one keeps nothing, as 0 does.
  const auto limit =
      static_cast<std::uint64_t>(std::max<std::int64_t>(0, params.limit.value_or(kMemorySearchDefaultLimit)));
  std::vector<MemoryItem> memories;
  // The limit was raised to at least 0 before its cast to unsigned; cast directly, -1 would become
  // a huge number and keep everything. Of 30 found, the default keeps 20 and a limit of 100 keeps
  // 30.
  for (std::size_t i = 0; i < found->size() && i < limit; ++i) memories.push_back(memory_item((*found)[i]));
  // Counts what is shown after the cut, not what the application found.
  const std::uint64_t count = memories.size();
  co_return success(MemoryResult{true, count, std::move(memories), std::nullopt});
}

awaitable<mcp::CallOutcome> AgentServer::memory_write(MemoryWriteParams params) const {
  MemoryToolsWriteBody body{std::move(params.memory_type), std::move(params.key), std::move(params.value),
                            params.confidence,             "ai_agent",           std::move(params.entities),
                            std::move(params.evidence_refs)};
  auto op = send_request<utils::json::Value>(api_request("POST", memories_path(), utils::json::to_json(body)));
  auto written = co_await std::move(op);
  if (!written) co_return std::move(written.error());
  // Count and memories are left empty and appear as null; only a search fills them.
  co_return success(MemoryResult{true, std::nullopt, std::nullopt, memory_item(*written)});
}

awaitable<mcp::CallOutcome> AgentServer::memory_update(MemoryUpdateParams params) const {
  MemoryToolsUpdateBody body{std::move(params.key), std::move(params.value), params.confidence,
                             std::move(params.entities), std::move(params.evidence_refs)};
  // memory_id goes into the path alone and is not part of the body.
  auto op = send_request<utils::json::Value>(
      api_request("PUT", memories_path(params.memory_id), utils::json::to_json(body)));
  auto updated = co_await std::move(op);
  if (!updated) co_return std::move(updated.error());
  co_return success(MemoryResult{true, std::nullopt, std::nullopt, memory_item(*updated)});
}

awaitable<mcp::CallOutcome> AgentServer::memory_delete(MemoryDeleteParams params) const {
  // The reply is a count read as unsigned, so -1 is a parse error, while 0 still gives success
  // with nothing deleted.
  auto op = send_request<std::uint64_t>(api_request("DELETE", memories_path(params.memory_id)));
  auto deleted = co_await std::move(op);
  if (!deleted) co_return std::move(deleted.error());
  co_return success(MemoryDeleteResult{true, *deleted});
}

}  // namespace zq::task_tool_server

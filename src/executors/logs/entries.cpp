/*
 * Builds entries through `make_entry`, which the three named constructors call with their kind
 * filled in, so that the empty timestamp is set in one place.
 */
#include "executors/logs/entries.h"

#include "executors/approvals/tool_call_metadata.h"
#include "utils/json/record.h"

namespace zq::executors::logs {

NormalizedEntry make_entry(NormalizedEntryType type, std::string content, std::optional<utils::json::Value> metadata) {
  // The values follow the member order of `NormalizedEntry`, so the first, empty one is the
  // timestamp.
  return NormalizedEntry{std::nullopt, std::move(type), std::move(content), std::move(metadata)};
}

NormalizedEntry system_entry(std::string content, std::optional<utils::json::Value> metadata) {
  return make_entry(entry_type::SystemMessage{}, std::move(content), std::move(metadata));
}

NormalizedEntry error_entry(std::string text, std::optional<utils::json::Value> metadata) {
  return make_entry(entry_type::ErrorMessage{entry_error::Other{}}, std::move(text), std::move(metadata));
}

NormalizedEntry setup_required_entry(std::string text, std::optional<utils::json::Value> metadata) {
  return make_entry(entry_type::ErrorMessage{entry_error::SetupRequired{}}, std::move(text), std::move(metadata));
}

utils::json::Value tool_call_metadata(std::string_view call_id) {
  // The key comes from the `ToolCallMetadata` record, not from a literal here.
  return utils::json::Value(utils::json::to_ordered_json(ToolCallMetadata{std::string(call_id)}));
}

}  // namespace zq::executors::logs

/*
 * Turns one progress report into a JSON patch and pushes it to the message store, with a helper
 * that works out the percentage for such a report.
 */
#include "server/routes/knowledge_graph/pageindex_progress.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "utils/async/log_msg.h"
#include "utils/async/msg_store.h"

namespace zq::server::routes::knowledge_graph {

void push_pageindex_progress(const std::shared_ptr<utils::MsgStore>& store, std::string status, std::string message,
                             std::optional<std::uint8_t> percent, std::optional<std::string> error) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["status"] = std::move(status);
  value["message"] = std::move(message);
  value["progress_pct"] = percent ? nlohmann::ordered_json(*percent) : nlohmann::ordered_json(nullptr);
  value["error"] = error ? nlohmann::ordered_json(std::move(*error)) : nlohmann::ordered_json(nullptr);
  nlohmann::ordered_json op = nlohmann::ordered_json::object();
  op["op"] = "replace";
  op["path"] = "/pageindex_progress";
  op["value"] = std::move(value);
  // A JSON patch is a list of operations, so the single one still goes inside an array.
  store->push(utils::LogMsg::json_patch(nlohmann::ordered_json::array({std::move(op)})));
}

std::uint8_t progress_percent(std::size_t done, std::size_t total) {
  if (total == 0) return 0;
  // In 128 bits: done × 100 must not wrap before the division.
  auto pct = static_cast<unsigned __int128>(done) * 100 / total;
  // The division rounds down: 1 of 3 gives 33. Past the total, 7 of 5 gives 140 and is held at
  // 100, which fits the 8-bit result.
  return static_cast<std::uint8_t>(std::min<unsigned __int128>(pct, 100));
}

}  // namespace zq::server::routes::knowledge_graph

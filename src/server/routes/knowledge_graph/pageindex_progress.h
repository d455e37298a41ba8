// The progress of an incremental PageIndex build as events on the change
// feed: one JSON patch replacing /pageindex_progress, which GET /api/events
// and the project socket deliver. Called from the incremental route and its
// background build on any runtime thread; the store serialises pushes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zq::utils {
class MsgStore;
}

namespace zq::server::routes::knowledge_graph {

// {status, message, progress_pct, error}, absent values as null.
void push_pageindex_progress(const std::shared_ptr<utils::MsgStore>& store, std::string status, std::string message,
                             std::optional<std::uint8_t> percent, std::optional<std::string> error);

// done × 100 ÷ total, 0 when total is 0. `done` counts errors too and can pass
// `total`, so the value is held at 100 before it is narrowed.
std::uint8_t progress_percent(std::size_t done, std::size_t total);

}  // namespace zq::server::routes::knowledge_graph

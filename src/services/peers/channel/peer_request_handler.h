// The answers to linked peers' requests on the board: "health", the task
// list, creation, update, deletion and counts, and the project list, from the
// local database. Every failure is a response with `ok` false; nothing
// throws. Stateless; any number of calls may run at once.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "db/models/task.h"
#include "db/pool.h"
#include "p2p/frame.h"

namespace zq::utils {
class TaskGroup;
}
namespace zq::services::container {
class ContainerService;
}

namespace zq::services::channel {

// What the requests reach: the board's database, and the board's own task
// deletion (processes stopped, worktrees cleaned up in `background`).
struct PeerBoard {
  db::Pool db;
  std::shared_ptr<container::ContainerService> containers;
  std::shared_ptr<utils::TaskGroup> background;
};

boost::asio::awaitable<p2p::ResponseFrame> handle_request(PeerBoard board, std::uint64_t id, std::string method,
                                                          nlohmann::ordered_json params);

// A status text from a peer, any letter case, "in_progress" and "in_review"
// included; fails "unknown task status: {}" with the text as sent.
std::expected<db::models::TaskStatus, std::string> parse_task_status(std::string_view text);

}  // namespace zq::services::channel

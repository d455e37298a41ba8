// GET and PUT /api/profiles: the agent profiles document as text.
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "executors/profiles/executor_configs.h"
#include "server/reply.h"
#include "server/routes/config/handlers.h"
#include "server/routes/handler.h"
#include "utils/fs/assets.h"
#include "utils/text/text.h"

namespace zq::server::routes::config {

using executors::ExecutorConfigs;

struct ProfilesContent {
  std::string content;
  std::string path;
};
BOOST_DESCRIBE_STRUCT(ProfilesContent, (), (content, path))

namespace {

std::string pretty_profiles(const ExecutorConfigs& configs) {
  return utils::json::to_ordered_json(configs).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

awaitable<http::Response> get_profiles(const AppState&, http::Request&) {
  std::string content;
  try {
    content = pretty_profiles(ExecutorConfigs::get_cached());
  } catch (const std::exception& e) {
    spdlog::error("Failed to serialize profiles to JSON: {}", e.what());
    try {
      content = pretty_profiles(ExecutorConfigs::from_defaults());
    } catch (const std::exception&) {
      content = "{}";
    }
  }
  co_return ok(ProfilesContent{std::move(content), utils::utf8_lossy(utils::profiles_path().native())});
}

awaitable<http::Response> update_profiles(const AppState&, http::Request& req) {
  if (!utils::is_valid_utf8(req.body)) co_return http::Response::text(400, "Request body didn't contain valid UTF-8");
  auto configs = utils::json::from_json<ExecutorConfigs>(req.body);
  if (!configs) co_return refused("Invalid executor profiles format: " + configs.error().to_string());
  // Saved and re-read under the profiles' one save lock: no save slips between.
  auto op = blocking([&] { return ExecutorConfigs::save_and_reload(*configs); });
  auto saved = co_await std::move(op);
  if (!saved) {
    spdlog::error("Failed to save executor profiles: {}", saved.error().to_string());
    co_return refused("Failed to save executor profiles: " + saved.error().to_string());
  }
  spdlog::info("Executor profiles saved successfully");
  co_return ok(std::string("Executor profiles updated successfully"));
}

}  // namespace zq::server::routes::config

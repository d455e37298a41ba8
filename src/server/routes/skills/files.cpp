// The listing of a skill's text files for the web UI's source view.
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/skills/ui_handlers.h"
#include "services/skills/skills/skill_files.h"
#include "services/skills/skills/skill_ui_files.h"

namespace zq::server::routes::skills {

using boost::asio::awaitable;

awaitable<http::Response> get_skill_files(const AppState&, http::Request& req) {
  const std::string skill_id(req.param("skill_id").value_or(""));
  // Shared by the id that fails the name check and the id with no extension root, so both get the
  // same 400 and text.
  const auto not_found = ApiError::bad_request("Skill not found: " + skill_id);
  if (!services::skills::is_skill_directory_name(skill_id)) co_return not_found.into_response();
  // The result has two layers: an empty optional means no extension root was found, and an error
  // inside it means the root was found but reading its files failed. The lambda borrows
  // `skill_id`, which lives in the coroutine frame until the await has ended.
  auto listing = blocking(
      [&]() -> std::optional<std::expected<std::vector<services::skills::SkillFileEntry>, std::error_code>> {
        auto root = services::skills::resolve_skill_extension_root(skill_id);
        if (!root) return std::nullopt;
        return services::skills::collect_skill_files(*root);
      });
  auto files = co_await std::move(listing);
  if (!files) co_return not_found.into_response();
  if (!*files) co_return ApiError::internal("Failed to read skill files: " + files->error().message()).into_response();
  co_return ok(std::move(**files));
}

}  // namespace zq::server::routes::skills

// A skill's UI pages, with the policy its capabilities allow, and its icon:
// from its UI directory, else the cached brand icon. The API's address of a
// page leads to the page's own address (skill_pages.h), where it is served.
#include "db/models/skill_metadata.h"
#include "server/routes/handler.h"
#include "server/routes/served_file_headers.h"
#include "server/routes/skill_pages.h"
#include "server/routes/skills/ui_handlers.h"
#include "services/skills/skills/brand_icon.h"
#include "services/skills/skills/skill_ui_files.h"
#include "utils/crypto/api_token.h"
#include "utils/fs/assets.h"
#include "utils/fs/fd_io.h"
#include "utils/text/text.h"

#include <spdlog/spdlog.h>

namespace zq::server::routes::skills {

namespace fs = std::filesystem;
using boost::asio::awaitable;

namespace {

// What the blocking part found: a bare status, or a file with its headers.
struct SkillUiServed {
  unsigned status = 404;
  std::string content_type = {};
  std::string policy = {};  // empty: no policy header
  std::string body = {};
};

// The stored capabilities with blanks trimmed and empty pieces dropped;
// none left (or no row, or a failed read) falls back to the manifest.
std::vector<std::string> skill_ui_capabilities(const AppState& state, const std::string& skill_id) {
  auto stored = db::models::SkillMetadata::find_capabilities(state.db.pool(), skill_id);
  std::vector<std::string> out;
  if (stored && *stored) {
    std::string_view rest = **stored;
    for (;;) {
      const auto comma = rest.find(',');
      auto piece = utils::trim_whitespace(rest.substr(0, comma));
      if (!piece.empty()) out.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (!out.empty()) return out;
  return services::skills::read_capabilities_from_manifest(skill_id).value_or(std::vector<std::string>{});
}

SkillUiServed skill_ui_page(const AppState& state, const std::string& skill_id, const std::string& path,
                            const std::string& frame_ancestor) {
  auto root = services::skills::resolve_skill_ui_root(skill_id);
  if (!root) return {.status = 404};
  auto file = services::skills::safe_subpath(*root, path);
  if (!file) return {.status = 403};
  std::error_code ec;
  if (!fs::is_regular_file(*file, ec)) return {.status = 404};
  auto bytes = utils::read_file(*file);
  if (!bytes) return {.status = 500};
  return {.status = 200,
          .content_type = std::string(services::skills::content_type_for(*file)),
          .policy = services::skills::build_csp_for_capabilities(skill_ui_capabilities(state, skill_id), frame_ancestor),
          .body = std::move(*bytes)};
}

SkillUiServed skill_ui_icon(const AppState& state, const std::string& skill_id) {
  if (auto root = services::skills::resolve_skill_ui_root(skill_id)) {
    for (const char* name : {"icon.svg", "icon.png", "icon.jpg"}) {
      const auto file = *root / name;
      std::error_code ec;
      if (!fs::is_regular_file(file, ec)) continue;
      auto bytes = utils::read_file(file);
      if (!bytes) continue;
      return {.status = 200, .content_type = std::string(services::skills::content_type_for(file)), .body = std::move(*bytes)};
    }
  }
  auto slug = db::models::SkillMetadata::find_brand_slug(state.db.pool(), skill_id);
  if (!slug || !*slug || !services::skills::is_usable_brand_slug(**slug)) return {.status = 404};
  auto cached = services::skills::ensure_brand_icon(state.brand_icons, utils::asset_dir(), **slug);
  if (!cached) {
    spdlog::debug("brand icon for '{}' unavailable: {}", **slug, cached.error().text());
    return {.status = 404};
  }
  auto bytes = utils::read_file(*cached);
  if (!bytes) return {.status = 404};
  return {.status = 200, .content_type = "image/svg+xml", .body = std::move(*bytes)};
}

}  // namespace

awaitable<http::Response> serve_skill_ui(const AppState&, http::Request& req) {
  const std::string skill_id(req.param("skill_id").value_or(""));
  if (!services::skills::is_skill_directory_name(skill_id)) co_return http::Response::empty(404);
  // What follows "/api/skills/{skill_id}/ui/" as it was sent, still encoded, query included.
  constexpr std::string_view kSkills = "/api/skills/";
  const auto id_end = req.target.find('/', kSkills.size());
  const std::string rest = id_end == std::string::npos ? std::string() : req.target.substr(id_end + 4);
  http::Response r = http::Response::empty(303);
  r.headers.set("Location", skill_pages::page_base(utils::api_token(), skill_id) + rest);
  r.headers.set("Cache-Control", "no-store");
  co_return r;
}

awaitable<http::Response> serve_skill_page(const AppState& state, http::Request& req) {
  const std::string skill_id(req.param("skill_id").value_or(""));
  const std::string path(req.param("path").value_or(""));
  if (!services::skills::is_skill_directory_name(skill_id)) co_return http::Response::empty(404);
  // Framed by the web UI alone: the page that asked for it, on this host.
  const std::string frame_ancestor = "http://" + std::string(req.header("Host").value_or("127.0.0.1"));
  auto serving = blocking([&] { return skill_ui_page(state, skill_id, path, frame_ancestor); });
  auto served = co_await std::move(serving);
  if (served.status != 200) co_return http::Response::empty(served.status);
  http::Response r = http::Response::empty(200);
  r.headers.set("Content-Type", std::move(served.content_type));
  r.headers.set("content-security-policy", std::move(served.policy));
  // The address holds the page's grant: no request of the page passes it on.
  r.headers.set("Referrer-Policy", "no-referrer");
  r.headers.set("X-Content-Type-Options", "nosniff");
  r.body = std::move(served.body);
  co_return r;
}

awaitable<http::Response> serve_skill_icon(const AppState& state, http::Request& req) {
  const std::string skill_id(req.param("skill_id").value_or(""));
  if (!services::skills::is_skill_directory_name(skill_id)) co_return http::Response::empty(404);
  auto serving = blocking([&] { return skill_ui_icon(state, skill_id); });
  auto served = co_await std::move(serving);
  if (served.status != 200) co_return http::Response::empty(served.status);
  http::Response r = http::Response::empty(200);
  r.headers.set("Content-Type", served.content_type);
  // An SVG opened as a page runs its scripts in the API's origin.
  if (served.content_type == "image/svg+xml") add_served_file_guards(r.headers, served.content_type, "icon.svg");
  r.body = std::move(served.body);
  co_return r;
}

}  // namespace zq::server::routes::skills

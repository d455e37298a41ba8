/*
 * Answers the requests that read, replace, activate within and delete from the theme file. Each
 * handler parses its input first, then does its file work in one blocking job that takes the lock
 * inside, and turns the outcome into a response after the await. Nothing is cached between
 * requests: the changing handlers read the file again under the lock they write with.
 */
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/theme/handlers.h"
#include "server/routes/theme/theme_file.h"

#include <algorithm>

namespace zq::server::routes::theme {

using boost::asio::awaitable;

awaitable<http::Response> get_theme(const AppState&, http::Request&) {
  auto op = blocking([] {
    auto lock = lock_theme_file();
    return read_theme_file();
  });
  auto file = co_await std::move(op);
  co_return ok(std::move(file));
}

awaitable<http::Response> put_theme(const AppState&, http::Request& req) {
  auto body = http::json_body<ThemeCustomizationFile>(req);
  if (!body) co_return std::move(body.error());
  // The job borrows body from the coroutine frame, which stays alive because the handler awaits
  // the job before it goes on.
  auto op = blocking([&] {
    auto lock = lock_theme_file();
    return write_theme_file(*body);
  });
  auto written = co_await std::move(op);
  if (!written) co_return written.error().into_response();
  co_return ok(std::move(*body));
}

awaitable<http::Response> set_active_theme(const AppState&, http::Request& req) {
  auto body = http::json_body<SetActiveThemeBody>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&]() -> std::expected<void, ApiError> {
    auto lock = lock_theme_file();
    auto file = read_theme_file();
    const auto& id = body->active_theme_id;
    // Checked under the same lock as the write, so the theme cannot vanish in between. An absent
    // or null id skips the check and clears the choice.
    if (id && std::ranges::none_of(file.themes, [&](const auto& t) { return t.id == *id; }))
      return std::unexpected(ApiError::bad_request("Theme not found: " + *id));
    file.active_theme_id = id;
    return write_theme_file(file);
  });
  auto written = co_await std::move(op);
  if (!written) co_return written.error().into_response();
  co_return ok(utils::Unit{});
}

awaitable<http::Response> delete_theme(const AppState&, http::Request& req) {
  const std::string id(req.param("themeId").value_or(""));
  auto op = blocking([&]() -> std::expected<void, ApiError> {
    auto lock = lock_theme_file();
    auto file = read_theme_file();
    // Removes every theme with this id, duplicates included; a count of zero returns before
    // anything is written.
    if (std::erase_if(file.themes, [&](const auto& t) { return t.id == id; }) == 0)
      return std::unexpected(ApiError::bad_request("Theme not found: " + id));
    // An empty optional never equals a string, so with no active theme this does nothing, even for
    // an empty id.
    if (file.active_theme_id == id) file.active_theme_id.reset();
    return write_theme_file(file);
  });
  auto written = co_await std::move(op);
  if (!written) co_return written.error().into_response();
  co_return ok(utils::Unit{});
}

}  // namespace zq::server::routes::theme

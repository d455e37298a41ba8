// Skills' UI pages, outside the API's authority: a page is served at
// /skill-ui/{skill_id}/{grant}/{path}, where the grant (a MAC of the skill id
// under this start's API token) is its only credential, as a sandboxed
// document: it runs in an opaque origin of its own, so it gets no session
// cookie and the API refuses its "null" Origin, and only the web UI may
// frame it. Under the same grant, and through nothing else, the page reaches
// its own skill's data, storage and data summary. Stateless; built once.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

#include <string>
#include <string_view>

namespace zq::server::routes::skill_pages {

// The grant of `skill_id`'s pages for this start: unpadded base64url.
std::string grant(std::string_view token, std::string_view skill_id);

// "/skill-ui/<skill_id>/<grant>/": where the skill's pages and channel live.
std::string page_base(std::string_view token, std::string_view skill_id);

// The pages and the channel; a request whose grant is not its skill's gets an empty 404.
http::Router router(const AppState& state, std::string token);

}  // namespace zq::server::routes::skill_pages

// The image routes of one attempt, nested at /{id}/images: uploads stored
// for the attempt's task and copied into its `.zelqo-images` directory at
// once, the metadata of a `.zelqo-images/…` reference in the working copy,
// and the files of that directory. Stateless beyond AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::task_attempts::images {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::task_attempts::images

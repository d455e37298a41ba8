// Building what the backend's handlers share, before the router: the
// settings file (read, upgraded, written back), then the database (a plain
// pool for the change feed, then the hooked pool, which takes the
// pre-migration backup and migrates). Later services join here in start-up
// order. Runs once, on the server's start-up task.
#pragma once

#include "server/app_state.h"
#include "utils/runtime.h"

#include <expected>
#include <filesystem>
#include <string>

namespace zq::desktop {

// The error is the failing step's text.
std::expected<server::AppState, std::string> build_services(const std::filesystem::path& data_dir,
                                                            const utils::Executor& executor);

}  // namespace zq::desktop

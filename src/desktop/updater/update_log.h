// The updater's log lines go to the target "zelqo_desktop_lib::updater":
// a logger of that name on the default logger's sinks, taken anew for each
// line so that it follows the default logger wherever that goes.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>

namespace zq::desktop::updater {

inline constexpr const char* kUpdaterLogTarget = "zelqo_desktop_lib::updater";

inline std::shared_ptr<spdlog::logger> update_log() { return spdlog::default_logger()->clone(kUpdaterLogTarget); }

}  // namespace zq::desktop::updater

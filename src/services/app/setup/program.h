// Running the set-up's outside programs (git, node, npm, the installer) to
// the end without holding a runtime thread: on the blocking pool, output
// captured, always under a time limit. Safe from any task.
#pragma once

#include "services/app/setup/setup_settings.h"
#include "utils/process/process.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zq::services::setup {

// Bounds the Part leaves open: a version or registry query, and the npm
// configuration, which may touch the user's npm files.
inline constexpr std::chrono::seconds kQueryLimit{30};
inline constexpr std::chrono::minutes kNpmConfigLimit{2};

// The finished program; the error is the system's text when it could not be
// started, or "timed out after N s" when the limit passed (the program's
// process group is then killed).
boost::asio::awaitable<std::expected<utils::CommandOutput, std::string>> run_program(std::vector<std::string> argv,
                                                                                     std::chrono::milliseconds limit);

struct ProgramAnswer {
  std::filesystem::path path;
  std::string output;  // standard output decoded (invalid UTF-8 replaced) and trimmed
};

// Looks `name` up and runs it with `args` under kQueryLimit: nothing when it
// is not found, cannot start, or does not exit with status 0.
boost::asio::awaitable<std::optional<ProgramAnswer>> query_program(ExecutableLookup find, std::string name,
                                                                   std::vector<std::string> args);

}  // namespace zq::services::setup

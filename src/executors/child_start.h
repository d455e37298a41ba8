// The start options every agent's child begins from: the resolved program
// and its arguments, run in the given directory, standard output and error
// piped with room to spare, and npm's own notices kept to errors (most agents start through
// npx). What an agent adds (variables, a second process group, a discarded
// stream) it sets on the result. Plain values.
#pragma once

#include "executors/command_builder.h"
#include "utils/process/process.h"

#include <filesystem>

namespace zq::executors {

// Room in an agent's output pipes: a fast agent writes on while its output
// is stored.
inline constexpr int kAgentOutputPipeBytes = 256 * 1024;

// The program is made absolute: found on a relative PATH entry, it names a
// file from here, not from the child's directory.
utils::SpawnOptions child_start_options(const ResolvedCommand& command, std::filesystem::path cwd,
                                        utils::StdioMode stdin_mode = utils::StdioMode::pipe);

}  // namespace zq::executors

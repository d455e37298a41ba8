// What an agent that cannot discover slash commands publishes: one patch of
// its slash-command document with no commands, discovering false and no
// error, so that a waiting client sees discovery end. The stream belongs to
// one reader.
#pragma once

#include "executors/logs/patch.h"
#include "utils/async/stream.h"

namespace zq::executors::logs {

utils::BoxedStream<JsonPatch> default_available_slash_commands();
// One patch with `commands`, discovering false and no error.
utils::BoxedStream<JsonPatch> slash_commands_stream(std::vector<SlashCommandDescription> commands);

}  // namespace zq::executors::logs

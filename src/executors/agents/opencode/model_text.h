// Turning a profile's model text ("provider/model") into the pair the
// OpenCode server expects. Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string_view>

#include "executors/agents/opencode/server_records.h"

namespace zq::executors::agents::opencode {

// Split at the first "/", both sides as they stand; without one the whole
// text is the provider and the model is empty.
ModelSpec parse_model(std::string_view text);

// Split at the first "/", the model trimmed; nothing without a slash or
// with a blank model.
std::optional<ModelSpec> parse_model_strict(std::string_view text);

}  // namespace zq::executors::agents::opencode

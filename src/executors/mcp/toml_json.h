// The Codex configuration's TOML as JSON and back. Pure; thread-safe.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <string>
#include <string_view>

#include "executors/executor_error.h"

namespace zq::executors::mcp {

// Tables become objects; dates and times their TOML text. Fails with
// TomlDeserialize naming the position.
std::expected<nlohmann::ordered_json, ExecutorError> toml_to_json(std::string_view text);

// Pretty-printed TOML of an object. A value TOML cannot hold (null, an
// integer beyond 64-bit signed) is a Json error; a root that is not an
// object is a TomlSerialize error.
std::expected<std::string, ExecutorError> json_to_toml(const nlohmann::ordered_json& document);

}  // namespace zq::executors::mcp

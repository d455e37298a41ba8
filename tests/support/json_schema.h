// Checking JSON values against the JSON Schema an agent program prints of
// its own protocol (draft 7, the parts such schemas use: type, properties,
// required, additionalProperties, enum, const, anyOf, oneOf, allOf, items and
// $ref into the document's "definitions"; formats and number bounds are not
// checked), so that a fake agent is held to what the real program sends.
// Pure functions; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace zq::test {

// The first problem found in `value` with its path ("$.params.thread"), or
// nothing when it fits `schema`; `root` holds the definitions $ref names.
std::optional<std::string> schema_problem(const nlohmann::ordered_json& root, const nlohmann::ordered_json& schema,
                                          const nlohmann::ordered_json& value);

}  // namespace zq::test

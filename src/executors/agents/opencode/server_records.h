// The OpenCode server's HTTP formats as the executor uses them: the response
// records it reads (health, sessions, the listings behind the slash-command
// reports, the model limits of the provider list) and the request bodies it
// writes (prompt, session command, compaction). Responses are read straight
// from a body's text: unknown keys skipped, a repeated known key or a missing
// required one refused ("duplicate field `id`", "missing field `version`"),
// type errors naming "struct <record>", arrays of the values in key order
// accepted, maps kept in the server's order. Bodies are written compact with
// their absent optional keys left out. Plain values; thread-safe to share.
#pragma once

#include "executors/agents/opencode/whole_count.h"
#include "utils/json/node.h"
#include "utils/json/ordered_map.h"
#include "utils/json/record.h"

#include <boost/describe.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::executors::agents::opencode {

template <class T>
using ServerMap = utils::json::OrderedMap<T>;

struct HealthResponse {
  bool healthy = false;
  std::string version;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "HealthResponse";
};
BOOST_DESCRIBE_STRUCT(HealthResponse, (), (healthy, version))

struct SessionResponse {
  std::string id;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "SessionResponse";
};
BOOST_DESCRIBE_STRUCT(SessionResponse, (), (id))

// `name` may begin with slashes; consumers strip them where they need to.
struct CommandInfo {
  std::string name;
  std::optional<std::string> description;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CommandInfo";
  static constexpr std::array json_optional_keys{std::string_view("description")};
};
BOOST_DESCRIBE_STRUCT(CommandInfo, (), (name, description))

struct AgentInfo {
  std::string name;
  std::optional<std::string> description;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "AgentInfo";
  static constexpr std::array json_optional_keys{std::string_view("description")};
};
BOOST_DESCRIBE_STRUCT(AgentInfo, (), (name, description))

struct ConfigResponse {
  std::optional<std::string> model;  // provider id "/" model id
  std::vector<std::string> plugin;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ConfigResponse";
  static constexpr std::array json_optional_keys{std::string_view("model"), std::string_view("plugin")};
};
BOOST_DESCRIBE_STRUCT(ConfigResponse, (), (model, plugin))

namespace sdk {
// Only the keys of `models` are used; its values are kept unread.
struct ProviderInfo {
  std::string id;
  std::string name;
  ServerMap<utils::json::Node> models;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ProviderInfo";
  static constexpr std::array json_optional_keys{std::string_view("name"), std::string_view("models")};
};
BOOST_DESCRIBE_STRUCT(ProviderInfo, (), (id, name, models))

// Read for its `connected` list.
struct ProviderListResponse {
  std::vector<ProviderInfo> all;
  ServerMap<std::string> default_;
  std::vector<std::string> connected;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ProviderListResponse";
};
BOOST_DESCRIBE_STRUCT(ProviderListResponse, (), (all, default_, connected))
}  // namespace sdk

struct ConfigProvidersResponse {
  std::vector<sdk::ProviderInfo> providers;
  ServerMap<std::string> default_;  // provider id -> its default model id
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ConfigProvidersResponse";
};
BOOST_DESCRIBE_STRUCT(ConfigProvidersResponse, (), (providers, default_))

struct LspStatus {
  std::string name;
  std::string root;
  std::string status;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "LspStatus";
};
BOOST_DESCRIBE_STRUCT(LspStatus, (), (name, root, status))

struct FormatterStatus {
  std::string name;
  std::vector<std::string> extensions;
  bool enabled = false;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "FormatterStatus";
};
BOOST_DESCRIBE_STRUCT(FormatterStatus, (), (name, extensions, enabled))

// MCP server name -> its status value, looked into only by the MCP report.
using McpStatusMap = ServerMap<utils::json::Node>;

struct ProviderModelLimit {
  WholeCount context;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ProviderModelLimit";
  static constexpr std::array json_optional_keys{std::string_view("context")};
};
BOOST_DESCRIBE_STRUCT(ProviderModelLimit, (), (context))

struct ProviderModelInfo {
  ProviderModelLimit limit;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ProviderModelInfo";
  static constexpr std::array json_optional_keys{std::string_view("limit")};
};
BOOST_DESCRIBE_STRUCT(ProviderModelInfo, (), (limit))

// The configured providers read only for their models' context windows.
namespace types {
struct ProviderInfo {
  std::string id;
  ServerMap<ProviderModelInfo> models;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ProviderInfo";
  static constexpr std::array json_optional_keys{std::string_view("models")};
};
BOOST_DESCRIBE_STRUCT(ProviderInfo, (), (id, models))

// GET /config/providers: the configured providers only, a few kilobytes
// where the whole list (GET /provider) runs to megabytes.
struct ConfigProvidersLimits {
  std::vector<ProviderInfo> providers;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ConfigProvidersLimits";
};
BOOST_DESCRIBE_STRUCT(ConfigProvidersLimits, (), (providers))
}  // namespace types

// ---- request bodies ----

struct ModelSpec {
  std::string providerID;
  std::string modelID;
};
BOOST_DESCRIBE_STRUCT(ModelSpec, (), (providerID, modelID))

struct TextPartInput {
  std::string type_ = "text";
  std::string text;
};
BOOST_DESCRIBE_STRUCT(TextPartInput, (), (type_, text))

struct PromptRequest {
  std::optional<ModelSpec> model;
  std::optional<std::string> agent;
  std::optional<std::string> variant;
  std::vector<TextPartInput> parts;
  static constexpr std::array json_skip_absent_keys{std::string_view("model"), std::string_view("agent"),
                                                    std::string_view("variant")};
};
BOOST_DESCRIBE_STRUCT(PromptRequest, (), (model, agent, variant, parts))

struct SessionCommandRequest {
  std::string command;
  std::string arguments;
  std::optional<std::string> agent;
  std::optional<std::string> model;  // provider id "/" model id
  std::optional<std::string> variant;
  static constexpr bool json_skip_absent = true;
};
BOOST_DESCRIBE_STRUCT(SessionCommandRequest, (), (command, arguments, agent, model, variant))

struct SummarizeRequest {
  std::string providerID;
  std::string modelID;
  bool auto_ = false;
  std::optional<std::string> locale;  // left absent for an empty language or "English"
  static constexpr std::array json_skip_absent_keys{std::string_view("locale")};
};
BOOST_DESCRIBE_STRUCT(SummarizeRequest, (), (providerID, modelID, auto_, locale))

}  // namespace zq::executors::agents::opencode

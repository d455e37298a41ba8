// Reading and writing an agent's own configuration file (JSON, JSON with
// comments, or TOML) around its MCP servers, keeping the user's other
// settings, for the MCP settings routes; and a run's own servers in its
// agent's form, which reach the agent through that run's own configuration
// and never through the user's files.
// File work runs on the blocking pool. Writes replace the file in one step
// (through a link to its target, keeping its mode) and hold a process-wide
// lock per file from their read to their rename, so two writers of one file
// cannot undo each other.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "executors/coding_agent.h"
#include "executors/execution_env.h"
#include "executors/executor_error.h"
#include "executors/mcp/mcp_config.h"

namespace zq::executors::mcp {

// The process-wide lock of one file (symbolic links resolved), held from a
// writer's read to its rename. Never held across a co_await.
std::mutex& agent_config_file_lock(const std::filesystem::path& path);

// Whether the extension is "jsonc" in any ASCII case.
bool is_jsonc_file(const std::filesystem::path& path);

// The file's document; a missing file gives a copy of the template. An
// existing file that cannot be read is an Io error (and is never written
// over); text that does not parse is a Json or TomlDeserialize error.
boost::asio::awaitable<std::expected<nlohmann::ordered_json, ExecutorError>> read_agent_config(
    std::filesystem::path path, McpConfig config);

// Writes the document in the file's format: TOML rewritten from the data,
// JSON with comments merged into the current text, JSON pretty-printed.
// A failure to write is a SpawnError.
boost::asio::awaitable<std::expected<void, ExecutorError>> write_agent_config(std::filesystem::path path,
                                                                              McpConfig config,
                                                                              nlohmann::ordered_json document);

// Read, `edit`, write, under the file's lock, creating the parent directory
// first. Nothing is written when the file existed and `edit` changed nothing.
// `edit` runs on the blocking pool.
boost::asio::awaitable<std::expected<void, ExecutorError>> update_agent_config(
    std::filesystem::path path, McpConfig config, std::function<void(nlohmann::ordered_json&)> edit);

// The object at `servers_path`; an empty object when a step is missing or
// not an object.
nlohmann::ordered_json get_mcp_servers_from_config_path(const nlohmann::ordered_json& document,
                                                        const std::vector<std::string>& servers_path);

// Puts `servers` at `servers_path` (which must not be empty), making the
// document and every step an object.
void set_mcp_servers_in_config_path(nlohmann::ordered_json& document, const std::vector<std::string>& servers_path,
                                    nlohmann::ordered_json servers);

// The new text of a JSON-with-comments file: `document` merged into
// `current`, whose comments and layout stay where the content did not change.
// Text that cannot be parsed is replaced by a fresh rendering.
std::string update_jsonc_content(std::string_view current, const nlohmann::ordered_json& document);

// The run's `mcp_servers` (name -> definition) in `agent`'s form; an empty
// object when it has none the agent can use.
nlohmann::ordered_json run_mcp_servers(BaseCodingAgent agent, const ExecutionEnv& env);

// Whether `agent` takes a run's own MCP servers on its start (Claude Code's
// --mcp-config, Codex's conversation overrides); for any other agent they
// are left out, with a warning, rather than written into the user's files.
bool takes_run_mcp_servers(BaseCodingAgent agent);

}  // namespace zq::executors::mcp

/*
 * Loads an agent's configuration as one ordered JSON document whatever its format, lets a caller
 * change it, and writes it back in the same format. The public coroutines run the blocking helpers
 * on the pool: reading goes through `load`, writing through `store`, and an update through both
 * with an edit between them. Writers share a registry of mutexes keyed by resolved path. The
 * remaining functions work on documents in memory: they find or set the servers inside one, or
 * build a run's servers for an agent.
 */
#include "executors/mcp/agent_config_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "executors/mcp/toml_json.h"
#include "utils/async/runtime.h"
#include "utils/fs/fd_io.h"
#include "utils/fs/file_replace.h"
#include "utils/json/jsonc.h"
#include "utils/json/node.h"
#include "utils/text/text.h"

namespace zq::executors::mcp {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

bool is_blank(std::string_view text) { return utils::trim_whitespace(text).empty(); }

// The file's text; nothing when it does not exist.
std::expected<std::optional<std::string>, ExecutorError> read_text(const fs::path& path) {
  auto text = utils::read_file(path);
  // A missing file is a success without text, which lets `load` tell it from an empty file; any
  // other failure stays an error.
  if (!text && text.error() == std::errc::no_such_file_or_directory) return std::nullopt;
  if (!text) return std::unexpected(ExecutorError::io(text.error()));
  if (!utils::is_valid_utf8(*text)) return std::unexpected(ExecutorError::io(utils::IoError{utils::IoError::Kind::invalid_data, "stream did not contain valid UTF-8"}));
  return std::move(*text);
}

// Blank text counts as an empty document for TOML and JSONC, but plain JSON goes to the strict
// parser, where empty text is an error.
std::expected<Json, ExecutorError> parse_document(const fs::path& path, const McpConfig& config,
                                                  std::string_view text) {
  if (config.is_toml_config) {
    if (is_blank(text)) return Json::object();
    return toml_to_json(text);
  }
  if (is_jsonc_file(path)) {
    if (is_blank(text)) return Json::object();
    // Text holding just comments parses to no value and becomes an empty object. When the lenient
    // parse fails, control falls through to the strict parser, whose error is the one reported.
    if (auto lenient = utils::jsonc::parse(text)) return lenient->value_or(Json::object());
  }
  auto strict = utils::json::parse_ordered(text);
  if (!strict) return std::unexpected(ExecutorError::json(std::move(strict.error())));
  return std::move(*strict);
}

// `existed` lets `update` skip an unchanged document; one that came from the template still has to
// be written.
struct Loaded {
  Json document;
  bool existed = false;
};

std::expected<Loaded, ExecutorError> load(const fs::path& path, const McpConfig& config) {
  auto text = read_text(path);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return Loaded{config.template_ ? *config.template_ : Json::object(), false};
  auto document = parse_document(path, config, **text);
  if (!document) return std::unexpected(std::move(document.error()));
  return Loaded{std::move(*document), true};
}

// Takes no lock itself: both callers already hold the file's mutex, and locking it again on the
// same thread would be undefined for a std::mutex.
std::expected<void, ExecutorError> store(const fs::path& path, const McpConfig& config, const Json& document) {
  std::string text;
  if (config.is_toml_config) {
    auto toml = json_to_toml(document);
    if (!toml) return std::unexpected(std::move(toml.error()));
    text = std::move(*toml);
  } else if (is_jsonc_file(path)) {
    // Reads the file again because the parsed document has lost its comments and layout; the merge
    // needs the text itself.
    auto current = read_text(path);
    text = update_jsonc_content(current && *current ? std::string_view(**current) : std::string_view("{}"), document);
  } else {
    // The replace handler turns invalid UTF-8 inside a string into U+FFFD, where the default
    // handler would throw.
    text = document.dump(2, ' ', false, Json::error_handler_t::replace);
  }
  auto written = utils::replace_file(path, text, {.keep_mode = true, .follow_symlinks = true});
  if (!written) return std::unexpected(ExecutorError::spawn_error(written.error().code()));
  return {};
}

std::expected<void, ExecutorError> update(const fs::path& path, const McpConfig& config,
                                          const std::function<void(Json&)>& edit) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ExecutorError::spawn_error(ec));
  }
  // Held until return, so the read, the edit and the write form one unit against other writers of
  // this file. `edit` must therefore not lock the same file again.
  std::lock_guard guard(agent_config_file_lock(path));
  auto loaded = load(path, config);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  Json document = loaded->document;
  edit(document);
  // Ordered JSON compares members in sequence, so an edit that merely reorders keys still counts
  // as a change and is written.
  if (loaded->existed && document == loaded->document) return {};
  return store(path, config, document);
}

}  // namespace

// Entries are not removed, so the returned reference stays valid until the registry is destroyed
// at exit. `registry_lock` covers the map lookup alone and is released before the caller locks the
// file's mutex.
std::mutex& agent_config_file_lock(const fs::path& path) {
  static std::mutex registry_lock;
  static std::map<fs::path, std::unique_ptr<std::mutex>> locks;
  std::error_code ec;
  // Resolves the part of the path that exists and keeps the rest, so a link and its target share
  // one mutex and a file not yet created still gets a key.
  fs::path key = fs::weakly_canonical(path, ec);
  if (ec) key = fs::absolute(path, ec);
  std::lock_guard guard(registry_lock);
  auto& slot = locks[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

bool is_jsonc_file(const fs::path& path) {
  const std::string ext = path.extension().string();
  constexpr std::string_view jsonc = ".jsonc";
  // The size check must come first: `std::equal` reads as many characters from `jsonc` as `ext`
  // has.
  return ext.size() == jsonc.size() && std::equal(ext.begin(), ext.end(), jsonc.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

boost::asio::awaitable<std::expected<Json, ExecutorError>> read_agent_config(fs::path path, McpConfig config) {
  // Capturing by reference works because the parameters were taken by value and live in the
  // coroutine frame while it is suspended here.
  co_return co_await utils::run_blocking([&]() -> std::expected<Json, ExecutorError> {
    auto loaded = load(path, config);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return std::move(loaded->document);
  });
}

boost::asio::awaitable<std::expected<void, ExecutorError>> write_agent_config(fs::path path, McpConfig config,
                                                                              Json document) {
  co_return co_await utils::run_blocking([&] {
    // Locked inside the blocking function, so the same pool thread locks and unlocks it and the
    // wait does not hold up the awaiting executor.
    std::lock_guard guard(agent_config_file_lock(path));
    return store(path, config, document);
  });
}

boost::asio::awaitable<std::expected<void, ExecutorError>> update_agent_config(fs::path path, McpConfig config,
                                                                               std::function<void(Json&)> edit) {
  co_return co_await utils::run_blocking([&] { return update(path, config, edit); });
}

// Keys are matched whole, so "amp.mcpServers" is one step, not two. An empty path gives the
// document itself if it is an object.
Json get_mcp_servers_from_config_path(const Json& document, const std::vector<std::string>& servers_path) {
  const Json* current = &document;
  for (const auto& key : servers_path) {
    if (!current->is_object()) return Json::object();
    auto it = current->find(key);
    if (it == current->end()) return Json::object();
    current = &*it;
  }
  return current->is_object() ? *current : Json::object();
}

void set_mcp_servers_in_config_path(Json& document, const std::vector<std::string>& servers_path, Json servers) {
  if (!document.is_object()) document = Json::object();
  Json* current = &document;
  // Stops before the last key, which receives `servers`. With the path {"a", "b"} and the document
  // 5, the document becomes {}, then "a" becomes {}, and "b" is set inside it.
  for (std::size_t i = 0; i + 1 < servers_path.size(); ++i) {
    Json& next = (*current)[servers_path[i]];
    if (!next.is_object()) next = Json::object();
    current = &next;
  }
  (*current)[servers_path.back()] = std::move(servers);
}

std::string update_jsonc_content(std::string_view current, const Json& document) {
  auto tree = utils::jsonc::Document::parse(current);
  if (!tree) tree = utils::jsonc::Document::parse("{}");
  tree->merge_root(document);
  return tree->render();
}

Json run_mcp_servers(BaseCodingAgent agent, const ExecutionEnv& env) {
  if (env.mcp_servers.empty()) return Json::object();
  Json servers = Json::object();
  for (const auto& [name, server] : env.mcp_servers) servers[name] = server ? *server : Json();
  servers = adapt_mcp_servers(agent, std::move(servers));
  // Runs after the adaptation, so a `meta` key is absent from the result whether the run or the
  // adaptation put it there.
  servers.erase("meta");
  return servers;
}

bool takes_run_mcp_servers(BaseCodingAgent agent) {
  return agent == BaseCodingAgent::CLAUDE_CODE || agent == BaseCodingAgent::CODEX;
}

}  // namespace zq::executors::mcp

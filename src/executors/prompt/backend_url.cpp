#include "executors/prompt/backend_url.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "utils/fs/assets.h"
#include "utils/process/env.h"
#include "utils/process/port_file.h"
#include "utils/text/text.h"

namespace zq::executors {

namespace {

// A value that is not UTF-8 counts as unset.
std::optional<std::string> process_env_var(std::string_view name) {
  auto value = utils::env::get(name);
  if (value && !utils::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> resolve_backend_base_url(const ExecutionEnv* env) {
  if (env) {
    if (auto url = env->get("ZELQO_BACKEND_URL"); url && !utils::trim_whitespace(*url).empty())
      return std::string(utils::trim_whitespace(*url));
  }
  if (auto url = process_env_var("ZELQO_BACKEND_URL"); url && !utils::trim_whitespace(*url).empty()) return url;

  std::string host = process_env_var("MCP_HOST").or_else([] { return process_env_var("HOST"); }).value_or("127.0.0.1");
  if (host == "::" || host == "[::]" || host == "0.0.0.0") host = "127.0.0.1";
  std::optional<std::string> port;
  for (const char* name : {"MCP_PORT", "BACKEND_PORT", "PORT"}) {
    if ((port = process_env_var(name))) break;
  }
  if (port && !utils::trim_whitespace(*port).empty()) return "http://" + host + ":" + *port;

  std::ifstream in(utils::port_file_path("zelqo"));
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  if (!utils::is_valid_utf8(content) || utils::trim_whitespace(content).empty()) return std::nullopt;
  return "http://127.0.0.1:" + std::string(utils::trim_whitespace(content));
}

std::optional<std::string> node_compile_cache_dir() {
  auto base = utils::user_cache_base_dir();
  if (!base) return std::nullopt;
  const std::filesystem::path dir = *base / "zelqo" / "node-compile-cache";
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  std::string text = dir.string();
  if (!utils::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace zq::executors

/*
 * Turns a pinned package specification into the command that starts its already unpacked bin.
 * try_resolve consults the answers remembered for the process, finds Node.js if that has not been
 * done, and runs look_up on the blocking pool. look_up goes from the package's directory to
 * package.json, to the bin's file and to its kind, and gives up at the first step that does not
 * fit. Since misses are remembered too, a package unpacked after its first lookup is not noticed
 * until the process restarts.
 */
#include "executors/npx_cache.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "utils/async/runtime.h"
#include "utils/fs/path.h"
#include "utils/process/env.h"
#include "utils/process/shell.h"

namespace zq::executors::npx_cache {

namespace fs = std::filesystem;

namespace {

// The mutex guards the other fields. An empty value in `answers` is a remembered miss, while an
// absent key means not looked up yet. `node_known` makes the same distinction for `node`, which is
// empty both before the search and after a failed one.
struct ProcessCache {
  std::mutex mutex;
  std::map<std::string, std::optional<Hit>, std::less<>> answers;
  bool node_known = false;
  std::optional<fs::path> node;
};

// Built on first use and kept until the process exits, so work on another thread may hold a
// reference to it.
ProcessCache& process_cache() {
  static ProcessCache cache;
  return cache;
}

// The error_code overload does not throw: a missing or unreadable path is simply not a directory.
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// A configured cache without an "_npx" directory does not end the search; the one under the home
// directory is tried next.
std::optional<fs::path> npx_dir() {
  if (auto configured = utils::env::get("npm_config_cache")) {
    fs::path dir = fs::path(*configured) / "_npx";
    if (is_dir(dir)) return dir;
  }
  if (auto home = utils::home_dir()) {
    fs::path dir = *home / ".npm" / "_npx";
    if (is_dir(dir)) return dir;
  }
  return std::nullopt;
}

// "@scope/name@1" -> "@scope/name"; "name@1" -> "name".
std::string package_name(std::string_view spec) {
  // Starting at 1 skips the scope's own '@': in "@scope/name@1" the match is at 11, not 0. Without
  // a version, find gives npos and substr keeps the whole text.
  const auto at = spec.find('@', spec.starts_with('@') ? 1 : 0);
  return std::string(spec.substr(0, at));
}

enum class BinKind { javascript, executable, unknown };

// JavaScript by its extension or a "#!" line naming node; a native program
// (ELF, Mach-O) or another "#!" script starts as it is.
BinKind bin_kind(const fs::path& bin) {
  const auto extension = bin.extension();
  // The name decides before the file is opened, so even an empty "cli.js" counts as JavaScript.
  if (extension == ".js" || extension == ".cjs" || extension == ".mjs") return BinKind::javascript;
  std::ifstream in(bin, std::ios::binary);
  std::string head(256, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // Cut to what was really read; a file that cannot be opened leaves an empty head and ends as
  // unknown.
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (head.starts_with("#!")) {
    const auto first_line = std::string_view(head).substr(0, head.find('\n'));
    // "#!/usr/bin/env node" and "#!/usr/local/bin/node" both match, as the word may stand anywhere
    // in the line.
    return first_line.find("node") != std::string_view::npos ? BinKind::javascript : BinKind::executable;
  }
  // The first literal is split because a hex escape takes in every hex digit after it: unsplit,
  // the 'E' would become part of the escape.
  static constexpr std::string_view kMagics[] = {"\x7f" "ELF", "\xfe\xed\xfa\xce", "\xfe\xed\xfa\xcf",
                                                 "\xce\xfa\xed\xfe", "\xcf\xfa\xed\xfe", "\xca\xfe\xba\xbe"};
  for (const auto magic : kMagics)
    if (head.starts_with(magic)) return BinKind::executable;
  return BinKind::unknown;
}

// "bin" may be one path or a map from command names to paths. A single entry is taken whatever its
// name; among several, the one named like the package without its scope is needed, so
// "@scope/tool" picks "tool". An empty map finds nothing.
std::optional<std::string> entry_script_name(const nlohmann::json& package, const std::string& name) {
  const auto bin = package.find("bin");
  if (bin == package.end()) return std::nullopt;
  if (bin->is_string()) return bin->get<std::string>();
  if (!bin->is_object()) return std::nullopt;
  if (bin->size() == 1) {
    const auto& only = bin->begin().value();
    return only.is_string() ? std::optional(only.get<std::string>()) : std::nullopt;
  }
  const auto slash = name.find('/');
  const std::string unscoped = slash == std::string::npos ? name : name.substr(slash + 1);
  const auto entry = bin->find(unscoped);
  if (entry == bin->end() || !entry->is_string()) return std::nullopt;
  return entry->get<std::string>();
}

}  // namespace

std::string cache_key(std::string_view spec) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(spec.data(), spec.size(), digest, &size, EVP_sha512(), nullptr);
  std::string out;
  // Two digits per byte keep leading zeros: 10 becomes "0a". With a plain "a" the key would be too
  // short to match its directory.
  for (int i = 0; i < 8; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

std::optional<Hit> look_up(std::string_view spec, const std::optional<fs::path>& node) {
  const auto cache = npx_dir();
  if (!cache) return std::nullopt;
  const std::string key = cache_key(spec);
  const std::string name = package_name(spec);
  // A scoped name adds two levels, "@scope" and "name" below it.
  const fs::path package_dir = *cache / key / "node_modules" / name;
  if (!is_dir(package_dir)) {
    spdlog::debug("npx cache miss: package directory not found (package_spec={}, hash={}, path={})", spec, key,
                  package_dir.string());
    return std::nullopt;
  }
  std::ifstream in(package_dir / "package.json");
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // line makes a miss.
  const auto package = nlohmann::json::parse(text.str(), nullptr, false);
  if (package.is_discarded() || !package.is_object()) return std::nullopt;
  const auto script_name = entry_script_name(package, name);
  if (!script_name) return std::nullopt;
  const fs::path script = package_dir / *script_name;
  std::error_code ec;
  if (!fs::is_regular_file(script, ec)) {
    spdlog::debug("npx cache: bin entry point file not found (path={})", script.string());
    return std::nullopt;
  }
  switch (bin_kind(script)) {
    case BinKind::javascript:
      if (!node) return std::nullopt;
      spdlog::info("npx cache hit: using cached package directly (package_spec={}, node={}, script={})", spec,
                   node->string(), script.string());
      return Hit{*node, script};
    case BinKind::executable:
      // Needed only for a bin that is started itself; JavaScript is read by Node.js and may lack
      // the execute bit.
      if (::access(script.c_str(), X_OK) != 0) {
        spdlog::debug("npx cache: bin is not executable (path={})", script.string());
        return std::nullopt;
      }
      spdlog::info("npx cache hit: starting the cached program directly (package_spec={}, program={})", spec,
                   script.string());
      return Hit{script, std::nullopt};
    case BinKind::unknown:
      break;
  }
  spdlog::debug("npx cache: bin is neither JavaScript nor a program (path={})", script.string());
  return std::nullopt;
}

boost::asio::awaitable<std::optional<Hit>> try_resolve(std::string spec) {
  ProcessCache& cache = process_cache();
  bool node_known;
  {
    // The lock ends with this block, before the first co_await: a suspended coroutine must not
    // hold a mutex, since it may resume on another thread.
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.answers.find(spec); it != cache.answers.end()) co_return it->second;
    node_known = cache.node_known;
  }
  if (!node_known) {
    // Two first lookups may race to here; the first answer stored is kept.
    auto op = utils::resolve_executable_path("node");
    auto node = co_await std::move(op);
    std::lock_guard lock(cache.mutex);
    // Marked as known even when nothing was found, so a missing Node.js is not searched for again.
    if (!cache.node_known) cache.node = std::move(node), cache.node_known = true;
  }
  auto op = utils::run_blocking([&cache, spec = std::move(spec)] {
    std::lock_guard lock(cache.mutex);
    // Another task may have stored this answer since the first check. As the lock is held through
    // look_up, tasks asking for the same package at once do the file work a single time.
    if (auto it = cache.answers.find(spec); it != cache.answers.end()) return it->second;
    auto answer = look_up(spec, cache.node);
    cache.answers.emplace(spec, answer);
    return answer;
  });
  co_return co_await std::move(op);
}

}  // namespace zq::executors::npx_cache

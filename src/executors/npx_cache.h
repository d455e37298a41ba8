// Finding a pinned npx package (`name@version`) that npm already unpacked in
// its npx cache, so that its bin can be started without npx: a JavaScript
// entry with Node.js, a native program or a script with an interpreter of
// its own as it is. Every problem is a miss. The process remembers each package's
// answer, misses included, and looks Node.js up once; one mutex guards the
// remembered answers and is held across the file-system work of a lookup.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zq::executors::npx_cache {

// How to start a cached bin: `program`, then `script` when the bin is
// JavaScript run by `program` (Node.js); a bin started as it is has none.
struct Hit {
  std::filesystem::path program;
  std::optional<std::filesystem::path> script;
  bool operator==(const Hit&) const = default;
};

// The first 8 bytes of the package specification's SHA-512, as 16 lower-case
// hex digits: the name of its directory in the npx cache.
std::string cache_key(std::string_view package_spec);

// One lookup, not remembered: a hit needs the package's bin in the cache
// ($npm_config_cache/_npx, else ~/.npm/_npx) and, for JavaScript, `node`.
// A bin that is neither JavaScript nor an executable file that starts as it
// is (a native program, a "#!" script) is a miss: npx knows how to run it.
std::optional<Hit> look_up(std::string_view package_spec, const std::optional<std::filesystem::path>& node);

// The remembered answer, else a lookup (on the blocking pool) that is remembered.
boost::asio::awaitable<std::optional<Hit>> try_resolve(std::string package_spec);

}  // namespace zq::executors::npx_cache

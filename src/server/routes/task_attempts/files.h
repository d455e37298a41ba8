// The raw files of an attempt's working copy, served for the web UI's
// previews: GET /{*path} below the workspace's base directory (the workspace
// directory, or its `agent_working_dir` inside it), one byte range at most,
// files up to 100 MiB. Stateless beyond AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/headers.h"
#include "server/http/router.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zq::server::routes::task_attempts::files {

inline constexpr std::uint64_t kMaxServedFileBytes = 104857600;

// Both offsets inclusive; start <= end < the file's size.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// The one range of a "bytes=START-[END]" Range header that fits a file of
// `size` bytes, END cut to the last byte; nothing for an absent header, a
// suffix range, a list or any other form, which is then served whole.
std::optional<ByteRange> parse_range_header(const http::Headers& headers, std::uint64_t size);

// The content type by the last component's extension, from this route's own
// table; "application/octet-stream" for every other file.
std::string_view mime_from_extension(std::string_view path);

// "/{*path}" behind the wildcard workspace loader.
http::Router router(const AppState& state);

}  // namespace zq::server::routes::task_attempts::files

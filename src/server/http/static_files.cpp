/*
 * Turns a request path into a file response in two steps: resolve_below maps the path to a real
 * file under the root, and serve_file builds status, headers and a FileBody, narrowed to one byte
 * range if asked. serve_dir joins them in a handler and falls back to the root's index.html with
 * status 404. Either step reports failure as nullopt, so a refused path and an unreadable file end
 * alike.
 */
#include "server/http/static_files.h"

#include "server/http/mime.h"

#include <unistd.h>

#include <charconv>
#include <system_error>

namespace zq::server::http {

namespace fs = std::filesystem;

namespace {

struct Range {
  std::uint64_t first, last;  // inclusive
};

// nullopt: no usable single range (serve everything); a range with first >
// last: unsatisfiable.
std::optional<Range> parse_range(std::string_view header, std::uint64_t size) {
  if (!header.starts_with("bytes=")) return std::nullopt;
  header.remove_prefix(6);
  if (header.find(',') != std::string_view::npos) return std::nullopt;
  auto dash = header.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  // The whole text must be a number: from_chars stops at the first other character, so "5x" fails
  // the end check, and a value too large for 64 bits fails through ec.
  auto number = [](std::string_view t) -> std::optional<std::uint64_t> {
    std::uint64_t v;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
    return v;
  };
  auto a = header.substr(0, dash), b = header.substr(dash + 1);
  if (a.empty()) {  // the last n bytes
    auto n = number(b);
    if (!n) return std::nullopt;
    if (*n == 0 || size == 0) return Range{1, 0};
    // A count beyond the size is capped: of 14 bytes, "-3" gives 11 to 13 and "-50" gives 0 to 13.
    return Range{size - std::min(*n, size), size - 1};
  }
  auto first = number(a);
  if (!first) return std::nullopt;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!b.empty()) {
    auto l = number(b);
    // Compared before the cap, so "20-30" of a 14-byte file ends as unsatisfiable instead of being
    // ignored as reversed.
    if (!l || *l < *first) return std::nullopt;
    last = std::min(*l, last);
  }
  if (*first >= size) return Range{1, 0};
  return Range{*first, last};
}

// Compares whole components, so /srv/site2 is not below /srv/site; base itself passes. Both paths
// must be canonical, since ".." would be compared as plain text.
bool is_below(const fs::path& base, const fs::path& p) {
  auto b = base.begin(), pi = p.begin();
  for (; b != base.end(); ++b, ++pi)
    if (pi == p.end() || *b != *pi) return false;
  return true;
}

}  // namespace

std::optional<Response> serve_file(const Request& req, const fs::path& file, unsigned status) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  auto size = fs::file_size(file, ec);
  if (ec || ::access(file.c_str(), R_OK) != 0) return std::nullopt;
  Response r;
  r.status = status;
  r.headers.set("Content-Type", std::string(mime_type_for(file)));
  r.headers.set("Accept-Ranges", "bytes");
  FileBody body{file, 0, size};
  // The 404 fallback ignores Range, as a 206 would replace its status.
  if (auto header = req.header("Range"); header && status == 200) {
    if (auto range = parse_range(*header, size)) {
      if (range->first > range->last) {
        auto refused = Response::empty(416);
        refused.headers.set("Content-Range", "bytes */" + std::to_string(size));
        return refused;
      }
      r.status = 206;
      r.headers.set("Content-Range", "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) +
                                         "/" + std::to_string(size));
      // FileBody takes an offset and a length: 0-6 becomes 0 and 7.
      body = FileBody{file, range->first, range->last - range->first + 1};
    }
  }
  r.body = std::move(body);
  return r;
}

std::optional<fs::path> resolve_below(const fs::path& root, std::string_view request_path) {
  std::error_code ec;
  auto base = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path candidate = base;
  // Decoded before the split, so that %2e%2e and %2f meet the segment checks as ".." and "/".
  auto decoded = percent_decode(request_path);
  std::string_view rest = decoded;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto seg = rest.substr(0, slash);
    if (seg == "..") return std::nullopt;
    if (seg.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) return std::nullopt;
    if (!seg.empty() && seg != ".") candidate /= seg;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  auto resolved = fs::canonical(candidate, ec);
  if (ec || !is_below(base, resolved)) return std::nullopt;
  if (fs::is_directory(resolved, ec)) {
    // Resolved and checked again because index.html may itself be a link that leads out of base.
    resolved = fs::canonical(resolved / "index.html", ec);
    if (ec || !is_below(base, resolved)) return std::nullopt;
  }
  return resolved;
}

Handler serve_dir(fs::path root) {
  return [root = std::move(root)](Request& req) -> boost::asio::awaitable<Response> {
    if (req.method != "GET" && req.method != "HEAD") {
      auto r = Response::empty(405);
      r.headers.set("Allow", "GET,HEAD");
      co_return r;
    }
    if (auto file = resolve_below(root, req.path()))
      if (auto r = serve_file(req, *file)) co_return std::move(*r);
    if (auto index = resolve_below(root, "/index.html"))
      if (auto r = serve_file(req, *index, 404)) co_return std::move(*r);
    co_return Response::empty(404);
  };
}

}  // namespace zq::server::http

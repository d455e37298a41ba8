/*
 * Serves compressed files held in memory by path. The constructor sorts the entries, get finds one
 * by binary search and decompresses it anew on each call, and resolve turns a request path into a
 * list of candidate keys and returns the first that get can deliver. The content type is then
 * worked out from the key that matched and the decompressed bytes. Entries only refer to their
 * compressed bytes, so that memory must outlive the bundle.
 */
#include "desktop/web_assets.h"

#include "utils/fs/embedded_files.h"
#include "utils/text/text.h"

#include <brotli/decode.h>

#include <algorithm>

namespace zq::embedded {
std::span<const zq::utils::EmbeddedFile> web_assets();
}

namespace zq::desktop {

namespace {

// The whole input is handed over at the start, so the loop repeats only while output is pending.
// If the decoder asks for more input the stream is truncated, and that ends as nothing, just like
// corrupt data.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> in) {
  std::vector<std::uint8_t> out;
  out.reserve(in.size());
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  size_t avail_in = in.size();
  const std::uint8_t* next_in = in.data();
  std::uint8_t buffer[16384];
  BrotliDecoderResult result;
  do {
    // The output window starts afresh each round while avail_in and next_in carry on. next_out
    // ends behind the last byte written, so only that part of the buffer is appended.
    size_t avail_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), buffer, next_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // Released before the result is examined, so both returns below are covered.
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::string percent_decode(std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // Two characters must follow the percent sign: "%2E" becomes ".", while "%zz" or a trailing
    // "%4" is copied unchanged.
    if (path[i] == '%' && i + 2 < path.size()) {
      const int hi = hex(path[i + 1]);
      const int lo = hex(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(path[i]);
  }
  // Escapes can produce bytes that are not UTF-8, such as "%ff%fe", so the text is repaired only
  // after everything is decoded.
  return utils::utf8_lossy(out);
}

std::string_view extension_type(std::string_view path) {
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  const auto ext = path.substr(dot + 1);
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json" || ext == "map") return "application/json";
  if (ext == "webmanifest") return "application/manifest+json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "txt") return "text/plain";
  return {};
}

std::string_view signature_type(std::span<const std::uint8_t> b) {
  // Compared as unsigned bytes, because where char is signed "\x89" is negative and would never
  // equal 0x89.
  auto starts = [&](std::string_view sig) {
    return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin(),
                                                [](char c, std::uint8_t x) { return static_cast<std::uint8_t>(c) == x; });
  };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // Bytes 4 to 7 of a RIFF file hold its size, so they are skipped and the format name is read at
  // offset 8; 12 bytes are needed for that.
  if (b.size() >= 12 && starts("RIFF") && std::string_view(reinterpret_cast<const char*>(b.data()) + 8, 4) == "WEBP")
    return "image/webp";
  if (starts("wOF2")) return "font/woff2";
  return {};
}

}  // namespace

const WebAssetBundle& WebAssetBundle::embedded() {
  // Built on the first call and shared afterwards; the language makes this initialization safe
  // across threads. The file names get their leading "/" here.
  static const WebAssetBundle bundle = [] {
    std::vector<Entry> entries;
    for (const auto& file : zq::embedded::web_assets()) entries.push_back({"/" + std::string(file.name), file.bytes});
    return WebAssetBundle(std::move(entries));
  }();
  return bundle;
}

WebAssetBundle::WebAssetBundle(std::vector<Entry> entries) : entries_(std::move(entries)) {
  // get relies on this order for its binary search.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
}

std::optional<std::vector<std::uint8_t>> WebAssetBundle::get(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, std::string_view k) { return e.key < k; });
  // lower_bound gives the first key not less than the one wanted, which may be a different key or
  // the end.
  if (it == entries_.end() || it->key != key) return std::nullopt;
  return brotli_decode(it->compressed);
}

std::optional<WebAsset> WebAssetBundle::resolve(std::string_view request_path) const {
  std::string_view path = request_path;
  // Removes one slash only: "/" becomes empty and then "index.html", and "/assets/" is looked up
  // as "/assets".
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }
  // A path that began with two slashes still has one here, so a second is not added.
  const std::string key = decoded.starts_with('/') ? decoded : "/" + decoded;
  // "/splash" matches at the second candidate. "/projects/123" misses three times and gets
  // "/index.html", so an unknown path receives the main page. An entry that cannot be decompressed
  // is passed over like a missing one.
  for (const auto& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (auto bytes = get(candidate)) {
      // Uses the matched key, not the request, so "/splash" is typed as "/splash.html". It must
      // run before the bytes are moved out below.
      auto type = asset_mime_type(candidate, *bytes);
      return WebAsset{candidate, std::move(*bytes), std::move(type)};
    }
  }
  return std::nullopt;
}

std::string asset_mime_type(std::string_view path, std::span<const std::uint8_t> bytes) {
  if (path.ends_with(".svg")) return "image/svg+xml";
  if (auto by_signature = signature_type(bytes); !by_signature.empty()) return std::string(by_signature);
  if (auto by_extension = extension_type(path); !by_extension.empty()) return std::string(by_extension);
  return "text/html";
}

}  // namespace zq::desktop

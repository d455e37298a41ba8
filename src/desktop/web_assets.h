// The web pages built into the program (src/desktop/web): brotli-compressed
// files by path ("/splash.html"), resolved the way the shell's "zelqo"
// scheme serves them, with the SHA-256 digests of their scripts. Immutable;
// thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zq::desktop {

struct ScriptDigest {
  std::string_view path;
  std::string_view digest;  // "'sha256-<base64>'"
};

std::span<const ScriptDigest> script_digests();

struct WebAsset {
  std::string key;  // the entry served, "/index.html"
  std::vector<std::uint8_t> bytes;
  std::string mime_type;
};

class WebAssetBundle {
 public:
  // (path key, compressed bytes), keys with a leading "/".
  struct Entry {
    std::string key;
    std::span<const std::uint8_t> compressed;
  };

  // The bundle compiled into the program.
  static const WebAssetBundle& embedded();
  explicit WebAssetBundle(std::vector<Entry> entries);

  // The decompressed file of that exact key; nothing when absent or undecodable.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  const std::vector<Entry>& entries() const { return entries_; }

  // A request path under the scheme: the key, then ".html", then "/index.html"
  // below it, then "/index.html". Nothing only when even that is missing.
  std::optional<WebAsset> resolve(std::string_view request_path) const;

 private:
  std::vector<Entry> entries_;  // sorted by key
};

// The content type of `bytes` served for `path`: by signature, else by the
// path's extension, else HTML; ".svg" paths by extension.
std::string asset_mime_type(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace zq::desktop

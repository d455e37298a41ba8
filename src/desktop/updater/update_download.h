// An update archive as it downloads: a private temporary file (0600, its
// name removed at once, so nothing is left behind whatever happens) that
// refuses to grow past a ceiling, read back through a read-only mapping for
// the signature check and the installation. One download; not thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zq::desktop::updater {

class UpdateDownload {
 public:
  // An empty file in `dir`, taking at most `limit` bytes.
  static std::expected<UpdateDownload, std::string> create(const std::filesystem::path& dir, std::uint64_t limit);
  ~UpdateDownload();
  UpdateDownload(UpdateDownload&& other) noexcept;
  UpdateDownload& operator=(UpdateDownload&&) = delete;

  // Refuses, writing nothing, a piece that would pass the limit.
  std::expected<void, std::string> append(std::string_view piece);
  std::uint64_t size() const { return size_; }
  // Everything written, valid while this lives.
  std::expected<std::string_view, std::string> contents();

 private:
  UpdateDownload(int fd, std::uint64_t limit) : fd_(fd), limit_(limit) {}

  int fd_ = -1;
  std::uint64_t limit_ = 0;
  std::uint64_t size_ = 0;
  void* map_ = nullptr;  // set by contents(); no append after it
};

}  // namespace zq::desktop::updater

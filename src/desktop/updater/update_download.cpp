/*
 * Keeps a download in an unnamed temporary file and hands it back as one mapped view. The calls go
 * in order: create, any number of appends, then contents. The descriptor is the only hold on the
 * file, so closing it and removing the mapping frees the storage.
 */
#include "desktop/updater/update_download.h"

#include "utils/fs/fd_io.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace zq::desktop::updater {

std::expected<UpdateDownload, std::string> UpdateDownload::create(const std::filesystem::path& dir,
                                                                  std::uint64_t limit) {
  // mkostemp writes the chosen name over the X characters, so it needs a string it can change; the
  // unlink below uses the result.
  std::string name = (dir / "zelqo-update-XXXXXX").string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // 0600
  if (fd < 0) return std::unexpected(fmt::format("cannot store the update download in {}: {}", dir.string(),
                                                 utils::last_error().message()));
  ::unlink(name.c_str());
  return UpdateDownload(fd, limit);
}

UpdateDownload::~UpdateDownload() {
  if (map_) ::munmap(map_, size_);
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with no descriptor and no mapping, so its destructor releases nothing.
UpdateDownload::UpdateDownload(UpdateDownload&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), limit_(other.limit_), size_(other.size_), map_(std::exchange(other.map_, nullptr)) {}

std::expected<void, std::string> UpdateDownload::append(std::string_view piece) {
  // Written as a subtraction because size_ never passes limit_, while a sum could overflow. With a
  // limit of 8 and 5 stored, a piece of 4 is refused and one of 3 fits.
  if (piece.size() > limit_ - size_)
    return std::unexpected(fmt::format("the update download is larger than {} bytes", limit_));
  if (auto written = utils::write_all(fd_, piece); !written)
    return std::unexpected("cannot store the update download: " + written.error().message());
  size_ += piece.size();
  return {};
}

std::expected<std::string_view, std::string> UpdateDownload::contents() {
  // mmap refuses a length of zero, so an empty download is answered without it.
  if (size_ == 0) return std::string_view();
  // Mapped once and reused. The destructor unmaps by size_, so size_ must not change after this.
  if (!map_) {
    void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (map == MAP_FAILED) return std::unexpected("cannot read the update download: " + utils::last_error().message());
    map_ = map;
  }
  return std::string_view(static_cast<const char*>(map_), size_);
}

}  // namespace zq::desktop::updater

#include "executors/user_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cerrno>

#include "utils/file_replace.h"

namespace zq::executors {

namespace fs = std::filesystem;

std::expected<std::string, std::error_code> read_user_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::error_code err(errno, std::system_category());
      ::close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::expected<void, std::string> save_user_file(const fs::path& path, std::string_view text,
                                                const std::function<bool(std::string_view)>& readable) {
  auto old = read_user_file(path);
  if (!old && old.error() != std::errc::no_such_file_or_directory)
    return std::unexpected(
        fmt::format("cannot read {} to keep what it holds: {}", path.string(), old.error().message()));
  if (old && !readable(*old)) {
    auto copy = utils::keep_copy(path, *old);
    if (!copy)
      return std::unexpected(
          fmt::format("cannot keep a copy of {}, which this version cannot read: {}", path.string(), copy.error()));
    spdlog::warn("{} held nothing this version can read; kept it as {} before saving", path.string(),
                 copy->string());
  }
  if (auto written = utils::replace_file(path, text); !written) return std::unexpected(written.error().what());
  return {};
}

}  // namespace zq::executors

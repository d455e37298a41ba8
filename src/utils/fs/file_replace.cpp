/*
 * Writes whole files so that a name never leads to half-written content. `replace_file` fills a
 * temporary file beside the target, sets its mode, flushes it and only then renames it over the
 * old one. `keep_copy` instead creates a new dated file and never touches an existing one. Both
 * remove their own unfinished file when writing fails.
 */
#include "utils/fs/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

#include "utils/fs/fd_io.h"
#include "utils/text/text.h"

namespace zq::utils {

namespace fs = std::filesystem;

namespace {

// All of `data`, then on disk when `sync`.
std::expected<void, int> write_synced(int fd, std::string_view data, bool sync) {
  if (auto written = write_all(fd, data); !written) return std::unexpected(written.error().value());
  if (sync && ::fsync(fd) != 0) return std::unexpected(errno);
  return {};
}

std::unexpected<std::system_error> failure(const std::string& what, int err) {
  return std::unexpected(std::system_error(err, std::system_category(), what));
}

// The file a chain of symbolic links ends at (which may not exist yet).
std::expected<fs::path, std::system_error> link_target(fs::path path) {
  // The limit ends a loop of links: a -> b -> a gives ELOOP after 40 hops.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    // A missing path is not a link either, so a dangling chain yields the name it points to.
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path next = fs::read_symlink(path, ec);
    if (ec) return std::unexpected(std::system_error(ec, "cannot follow " + path.string()));
    // A relative target counts from the link's own directory: "/x/s.json" linking to "real/s.json"
    // gives "/x/real/s.json".
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return failure("cannot follow " + path.string(), ELOOP);
}

}  // namespace

std::expected<void, std::system_error> replace_file(const fs::path& given, std::string_view text,
                                                    ReplaceOptions options) {
  fs::path path = given;
  if (options.follow_symlinks) {
    auto target = link_target(given);
    if (!target) return std::unexpected(std::move(target.error()));
    path = std::move(*target);
  }
  // The name's head only: a name near the file system's 255 bytes must still
  // leave room for the suffix.
  const std::string stem = path.filename().string().substr(0, 200);
  // In the same directory, because rename can't cross file systems. At most 200 bytes of name plus
  // 11 of suffix make 211.
  std::string temp = (path.parent_path() / (stem + ".tmp-XXXXXX")).string();
  // The call writes the chosen name back into `temp`, which the rename and the cleanup then use.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return failure("cannot create a file beside " + path.string(), errno);
  struct stat old {};
  if (options.new_mode != 0600) (void)::fchmod(fd, options.new_mode & 07777);
  // Comes after `new_mode` so that an existing file's bits win. The mask drops the file type that
  // `st_mode` also carries.
  if (options.keep_mode && ::stat(path.c_str(), &old) == 0) (void)::fchmod(fd, old.st_mode & 07777);
  // Flushed before the rename, or a crash could leave the new name on content that never reached
  // the disk.
  auto written = write_synced(fd, text, options.durable);
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return failure("cannot write " + path.string(), written.error());
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // Saved first, because the unlink may change errno.
    const int err = errno;
    ::unlink(temp.c_str());
    return failure("cannot replace " + path.string(), err);
  }
  if (!options.durable) return {};
  // The rename is a change to the directory, so that is flushed too. A bare "a.json" has no parent
  // path and means the current directory.
  const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::expected<fs::path, std::string> keep_copy(const fs::path& path, std::string_view content) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = path.filename().string() + ".bak-" + stamp;
  // Tries the plain name, then "-1" to "-99". The stamp counts whole seconds, so copies made close
  // together collide.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path copy = path.parent_path() / (attempt == 0 ? base : fmt::format("{}-{}", base, attempt));
    // O_EXCL makes the check and the creation one step, so two callers can't end up with the same
    // file.
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return std::unexpected(errno_text(errno));
    auto written = write_synced(fd, content, true);
    ::close(fd);
    if (!written) {
      ::unlink(copy.c_str());
      return std::unexpected(errno_text(written.error()));
    }
    return copy;
  }
  return std::unexpected(std::string("no free name for the copy"));
}

}  // namespace zq::utils

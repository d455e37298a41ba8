/*
 * Moves the refresh token between its file and the guarded in-memory copy. Loading parses the file
 * and publishes the result through `set`; saving prepares the whole replacement in a temporary
 * file and reaches `set` only after the rename, so `get` shows a new token no earlier than the
 * file holds it.
 */
#include "services/remote/auth/oauth_credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "utils/fs/fd_io.h"

namespace zq::services::auth {

namespace fs = std::filesystem;

void OAuthCredentials::load_from_file() {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return;
  auto bytes = utils::read_file(path_);
  if (!bytes) {
    spdlog::warn("failed to load OAuth credentials e={}", bytes.error().message());
    return;
  }
  auto stored = StoredCredentials::parse(*bytes);
  if (!stored) {
    spdlog::warn("failed to parse credentials file, renaming to .bad e={}", stored.error().message());
    auto bad = path_;
    bad.replace_extension("bad");
    std::error_code ignored;
    // An older ".bad" file is replaced. If the rename fails, the file stays where it is and the
    // memory is still not filled.
    fs::rename(path_, bad, ignored);
    return;
  }
  set(Credentials{std::move(stored->refresh_token), std::nullopt, std::nullopt});
}

std::optional<Credentials> OAuthCredentials::get() const {
  std::shared_lock lock(mutex_);
  return credentials_;
}

void OAuthCredentials::set(std::optional<Credentials> credentials) {
  std::unique_lock lock(mutex_);
  credentials_ = std::move(credentials);
}

std::expected<void, std::error_code> OAuthCredentials::save(const Credentials& credentials) {
  std::lock_guard saving(save_mutex_);
  std::string text;
  try {
    text = StoredCredentials{credentials.refresh_token}.to_file_text();
  } catch (const std::exception&) {
    return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
  }
  auto tmp = path_;
  tmp.replace_extension("tmp");
  // A leftover may be a link or carry wider permissions: start from a new file.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return std::unexpected(utils::last_error());
  // `O_EXCL` fails if the name has reappeared since the unlink. The mode is set at creation, so
  // there is no moment at which others could open the file.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(utils::last_error());
  // The first error wins: a failed write skips `fsync`, while `close` runs either way so that the
  // descriptor does not leak.
  auto written = utils::write_all(fd, text);
  if (written && ::fsync(fd) != 0) written = std::unexpected(utils::last_error());
  if (::close(fd) != 0 && written) written = std::unexpected(utils::last_error());
  if (!written) return written;
  if (::rename(tmp.c_str(), path_.c_str()) != 0) return std::unexpected(utils::last_error());
  set(credentials);
  return {};
}

void OAuthCredentials::clear() {
  std::error_code ignored;
  fs::remove(path_, ignored);
  set(std::nullopt);
}

}  // namespace zq::services::auth

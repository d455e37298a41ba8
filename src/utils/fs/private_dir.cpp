/*
 * Makes directories that belong to this user alone, either at a fixed path, where whatever already
 * stands there has to pass an ownership and permission check, or under a random name that is
 * deleted with its owner.
 */
#include "utils/fs/private_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cerrno>

namespace zq::utils {
namespace fs = std::filesystem;

std::expected<void, std::error_code> check_private_dir(const fs::path& dir) {
  struct stat st {};
  // `lstat` describes a link itself, so a link to a suitable directory fails the `S_ISDIR` test
  // below.
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    spdlog::warn("Refusing directory {}: not a private directory of this user", dir.string());
    return std::unexpected(std::make_error_code(std::errc::permission_denied));
  }
  return {};
}

std::expected<void, std::error_code> ensure_private_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (ec) return std::unexpected(ec);
  // An existing entry is no error yet; the check that follows decides whether it is acceptable.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(std::error_code(errno, std::system_category()));
  return check_private_dir(dir);
}

std::expected<PrivateTempDir, std::error_code> PrivateTempDir::create(std::string_view prefix) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string templ = (base / (std::string(prefix) + "XXXXXX")).string();
  // Replaces the six X characters in place, so `templ` then holds the real name.
  if (::mkdtemp(templ.data()) == nullptr) return std::unexpected(std::error_code(errno, std::system_category()));
  return PrivateTempDir(fs::path(templ));
}

PrivateTempDir::~PrivateTempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);  // does not follow links inside
  if (ec) spdlog::warn("Could not remove temporary directory {}: {}", path_.string(), ec.message());
}

}  // namespace zq::utils

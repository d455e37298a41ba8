/*
 * Keeps short-lived files in a fresh directory that only the current user can open. create() makes
 * the directory, add() writes numbered files into it, and the destructor removes everything, so
 * returned paths are valid only while the object lives.
 */
#include "services/attempts/git_host/private_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "utils/fs/fd_io.h"

namespace zq::services::git_host {

namespace fs = std::filesystem;

CliResult<PrivateFiles> PrivateFiles::create() {
  std::string templ = (fs::temp_directory_path() / "zelqo-pr-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so templ holds the real directory name afterwards.
  if (!::mkdtemp(templ.data()))  // 0700
    return std::unexpected(
        CliError::failed("Failed to create temp file: " + std::error_code(errno, std::generic_category()).message()));
  return PrivateFiles(templ);
}

// Emptying the source's dir_ makes its destructor return early; otherwise it could delete the
// directory the new object now owns.
PrivateFiles::PrivateFiles(PrivateFiles&& other) noexcept : dir_(std::exchange(other.dir_, {})), count_(other.count_) {}

PrivateFiles::~PrivateFiles() {
  if (dir_.empty()) return;
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(dir_, ec);
}

CliResult<fs::path> PrivateFiles::add(std::string_view content, std::string_view what) {
  fs::path file = dir_ / std::to_string(++count_);
  // O_EXCL refuses a name that already exists instead of reusing that file.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return std::unexpected(
        CliError::failed("Failed to create temp file: " + std::error_code(errno, std::generic_category()).message()));
  auto written = utils::write_all(fd, content);
  ::close(fd);
  if (!written)
    return std::unexpected(CliError::failed("Failed to write " + std::string(what) + ": " + written.error().message()));
  return file;
}

}  // namespace zq::services::git_host

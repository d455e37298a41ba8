/*
 * Reports the size and reads the content of one working tree entry without following symbolic
 * links below the root. Both public functions let open_parent check the relative path and walk
 * down to the parent directory, then address the last name through that directory's descriptor.
 * Failures come back as text.
 */
#include "git/service/workdir_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "utils/fs/fd_io.h"

namespace zq::git {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  // Swapping hands the old descriptor to the source object, whose destructor closes it. In
  // open_parent, "next" thus closes the previous directory at the end of each round.
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Has to run directly after the failed call, before another one can change errno.
std::string os_error() { return std::strerror(errno); }

// The directory holding the last component (opened without following links) and that component's name.
std::expected<std::pair<Fd, std::string>, std::string> open_parent(const std::filesystem::path& root,
                                                                   std::string_view rel) {
  if (rel.empty() || rel.front() == '/') return std::unexpected("path is not relative to the working tree");
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= rel.size();) {
    std::size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    std::string part(rel.substr(start, end - start));
    // Refused wherever it occurs, so even "a/../b" is an error although it would stay inside the
    // tree.
    if (part == "..") return std::unexpected("path leaves the working tree");
    // Empty and "." parts are dropped: "a//./b" becomes "a" and "b".
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  if (parts.empty()) return std::unexpected("path names the working tree itself");
  // The root itself may be a link; O_NOFOLLOW applies only to the components below it.
  Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::unexpected(os_error());
  // Stops before the last part, which the caller handles and which may be a file or a link.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next(::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return std::unexpected(os_error());
    dir = std::move(next);
  }
  return std::pair{std::move(dir), std::move(parts.back())};
}

}  // namespace

std::expected<std::uint64_t, std::string> workdir_entry_size(const std::filesystem::path& root,
                                                             std::string_view rel) {
  auto parent = open_parent(root, rel);
  if (!parent) return std::unexpected(std::move(parent.error()));
  struct stat st {};
  // For a symbolic link this is the length of its target text, in line with read_workdir_entry,
  // which returns that text.
  if (::fstatat(parent->first.get(), parent->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(os_error());
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::string, std::string> read_workdir_entry(const std::filesystem::path& root, std::string_view rel) {
  auto parent = open_parent(root, rel);
  if (!parent) return std::unexpected(std::move(parent.error()));
  // Borrowed from "parent", which has to stay alive while dir is in use.
  int dir = parent->first.get();
  const char* name = parent->second.c_str();
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(os_error());
  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    ssize_t n = ::readlinkat(dir, name, target.data(), target.size());
    if (n < 0) return std::unexpected(os_error());
    // readlinkat writes no terminator, so the length comes from its return value.
    target.resize(static_cast<std::size_t>(n));
    return target;
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected("not a regular file");
  // The entry may be replaced after the check above: O_NOFOLLOW then rejects a link, and
  // O_NONBLOCK keeps the open from hanging on a pipe without a writer.
  Fd file(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return std::unexpected(os_error());
  auto content = utils::read_all(file.get());
  if (!content) return std::unexpected(content.error().message());
  return std::move(*content);
}

}  // namespace zq::git

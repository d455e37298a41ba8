/*
 * Stores a service's port and token in small per-user files, so that another process of the same
 * user can find them by name. A name is first turned into a path that depends on the worktree, the
 * application bundle or neither, and the token's path is derived from the port's. Writer and
 * reader must therefore see the same environment and directory, or they use different files. All
 * writes go through one replace-in-one-step helper, and all reads through one bounded helper.
 */
#include "utils/process/port_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <array>
#include <cerrno>
#include <string>

#include "utils/fs/fd_io.h"
#include "utils/fs/path.h"
#include "utils/fs/private_dir.h"
#include "utils/process/env.h"
#include "utils/text/text.h"

namespace zq::utils {
namespace fs = std::filesystem;
namespace {

// Gives the parse errors their own texts while letting them travel as std::error_code, like the
// file errors of the same calls.
class PortParseCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "port"; }
  std::string message(int code) const override {
    switch (static_cast<PortParseError>(code)) {
      case PortParseError::empty: return "cannot parse integer from empty string";
      case PortParseError::invalid_digit: return "invalid digit found in string";
      case PortParseError::too_large: return "number too large to fit in target type";
    }
    return "invalid port";
  }
  // Makes each of these errors compare equal to std::errc::invalid_argument, so callers need not
  // know this category.
  std::error_condition default_error_condition(int) const noexcept override {
    return std::make_error_condition(std::errc::invalid_argument);
  }
};

}  // namespace

// The environment variable wins; when it is unset or only whitespace, the id comes from the
// working directory. In /home/u/worktrees/ab12/src it is "ab12".
std::optional<std::string> worktree_id() {
  if (auto id = env::get("ZELQO_WORKTREE_ID")) {
    auto trimmed = trim_whitespace(*id);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  std::error_code ec;
  const std::string cwd = fs::current_path(ec).string();
  if (ec) return std::nullopt;
  constexpr std::string_view marker = "/worktrees/";
  const auto at = cwd.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + marker.size();
  // With no further '/', find gives npos and the count stays huge, so substr takes everything to
  // the end.
  auto id = cwd.substr(start, cwd.find('/', start) - start);
  if (id.empty()) return std::nullopt;
  return id;
}

fs::path port_file_dir(std::string_view name) {
  if (auto runtime = env::get("XDG_RUNTIME_DIR"); runtime && !runtime->empty())
    return fs::path(*runtime) / name;
  // The temporary directory may be shared between users, so the user id keeps their directories
  // apart.
  return system_temp_dir() / (std::string(name) + "-" + std::to_string(::geteuid()));
}

// For the name "srv" this gives srv-ab12.port in worktree ab12, srv-app.port when run from a macOS
// bundle and srv.port otherwise. The worktree is checked first, so it also wins inside a bundle.
fs::path port_file_path(std::string_view name) {
  const std::string n(name);
  if (auto id = worktree_id()) return port_file_dir(name) / (n + "-" + *id + ".port");
  if (auto exe = current_executable_path(); exe && exe->string().find(".app/Contents/") != std::string::npos)
    return port_file_dir(name) / (n + "-app.port");
  return port_file_dir(name) / (n + ".port");
}

std::error_code make_error_code(PortParseError e) {
  // One static instance, because an error_code keeps a pointer to its category and categories
  // compare by address.
  static const PortParseCategory category;
  return {static_cast<int>(e), category};
}

// Takes decimal digits with one optional leading '+'; a lone "+" is an invalid digit, not an empty
// string. Zero is accepted.
std::expected<std::uint16_t, std::error_code> parse_port(std::string_view text) {
  if (text.empty()) return std::unexpected(make_error_code(PortParseError::empty));
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::unexpected(make_error_code(PortParseError::invalid_digit));
  std::uint32_t port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected(make_error_code(PortParseError::invalid_digit));
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so `port` never passes 655359 and cannot overflow. "70000" is
    // refused when 7000 becomes 70000.
    if (port > 65535) return std::unexpected(make_error_code(PortParseError::too_large));
  }
  return static_cast<std::uint16_t>(port);
}

namespace {

// `text` as the whole of `path`, replaced in one step, 0600, in a directory
// that must be this user's alone.
std::expected<void, std::error_code> write_private_file(const fs::path& path, std::string_view text) {
  if (auto ok = ensure_private_dir(path.parent_path()); !ok) return ok;
  // The temporary file sits beside its target, because rename replaces in one step only within a
  // file system.
  std::string tmp = path.string() + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());  // created 0600
  if (fd < 0) return std::unexpected(last_error());
  // A short write counts as a failure, so a partial text is never renamed into place.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Kept now, since close may change errno.
  const auto write_error = last_error();
  ::close(fd);
  if (!written || ::rename(tmp.c_str(), path.c_str()) != 0) {
    const auto ec = written ? last_error() : write_error;
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  }
  return {};
}

// The first 4 KiB or so of `path`, which must sit in this user's own directory.
std::expected<std::string, std::error_code> read_private_file(const fs::path& path) {
  if (auto ok = check_private_dir(path.parent_path()); !ok) return std::unexpected(ok.error());
  // O_NOFOLLOW makes the open fail if the file itself is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(last_error());
  std::string text;
  std::array<char, 64> buf;
  ssize_t n;
  // Reading stops once 4096 bytes are held; a longer file is cut, not refused.
  while ((n = ::read(fd, buf.data(), buf.size())) > 0 && text.size() < 4096)
    text.append(buf.data(), static_cast<std::size_t>(n));
  const auto read_error = last_error();
  ::close(fd);
  if (n < 0) return std::unexpected(read_error);
  return text;
}

}  // namespace

std::expected<void, std::error_code> write_port_file(std::string_view name, std::uint16_t port) {
  const fs::path path = port_file_path(name);
  spdlog::debug("Writing port {} to {}", port, path.string());
  return write_private_file(path, std::to_string(port));
}

std::expected<std::uint16_t, std::error_code> read_port_file(std::string_view name) {
  const fs::path path = port_file_path(name);
  spdlog::debug("Reading port from {}", path.string());
  auto text = read_private_file(path);
  if (!text) return std::unexpected(text.error());
  // Surrounding whitespace, such as a final line feed, is dropped first, as parse_port would
  // refuse it.
  return parse_port(trim_whitespace(*text));
}

// Only the last extension changes, so an id with a dot survives: srv-v1.2.port becomes
// srv-v1.2.token.
fs::path token_file_path(std::string_view name) { return fs::path(port_file_path(name)).replace_extension(".token"); }

std::expected<void, std::error_code> write_token_file(std::string_view name, std::string_view token) {
  return write_private_file(token_file_path(name), token);
}

std::expected<std::string, std::error_code> read_token_file(std::string_view name) {
  auto text = read_private_file(token_file_path(name));
  if (!text) return std::unexpected(text.error());
  auto token = trim_whitespace(*text);
  // A file holding nothing but whitespace is an error, so a caller never receives an empty token.
  if (token.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  return std::string(token);
}

}  // namespace zq::utils

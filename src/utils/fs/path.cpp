/*
 * Finds the user's home, temporary and executable paths, and decides whether one path lies below
 * another. Most of the checks rest on `strip_path_prefix`, which compares components and never
 * looks at the disk, so callers resolve links first where links matter. The two `assert_`
 * functions guard deletions: they refuse "..", resolve the parent of the target, and then require
 * it to lie strictly below an accepted directory.
 */
#include "utils/fs/path.h"

#include <pwd.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <vector>

#include "utils/fs/private_dir.h"
#include "utils/process/env.h"

namespace zq::utils {
namespace fs = std::filesystem;
namespace {

// Dropping empty and "." parts makes "/a/./b/" equal to "/a/b". A ".." is kept as it is, and the
// leading "/" counts as a component.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    auto s = part.string();
    if (s.empty() || s == ".") continue;
    out.push_back(std::move(s));
  }
  return out;
}

// Text of a relative remainder: its components joined by "/", or "." for none.
std::string relative_text(const fs::path& rest) {
  std::string out;
  for (const auto& c : components(rest)) {
    if (!out.empty()) out += '/';
    out += c;
  }
  return out.empty() ? "." : out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

// Every existing component resolved, the missing tail kept as written.
std::optional<fs::path> resolve_parent_keep_name(const fs::path& p) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(p, ec);
  if (ec) return std::nullopt;
  fs::path parent = fs::weakly_canonical(absolute.parent_path(), ec);
  if (ec) return std::nullopt;
  return absolute.has_filename() ? parent / absolute.filename() : parent;
}

// The effective user id keeps users apart in a shared directory: id 1000 gives "/tmp/zelqo-1000"
// when TMPDIR is unset.
fs::path zelqo_temp_dir_name() { return system_temp_dir() / ("zelqo-" + std::to_string(::geteuid())); }

}  // namespace

std::optional<fs::path> home_dir() {
  if (auto home = env::get("HOME"); home && !home->empty()) return fs::path(*home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no figure, hence the fallback size.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // The call also returns 0 when the user has no entry, with `found` left null. The strings of
  // `pw` live in `buf`, so the directory is copied into a path before returning.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> current_executable_path() {
  std::error_code ec;
  // Relies on Linux's /proc; where the link can't be read the result is empty.
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

fs::path system_temp_dir() {
  if (auto tmp = env::get("TMPDIR"); tmp && !tmp->empty()) return fs::path(*tmp);
  return "/tmp";
}

fs::path expand_tilde(std::string_view path) {
  if (path == "~" || path.starts_with("~/")) {
    if (auto home = home_dir()) {
      if (path == "~") return *home;
      // Appended as text, because joining with "/x" would treat it as absolute and drop the home.
      // "~/x" becomes the home plus "/x", while "~name" is not expanded.
      return fs::path(home->string() + std::string(path.substr(1)));
    }
  }
  return fs::path(path);
}

std::expected<fs::path, std::error_code> get_zelqo_temp_dir() {
  // Per user and private: the worktrees under it hold the user's work.
  fs::path dir = zelqo_temp_dir_name();
  if (auto ok = ensure_private_dir(dir); !ok) return std::unexpected(ok.error());
  return dir;
}

fs::path normalize_macos_private_alias(const fs::path& path) {
  const std::string& s = path.native();
  if (s == "/private/var") return "/var";
  if (s == "/private/tmp") return "/tmp";
  // The prefix is 13 characters long, so "/private/var/a" gives "/var/a". Its closing slash keeps
  // "/private/various" out.
  if (starts_with(s, "/private/var/")) return fs::path("/var/" + s.substr(13));
  if (starts_with(s, "/private/tmp/")) return fs::path("/tmp/" + s.substr(13));
  return path;
}

std::optional<fs::path> strip_path_prefix(const fs::path& path, const fs::path& base) {
  const auto p = components(path), b = components(base);
  // Whole components are compared, so "/a/bc" is not below "/a/b". The size test comes first
  // because `std::equal` would otherwise read past the end of `p`.
  if (b.size() > p.size() || !std::equal(b.begin(), b.end(), p.begin())) return std::nullopt;
  fs::path rest;
  for (std::size_t i = b.size(); i < p.size(); ++i) rest /= p[i];
  // Empty when both paths are equal, which callers must tell apart from no value.
  return rest;
}

bool is_contained_relative_path(std::string_view path) {
  // System calls stop at a NUL, so the path used would be shorter than the one checked.
  if (path.find('\0') != std::string_view::npos) return false;
  const fs::path p(path);
  if (p.has_root_path()) return false;
  // Refuses ".." anywhere, even in "a/../b", which would stay inside.
  return std::ranges::none_of(p, [](const fs::path& part) { return part == ".."; });
}

std::optional<fs::path> join_inside(const fs::path& root, const fs::path& relative) {
  if (!is_contained_relative_path(relative.native())) return std::nullopt;

  std::error_code ec;
  const fs::path base = fs::weakly_canonical(fs::absolute(root, ec), ec);
  if (ec) return std::nullopt;
  // Resolved one component at a time, so that a link is followed even where
  // it dangles: it could otherwise create or reach something outside later.
  fs::path resolved = base;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    fs::path next = resolved / part;
    const auto st = fs::symlink_status(next, ec);
    // A component that is missing or no link is simply appended, so paths not created yet can be
    // checked too.
    if (ec || st.type() != fs::file_type::symlink) {
      resolved = std::move(next);
      continue;
    }
    const fs::path target = fs::read_symlink(next, ec);
    if (ec) return std::nullopt;
    resolved = fs::weakly_canonical(resolved / target, ec);  // an absolute target replaces the prefix
    if (ec) return std::nullopt;
  }
  // With root "/r" and a link "out" to "/etc", "out/x" resolves to "/etc/x" and is refused. A link
  // that stays below "/r" passes.
  if (!strip_path_prefix(resolved, base)) return std::nullopt;
  // The joined path is returned as written, with its links unresolved.
  return root / relative;
}

std::string make_path_relative(std::string_view path, std::string_view root) {
  spdlog::trace("Making path relative: {} -> {}", path, root);
  const fs::path p = normalize_macos_private_alias(fs::path(path));
  const fs::path r = normalize_macos_private_alias(fs::path(root));
  // Only absolute paths are shortened; others come back unchanged.
  if (p.empty() || !p.native().starts_with('/')) return std::string(path);

  // Tried first on the text alone, so it works for files that don't exist: "/private/tmp/a/b"
  // under "/tmp/a" gives "b", and equal paths give ".".
  if (auto rest = strip_path_prefix(p, r)) {
    auto result = relative_text(*rest);
    spdlog::trace("Successfully made relative: '{}' -> '{}'", path, result);
    return result;
  }
  std::error_code ec;
  // The second try follows links, and `canonical` needs both paths to exist.
  if (!fs::exists(p, ec) || !fs::exists(r, ec)) return std::string(path);
  const fs::path cp = fs::canonical(p, ec);
  // Skipped after a first failure, since a success here would clear `ec` and hide it.
  const fs::path cr = ec ? fs::path() : fs::canonical(r, ec);
  if (ec) {
    spdlog::debug("Could not canonicalize paths (paths may not exist): '{}', '{}', returning original",
                  path, root);
    return std::string(path);
  }
  spdlog::debug("Trying canonical path resolution: '{}' -> '{}', '{}' -> '{}'", path, cp.string(),
                root, cr.string());
  if (auto rest = strip_path_prefix(cp, cr)) {
    auto result = relative_text(*rest);
    spdlog::debug("Successfully made relative with canonical paths: '{}' -> '{}'", path, result);
    return result;
  }
  spdlog::debug("Failed to make canonical path relative: '{}' relative to '{}', error: prefix not found, "
                "returning original",
                cp.string(), cr.string());
  return std::string(path);
}

namespace {

// What a removal of `path` would delete: ".." refused, every component but
// the last resolved (a final link is removed itself, never followed).
std::expected<fs::path, std::string> path_removal_target(const fs::path& path) {
  // Checked on the path as written, because resolving would make the ".." disappear.
  for (const auto& part : path)
    if (part == "..")
      return std::unexpected("Safety guard: refusing to remove '" + path.string() +
                             "' \u2014 path contains '..' components");
  const auto target = resolve_parent_keep_name(path);
  // An empty error text tells the caller to use its own refusal message.
  if (!target) return std::unexpected(std::string());
  return normalize_macos_private_alias(*target);
}

bool path_strictly_below(const fs::path& target, const fs::path& root) {
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return false;
  // `target` has already been through the same alias step; without it here, "/private/tmp/a" and
  // "/tmp/a" would not match.
  auto rest = strip_path_prefix(target, normalize_macos_private_alias(base));
  // An empty remainder means the root itself, which must not be removed.
  return rest && !rest->empty();
}

}  // namespace

std::expected<void, std::string> assert_in_zelqo_managed_dir(const fs::path& path) {
  const std::string refusal = "Safety guard: refusing to remove '" + path.string() +
                              "' \u2014 path is outside zelqo-managed directories (expected under '" +
                              zelqo_temp_dir_name().string() + "' or a '.zelqo-workspaces' subtree)";
  auto target = path_removal_target(path);
  if (!target) return std::unexpected(target.error().empty() ? refusal : target.error());
  const fs::path& p = *target;
  // This call also creates the temporary directory. If that fails, the workspace check below still
  // decides.
  if (auto temp = get_zelqo_temp_dir(); temp && path_strictly_below(p, *temp)) return {};
  // Starts at the parent, so "/w/.zelqo-workspaces/x" is accepted but ".zelqo-workspaces" itself
  // is not, unless it has another of that name above it.
  for (fs::path a = p.parent_path(); !a.empty(); a = a.parent_path()) {
    if (a.filename() == ".zelqo-workspaces") return {};
    // The parent of "/" is "/", so the loop would never end without this.
    if (a == a.parent_path()) break;
  }
  return std::unexpected(refusal);
}

// The same guard for a root the caller names; here a '.zelqo-workspaces' parent earns no
// exception.
std::expected<void, std::string> assert_removable_below(const fs::path& path, const fs::path& root) {
  const std::string refusal =
      "Safety guard: refusing to remove '" + path.string() + "' \u2014 path is not below '" + root.string() + "'";
  auto target = path_removal_target(path);
  if (!target) return std::unexpected(target.error().empty() ? refusal : target.error());
  if (!path_strictly_below(*target, root)) return std::unexpected(refusal);
  return {};
}

}  // namespace zq::utils

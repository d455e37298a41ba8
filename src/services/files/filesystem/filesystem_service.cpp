/*
 * Lists one directory for a folder picker and finds git repositories below a set of roots. The
 * search is a blocking walk, run away from the coroutine that awaits it, and two time limits bound
 * it: the soft one raises a shared flag that makes the walk refuse further entries and return what
 * it has, the hard one answers without it. A channel carries the outcome back, and the caller's
 * task group owns the walk, which may still be running after the answer has gone out.
 */
#include "services/files/filesystem/filesystem_service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <fstream>
#include <unordered_set>

#include "services/files/walker/walker.h"
#include "utils/async/runtime.h"
#include "utils/fs/path.h"
#include "utils/process/env.h"
#include "utils/text/text.h"

namespace zq::services::filesystem {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

// Tells whether stat succeeds, which needs no permission to read the file itself. For ".git" a
// plain file counts as well as a directory, and a dangling link does not.
bool readable(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}

bool is_directory_followed(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The platform's per-user folders whose names the repository search skips.
std::vector<fs::path> user_folders(const fs::path& home) {
#ifdef __APPLE__
  return {home / "Library" / "Application Support", home / "Downloads", home / "Pictures", home / "Movies",
          home / "Music"};
#else
  std::vector<fs::path> out;
  const auto xdg = [](const char* name) -> std::optional<fs::path> {
    if (auto v = utils::env::get(name); v && !v->empty() && fs::path(*v).is_absolute()) return fs::path(*v);
    return std::nullopt;
  };
  out.push_back(xdg("XDG_DATA_HOME").value_or(home / ".local" / "share"));
  // The other folders exist only where the desktop's user-dirs file names them.
  std::ifstream dirs(xdg("XDG_CONFIG_HOME").value_or(home / ".config") / "user-dirs.dirs");
  for (std::string line; std::getline(dirs, line);) {
    for (const char* key : {"XDG_DOWNLOAD_DIR=", "XDG_PICTURES_DIR=", "XDG_VIDEOS_DIR=", "XDG_MUSIC_DIR="}) {
      if (!line.starts_with(key)) continue;
      std::string value = line.substr(std::string_view(key).size());
      // XDG_MUSIC_DIR="$HOME/Music" loses its quotes and the six characters of $HOME/, giving
      // Music below home. A bare $HOME/ gives a path with an empty file name, which
      // get_directories_to_skip drops.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (value.starts_with("$HOME/")) out.push_back(home / value.substr(6));
      else if (value.starts_with("/")) out.push_back(value);
    }
  }
  return out;
#endif
}

std::optional<std::uint64_t> seconds_since_modified(const fs::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  const auto age = std::chrono::system_clock::now() - modified;
  // A modification time in the future, as after a clock change, gives 0 instead of wrapping round
  // in the unsigned result.
  if (age.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(age).count());
}

using SearchOutcome = std::expected<std::vector<DirectoryEntry>, std::string>;
using ResultChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, SearchOutcome)>;

// Takes its arguments by value because it can outlive the call that spawned it; the blocking
// lambda's references point into this coroutine's frame, which stays until the await ends.
// Exceptions become the error text, so a failed walk is reported at once and not as a timeout.
asio::awaitable<void> search_task(FilesystemService service, std::vector<fs::path> roots,
                                  std::optional<std::size_t> max_depth, CancelFlag cancel,
                                  std::shared_ptr<ResultChannel> done) {
  SearchOutcome outcome;
  try {
    outcome = co_await utils::run_blocking([&] { return service.list_git_repos_inner(roots, max_depth, cancel); });
  } catch (const std::exception& e) {
    outcome = std::unexpected(std::string(e.what()));
  }
  // Does not wait for a receiver: the one free place in the channel holds the single outcome, even
  // when nobody reads it.
  done->try_send(boost::system::error_code{}, std::move(outcome));
}

}  // namespace

std::string FilesystemError::to_string() const {
  switch (kind) {
    case Kind::DirectoryDoesNotExist: return "Directory does not exist";
    case Kind::PathIsNotDirectory: return "Path is not a directory";
    case Kind::Io: break;
  }
  return "Failed to read directory: " + io_message;
}

std::expected<void, FilesystemError> FilesystemService::verify_directory(const fs::path& path) const {
  struct stat st{};
  // Any failure of stat ends up here, so a path below a directory without search permission is
  // also reported as missing.
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(FilesystemError{FilesystemError::Kind::DirectoryDoesNotExist, {}});
  if (!S_ISDIR(st.st_mode)) return std::unexpected(FilesystemError{FilesystemError::Kind::PathIsNotDirectory, {}});
  return {};
}

fs::path FilesystemService::get_home_directory() const { return utils::home_dir().value_or("/"); }

// Only last path components are collected, and the search compares them with names at any depth:
// /home/u/.local/share adds "share", so other directories called share are skipped too.
std::set<std::string> FilesystemService::get_directories_to_skip() const {
  std::set<std::string> names{"node_modules", "target",  "build",       "dist",    ".next",
                              ".nuxt",        ".cache",  ".npm",        ".yarn",   ".pnpm-store",
                              "Library",      "AppData", "Applications"};
  if (auto home = utils::home_dir())
    for (const auto& folder : user_folders(*home))
      if (auto name = folder.filename().string(); !name.empty()) names.insert(name);
  return names;
}

std::expected<DirectoryListResponse, FilesystemError> FilesystemService::list_directory(
    const std::optional<std::string>& path) const {
  const fs::path dir = path ? fs::path(*path) : get_home_directory();
  if (auto ok = verify_directory(dir); !ok) return std::unexpected(ok.error());

  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(FilesystemError{FilesystemError::Kind::Io, ec.message()});
  DirectoryListResponse out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error partway keeps the entries read so far; failing to open the directory is what gives
    // an Io error.
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!utils::is_valid_utf8(name) || name.starts_with('.')) continue;
    DirectoryEntry entry;
    entry.name = name;
    entry.path = utils::utf8_lossy((dir / name).native());
    struct stat st{};
    // lstat does not follow links, so a link to a directory is listed as a non-directory and never
    // marked as a repository, whereas the repository search's filter accepts such a link.
    entry.is_directory = ::lstat((dir / name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    entry.is_git_repo = entry.is_directory && readable(dir / name / ".git");
    out.entries.push_back(std::move(entry));
  }
  std::vector<std::pair<std::string, DirectoryEntry>> keyed;
  // Lower-casing once per entry spares the sort from doing so in each comparison. Directories come
  // first: the file b.txt and the directories Docs and api end up as api, Docs, b.txt.
  for (auto& e : out.entries) keyed.emplace_back(utils::to_lower_unicode(e.name), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.is_directory != b.second.is_directory) return a.second.is_directory;
    return a.first < b.first;
  });
  out.entries.clear();
  for (auto& [key, e] : keyed) out.entries.push_back(std::move(e));
  out.current_path = utils::utf8_lossy(dir.native());
  return out;
}

std::vector<DirectoryEntry> FilesystemService::list_git_repos_inner(const std::vector<fs::path>& roots,
                                                                    std::optional<std::size_t> max_depth,
                                                                    const CancelFlag& cancel) const {
  if (roots.empty()) return {};
  const auto skip = get_directories_to_skip();
  const fs::path temp_dir = utils::get_zelqo_temp_dir().value_or(fs::path());

  const auto accept = [&](const walker::WalkEntry& e) {
    // After cancellation every entry is refused, so the walk runs out and the repositories found
    // by then are returned as a normal outcome.
    if (cancel && cancel->load()) {
      spdlog::debug("Cancellation token triggered");
      return false;
    }
    if (!is_directory_followed(e.path)) return false;
    if (!temp_dir.empty() && utils::strip_path_prefix(utils::normalize_macos_private_alias(e.path), temp_dir))
      return false;
    // A name that is not valid UTF-8 matches no skipped name; its directory can be walked through,
    // though the loop below leaves it out of the results.
    if (utils::is_valid_utf8(e.name)) return !skip.contains(e.name);
    return true;
  };
  walker::Walker walk(roots, {.skip_hidden = true, .git_ignore = true, .max_depth = max_depth, .filter = accept});

  std::vector<DirectoryEntry> repos;
  std::unordered_set<std::string> seen;
  while (auto item = walk.next()) {
    if (!*item) continue;
    const walker::WalkEntry& entry = **item;
    // Roots may lie inside one another, so the same path can turn up twice; the comparison is on
    // path text.
    if (!seen.insert(entry.path.native()).second) continue;
    const std::string name = entry.path.filename().string();
    if (name.empty() || !utils::is_valid_utf8(name) || !readable(entry.path / ".git")) continue;
    repos.push_back({name, utils::utf8_lossy(entry.path.native()), true, true, seconds_since_modified(entry.path)});
  }
  // Smallest age first, so the most recently modified lead. An unknown age counts as 0: ages 100,
  // none and 5 come out as none, 5, 100.
  std::stable_sort(repos.begin(), repos.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    return a.last_modified.value_or(0) < b.last_modified.value_or(0);
  });
  return repos;
}

asio::awaitable<std::expected<GitReposResponse, FilesystemError>> FilesystemService::list_git_repos_with_timeout(
    std::vector<fs::path> roots, std::optional<std::size_t> max_depth, std::chrono::milliseconds soft,
    std::chrono::milliseconds hard, utils::TaskGroup& walks) const {
  using namespace asio::experimental::awaitable_operators;

  // The owner has ended: no walk starts (one refused later runs into the hard limit).
  if (walks.is_stopped()) co_return GitReposResponse{{}, true};
  const auto ex = co_await asio::this_coro::executor;
  auto cancel = std::make_shared<std::atomic<bool>>(false);

  // Outlives this call: it still fires after an early answer, harmlessly.
  auto soft_timer = std::make_shared<asio::steady_timer>(ex, soft);
  soft_timer->async_wait([soft_timer, cancel](boost::system::error_code) { cancel->store(true); });

  // The walk may outlive the hard limit; it drops its result into the
  // channel, and its owner's end waits for it.
  auto done = std::make_shared<ResultChannel>(ex, 1);
  walks.spawn(ex, search_task(*this, std::move(roots), max_depth, cancel, done), "list_git_repos");

  asio::steady_timer hard_timer(ex, hard);
  auto first = co_await (done->async_receive(asio::use_awaitable) || hard_timer.async_wait(asio::use_awaitable));
  if (first.index() == 1) {
    // With hard shorter than soft the flag is not raised yet; raising it here stops a walk whose
    // result is no longer read.
    cancel->store(true);
    spdlog::warn("list_git_repos_with_timeout: hard timeout reached after {}ms", hard.count());
    co_return GitReposResponse{{}, true};
  }
  auto& outcome = std::get<0>(first);
  if (!outcome) co_return std::unexpected(FilesystemError{FilesystemError::Kind::Io, outcome.error()});
  co_return GitReposResponse{std::move(*outcome), false};
}

asio::awaitable<std::expected<GitReposResponse, FilesystemError>> FilesystemService::list_common_git_repos(
    std::optional<std::size_t> max_depth, std::chrono::milliseconds soft, std::chrono::milliseconds hard,
    utils::TaskGroup& walks) const {
  std::vector<fs::path> roots;
  std::error_code ec;
  if (auto cwd = fs::current_path(ec); !ec && is_directory_followed(cwd)) roots.push_back(cwd);
  const fs::path home = get_home_directory();
  roots.push_back(home);
  // Depth counts from each root, so naming these folders as roots reaches further than home alone:
  // with max_depth 3, home ends at dev/a/b and dev at dev/a/b/c. Paths found twice are dropped by
  // list_git_repos_inner.
  for (const char* name : {"repos", "dev", "work", "code", "projects"})
    if (is_directory_followed(home / name)) roots.push_back(home / name);
  co_return co_await list_git_repos_with_timeout(std::move(roots), max_depth, soft, hard, walks);
}

}  // namespace zq::services::filesystem

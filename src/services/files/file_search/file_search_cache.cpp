/*
 * Answers searches from a per-repository index when one is fresh, and otherwise from a walk of the
 * tree. A search first compares the index's commit with the current HEAD; if HEAD moved, it tries
 * to patch the index from the changed paths, and only when that fails does it walk. Patched and
 * missed searches both queue a full build, which a single worker coroutine carries out and puts in
 * the cache. The cache, the queue and the stop handle of the running build live in a shared state
 * that searches and the worker each hold.
 */
#include "services/files/file_search/file_search_cache.h"

#include <sys/stat.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>
#include <stop_token>

#include "git/service/git_service.h"
#include "git/service/tree_changes.h"
#include "services/files/file_ranker/file_ranker.h"
#include "services/files/file_search/build_queue.h"
#include "services/files/file_search/file_index.h"
#include "services/files/file_search/index_update.h"
#include "services/files/file_search/repo_index_cache.h"
#include "utils/async/runtime.h"
#include "utils/text/text.h"

namespace zq::services::file_search {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kMaxResults = 10;
constexpr std::size_t kCachedRepos = 50;
constexpr auto kIndexLifetime = 3600s;
// An index built without a readable HEAD cannot tell when it went stale.
constexpr auto kHeadlessIndexLifetime = 300s;

using SearchOutcome = std::expected<std::vector<SearchResult>, std::string>;

bool metadata_readable(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}

std::string last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "src/utils/a.ts" gives "utils"; a path without a slash gives an empty string.
std::string parent_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : last_component(path.substr(0, slash));
}

std::vector<SearchResult> search_index(const CachedRepo& repo, std::string_view query, SearchMode mode) {
  const std::string needle = utils::to_lower_unicode(query);
  std::vector<SearchResult> results;
  // The needle is sought in the whole path and each hit is labelled a file name, so the finer
  // match types come only from walk_tree().
  for (const auto& run : repo.files.runs())
    for (const auto& file : *run)
      if (file.path_lower.find(needle) != std::string::npos && (mode == SearchMode::settings || !file.is_ignored))
        results.push_back({file.path, file.is_file, SearchMatchType::FileName, 0});
  // Ranking comes before the cut, so that the entries kept are the best ones and not the first in
  // walk order.
  file_ranker::FileRanker{}.rank(results, *repo.stats);
  if (results.size() > kMaxResults) results.resize(kMaxResults);
  return results;
}

// The statistics of the repository at its HEAD; empty when they cannot be had.
boost::asio::awaitable<file_ranker::SharedFileStats> stats_or_empty(const fs::path& repo) {
  // `repo` is a reference used across suspensions, so the caller must keep the path alive until
  // this finishes.
  auto stats = co_await file_ranker::FileRanker{}.compute_stats(repo);
  if (stats) co_return std::move(*stats);
  spdlog::warn("Failed to get git stats for {}: {}. Using empty stats.", utils::debug_quoted(repo.native()),
               stats.error());
  // An empty object rather than a null pointer, because search_index() dereferences the statistics
  // without a check.
  co_return std::make_shared<const file_ranker::FileStats>();
}

bool cancelled(const boost::asio::cancellation_state& state) {
  return state.cancelled() != boost::asio::cancellation_type::none;
}

// The slow path. A cancelled caller stops the walk and gets an error.
boost::asio::awaitable<SearchOutcome> walk_tree(fs::path repo, std::string query, SearchMode mode) {
  if (!metadata_readable(repo)) co_return std::unexpected("Path not found: " + utils::debug_quoted(repo.native()));
  const std::string needle = utils::to_lower_unicode(query);

  // The lambda borrows `repo`, `needle` and `mode` from this coroutine's frame, which must
  // therefore last until the walk ends.
  auto walk_op = utils::run_blocking_stoppable([&](std::stop_token stop) {
    std::optional<std::vector<SearchResult>> found{std::in_place};
    walker::Walker walk({repo}, mode == SearchMode::settings ? all_entries_walk() : tracked_walk());
    while (auto item = walk.next()) {
      // An empty optional means the walk was stopped; an empty vector means it ran to the end
      // without a hit.
      if (stop.stop_requested()) return decltype(found){};
      // Entries that cannot be read are passed over here, whereas an index build fails on them.
      if (!*item || (*item)->depth == 0) continue;
      const walker::WalkEntry& entry = **item;
      std::string path = utils::utf8_lossy(entry.relative);
      SearchMatchType type;
      // The first test that matches decides the type. For "util", "utils.ts" is a file-name hit,
      // "src/utils/a.ts" a directory-name hit through its direct parent, and "src/util_x/y/z.ts" a
      // full-path hit, as its parent is "y".
      if (utils::to_lower_unicode(last_component(path)).find(needle) != std::string::npos) {
        type = SearchMatchType::FileName;
      } else if (utils::to_lower_unicode(path).find(needle) != std::string::npos) {
        type = utils::to_lower_unicode(parent_name(path)).find(needle) != std::string::npos
                   ? SearchMatchType::DirectoryName
                   : SearchMatchType::FullPath;
      } else {
        continue;
      }
      found->push_back({std::move(path), is_regular_file(entry), type, 0});
    }
    return found;
  });
  auto walked = co_await std::move(walk_op);
  const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
  // The state is checked as well as the result, since the cancellation may arrive just as the walk
  // completes.
  if (!walked || cancelled(cancellation)) co_return std::unexpected(std::string("the search was cancelled"));
  auto& hits = *walked;

  if (auto stats = co_await file_ranker::FileRanker{}.compute_stats(repo)) {
    file_ranker::FileRanker{}.rank(hits, **stats);
  } else {
    // Without statistics the scores stay 0, and match type and then path give a repeatable order.
    std::stable_sort(hits.begin(), hits.end(), [](const SearchResult& a, const SearchResult& b) {
      if (a.match_type != b.match_type) return a.match_type < b.match_type;
      return a.path < b.path;
    });
  }
  if (hits.size() > kMaxResults) hits.resize(kMaxResults);
  co_return std::move(hits);
}

}  // namespace

// `build_mutex` covers only the record of the running build; the worker writes it, while searches
// and close() use it to stop that build.
struct FileSearchCache::State {
  State(const boost::asio::any_io_executor& ex, Clock c)
      : clock(c ? std::move(c) : Clock([] { return std::chrono::steady_clock::now(); })), queue(ex) {}

  Clock clock;
  RepoIndexCache cache{kCachedRepos, kIndexLifetime};
  BuildQueue queue;

  std::mutex build_mutex;       // guards the three below
  std::string building;         // the key of the build in progress; empty between builds
  std::stop_source build_stop;  // stops that build
  bool closed = false;

  void queue_build(const std::string& key) {
    // A refused push is only logged: the search that asked still gets its answer by other means.
    if (!queue.push(key)) spdlog::warn("Failed to enqueue cache build: {}", "the build queue is closed");
  }

  std::stop_token begin_build(const std::string& key) {
    std::lock_guard lock(build_mutex);
    building = key;
    // A stop request cannot be taken back, so each build needs a new source; with the old one, a
    // build after a stopped one would end at once.
    build_stop = std::stop_source();
    // close() may run after the worker took this key but before this lock, when it could only stop
    // the previous source. The flag carries the stop over to this build.
    if (closed) build_stop.request_stop();
    return build_stop.get_token();
  }
  void end_build() {
    std::lock_guard lock(build_mutex);
    building.clear();
  }
  // A search of `key` was cancelled: the builds it asked for go with it.
  void cancel_builds(const std::string& key) {
    queue.remove(key);
    std::lock_guard lock(build_mutex);
    // The worker may be busy with another repository, whose build must go on.
    if (building == key) build_stop.request_stop();
  }
  void close() {
    // Closing the queue lets the worker's loop end, and the flag stops a build that begins
    // afterwards. Calling this twice does no harm, as happens when shutdown() is followed by the
    // destructor.
    queue.close();
    std::lock_guard lock(build_mutex);
    closed = true;
    build_stop.request_stop();
  }

  boost::asio::awaitable<std::expected<CachedRepo, std::string>> build_repo_cache(const fs::path& repo,
                                                                                  std::stop_token stop) {
    const std::string quoted = utils::debug_quoted(repo.native());
    spdlog::info("Building cache for repo: {}", quoted);
    CachedRepo built;
    // HEAD is read before the walk. If a commit lands during the walk, the index carries the older
    // id, so the next search sees a difference and updates it instead of taking it as current.
    if (auto head = git::GitService{}.get_head_info(repo)) {
      built.head_sha = std::move(head->oid);
      auto stats = stats_or_empty(repo);
      built.stats = co_await std::move(stats);
    } else {
      spdlog::warn("Could not get HEAD info for {}: {}. Building cache without git history.", quoted,
                   head.error().to_string());
      built.stats = std::make_shared<const file_ranker::FileStats>();
    }
    auto files = co_await utils::run_blocking([&] { return build_file_index(repo, stop); });
    if (!files) co_return std::unexpected("Failed to build file index: " + files.error().message);
    built.files = FileList(std::move(*files));
    // The age counts from the end of the walk, so a slow build does not use up its own lifetime.
    built.built_at = clock();
    co_return built;
  }

  // The stale index `stale` moved to the commit `head` by reading again only
  // the paths that changed in between; nothing when a full build is needed.
  boost::asio::awaitable<std::shared_ptr<const CachedRepo>> update_to_head(const fs::path& repo,
                                                                          const CachedRepo& stale, std::string head) {
    const auto update = [&]() -> boost::asio::awaitable<std::optional<FileList>> {
      co_return co_await utils::run_blocking_stoppable([&](std::stop_token stop) -> std::optional<FileList> {
        // `stale.head_sha` must not be empty, which search() checks before it calls this. If the
        // changes cannot be listed, the empty result sends the search to the tree walk.
        auto changed = git::paths_changed_between(repo, stale.head_sha, head);
        if (!changed) return std::nullopt;
        return update_file_index(repo, stale.files, *changed, stop);
      });
    };
    // The statistics are wanted either way: the slow path reads them from the
    // process-wide cache when the update fails.
    using namespace boost::asio::experimental::awaitable_operators;
    // The two run side by side. An empty optional is an ordinary result to &&, not an error, so a
    // failed update does not cancel the statistics.
    auto both = update() && stats_or_empty(repo);
    auto [files, stats] = co_await std::move(both);
    if (!files) co_return nullptr;
    // `head` is moved only now, because the update reads it by reference and has finished by this
    // point.
    co_return std::make_shared<const CachedRepo>(
        CachedRepo{std::move(head), std::move(*files), clock(), std::move(stats)});
  }

  // Builds the queued repositories one at a time, in arrival order; holds the
  // state until the queue is closed.
  static boost::asio::awaitable<void> background_worker(std::shared_ptr<State> state) {
    for (;;) {
      auto pop = state->queue.pop();
      auto path = co_await std::move(pop);
      if (!path) break;
      const std::string quoted = utils::debug_quoted(*path);
      // A search queues its build before its own walk finds the path missing, so such paths do
      // reach the worker.
      if (!metadata_readable(*path)) {
        spdlog::warn("Skipping cache build for non-existent repo path: {}", quoted);
        continue;
      }
      auto stop = state->begin_build(*path);
      auto built = co_await state->build_repo_cache(*path, stop);
      state->end_build();
      // Tested before the result: a stopped build normally returns an error, which is not worth an
      // error line, and one that finished in spite of the stop is not cached.
      if (stop.stop_requested()) {
        spdlog::info("Stopped building cache for repo: {}", quoted);
      } else if (built) {
        state->cache.insert(*path, std::make_shared<const CachedRepo>(std::move(*built)), state->clock());
        spdlog::info("Successfully cached repo: {}", quoted);
      } else {
        spdlog::error("Failed to cache repo {}: {}", quoted, built.error());
      }
    }
  }
};

FileSearchCache::FileSearchCache(const boost::asio::any_io_executor& ex, Clock clock)
    : state_(std::make_shared<State>(ex, std::move(clock))) {
  // The worker gets its own reference to the state, so it never touches this object and the state
  // lasts until its loop ends.
  worker_.spawn(ex, State::background_worker(state_), "file search index builder");
}

FileSearchCache::~FileSearchCache() { state_->close(); }

boost::asio::awaitable<void> FileSearchCache::shutdown(std::chrono::milliseconds limit) {
  state_->close();
  worker_.stop();
  auto waiting = worker_.wait(limit);
  if (!co_await std::move(waiting))
    spdlog::warn("The file search index builder still runs {} ms after its stop", limit.count());
}

boost::asio::awaitable<SearchOutcome> FileSearchCache::search(fs::path repo, std::string query,
                                                              SearchMode mode) const {
  const std::string trimmed(utils::trim_whitespace(query));
  if (trimmed.empty()) co_return std::vector<SearchResult>{};
  // Touches nothing of `this` from here: a search in flight may outlive it.
  const auto state = state_;

  // Copied before `repo` is moved into the walk; the guard below still needs it at the end.
  const std::string key = repo.native();
  if (auto entry = state->cache.get(key, state->clock())) {
    const auto head = git::GitService{}.get_head_info(repo);
    // With a readable HEAD only the commit id counts here, and age is left to the cache's
    // lifetime. Without one, the index must also have been built without a HEAD and be under 300 s
    // old: at 299 s it serves, at 300 s it does not. An index that has a commit id is not used
    // while HEAD is unreadable.
    const bool fresh = head ? head->oid == entry->head_sha
                            : entry->head_sha.empty() && state->clock() - entry->built_at < kHeadlessIndexLifetime;
    if (fresh) co_return search_index(*entry, trimmed, mode);
    // HEAD moved: the paths that changed bring the index up to date at once,
    // and a full build still follows for what changed on disk uncommitted.
    if (head && !entry->head_sha.empty()) {
      auto update = state->update_to_head(repo, *entry, head->oid);
      if (auto updated = co_await std::move(update)) {
        // Stored before the full build is queued, so searches that come during that build already
        // find the updated index.
        state->cache.insert(key, updated, state->clock());
        state->queue_build(key);
        co_return search_index(*updated, trimmed, mode);
      }
    }
  }
  state->queue_build(key);
  // However the search ends, when it was cancelled the build it queued goes too.
  struct CancelBuilds {
    boost::asio::cancellation_state cancellation;
    const std::shared_ptr<State>& state;
    const std::string& key;
    // A destructor also covers a walk that leaves by an exception, as a cancelled co_await may.
    ~CancelBuilds() {
      if (cancelled(cancellation)) state->cancel_builds(key);
    }
  };
  const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
  // Declared after `state` and `key`, which it refers to, so it is destroyed before them. The
  // cancellation state is fetched before the walk but read only at destruction, when it shows
  // whether a cancellation came in between.
  CancelBuilds cancel_builds{cancellation, state, key};
  auto walk = walk_tree(std::move(repo), trimmed, mode);
  co_return co_await std::move(walk);
}

boost::asio::awaitable<SearchOutcome> FileSearchCache::search_files_no_cache(fs::path repo, std::string query,
                                                                             SearchMode mode) const {
  // The query goes in untrimmed, so spaces around it must match too, and an empty one matches
  // every entry. No index is read and no build is queued.
  auto walk = walk_tree(std::move(repo), std::move(query), mode);
  co_return co_await std::move(walk);
}

}  // namespace zq::services::file_search

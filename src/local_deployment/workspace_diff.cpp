// The live diff of a workspace: one diff stream per repository with a target
// branch and a base commit, merged into the one stream the diff view reads.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <map>
#include <set>

#include "local_deployment/local_container_service.h"

namespace zq::local_deployment {

namespace fs = std::filesystem;
using services::container::ContainerError;
using services::container::ContainerResult;
using services::diff_stream::DiffStreamHandle;
using Item = std::expected<utils::LogMsg, utils::IoError>;

namespace {

// What a workspace without a repository to diff shows: ready, then finished.
class NothingToDiff final : public utils::Stream<Item> {
 public:
  awaitable<std::optional<Item>> next() override {
    // The counter's old value picks the answer: the first call gives ready, the second finished,
    // and later calls the end of the stream.
    switch (sent_++) {
      case 0: co_return Item(utils::LogMsg::ready());
      case 1: co_return Item(utils::LogMsg::finished());
      default: co_return std::nullopt;
    }
  }

 private:
  int sent_ = 0;
};

// Owns the handles, so dropping the merged stream drops them all. It has no lock: one reader calls
// next() at a time and waits for its result.
class MergedDiffStreams final : public utils::Stream<Item> {
 public:
  explicit MergedDiffStreams(std::vector<DiffStreamHandle> streams) {
    // Held by pointer, so that erasing a finished stream moves pointers and never the handle
    // itself.
    for (auto& s : streams) streams_.push_back(std::make_unique<DiffStreamHandle>(std::move(s)));
  }

  awaitable<std::optional<Item>> next() override {
    for (;;) {
      // Takes round the streams from the one after the last served, so a busy
      // repository cannot starve the others.
      for (std::size_t n = 0; n < streams_.size(); ++n) {
        // With three streams and the last item from index 2, start_ is 3 and the round goes 0, 1,
        // 2. The remainder also brings start_ back into range after streams were erased, and an
        // empty list never gets here.
        const std::size_t i = (start_ + n) % streams_.size();
        if (auto item = streams_[i]->try_next()) {
          start_ = i + 1;
          co_return std::move(*item);
        }
      }
      // Reached only after a whole round gave nothing. Erasing shifts the indexes, but start_
      // merely says where the next round begins and needs no correction.
      std::erase_if(streams_, [](const auto& s) { return s->finished(); });
      if (streams_.empty()) co_return std::nullopt;

      // Readiness only: the losing waits take nothing, so no item is lost.
      auto ex = co_await boost::asio::this_coro::executor;
      using Op = decltype(boost::asio::co_spawn(ex, streams_.front()->wait_ready(), boost::asio::deferred));
      // The group takes a range of one operation type, hence the vector of Op. Being deferred, the
      // waits start only when the group is awaited.
      std::vector<Op> waits;
      waits.reserve(streams_.size());
      for (auto& s : streams_) waits.push_back(boost::asio::co_spawn(ex, s->wait_ready(), boost::asio::deferred));
      auto group = boost::asio::experimental::make_parallel_group(std::move(waits));
      auto any = group.async_wait(boost::asio::experimental::wait_for_one(), boost::asio::use_awaitable);
      // wait_for_one cancels the other waits as soon as one completes, and the group itself
      // completes only when all of them have ended. No wait is therefore left on a stream that the
      // next round may erase. The result is not used: the round asks every stream again.
      co_await std::move(any);
    }
  }

 private:
  std::vector<std::unique_ptr<DiffStreamHandle>> streams_;
  std::size_t start_ = 0;
};

}  // namespace

// An empty vector gives a stream that ends at once, without ready or finished, so
// stream_repo_diffs answers that case with NothingToDiff instead.
utils::TryStream<utils::LogMsg> merge_diff_streams(std::vector<DiffStreamHandle> streams) {
  return std::make_unique<MergedDiffStreams>(std::move(streams));
}

awaitable<ContainerResult<utils::TryStream<utils::LogMsg>>> LocalContainerService::stream_diff(
    db::models::Workspace workspace, bool stats_only) {
  using Rows = std::pair<std::vector<db::models::WorkspaceRepo>, std::vector<db::models::Repo>>;
  // The job refers to this coroutine's workspace, which stays alive because the job is awaited
  // before anything else happens to it.
  auto load = utils::run_blocking([&]() -> ContainerResult<Rows> {
    auto links = db::models::WorkspaceRepo::find_by_workspace_id(db().pool(), workspace.id);
    if (!links) return std::unexpected(ContainerError(std::move(links.error())));
    auto repos = db::models::WorkspaceRepo::find_repos_for_workspace(db().pool(), workspace.id);
    if (!repos) return std::unexpected(ContainerError(std::move(repos.error())));
    return Rows{std::move(*links), std::move(*repos)};
  });
  auto rows = co_await std::move(load);
  if (!rows) co_return std::unexpected(std::move(rows.error()));
  // Gets a copy, as workspace is still needed below. The directory must come from the result: for
  // a workspace without a container_ref the call stores one in the database, but the value held
  // here stays without it.
  auto ensure = ensure_container_exists(workspace);
  auto dir = co_await std::move(ensure);
  if (!dir) co_return std::unexpected(std::move(dir.error()));
  auto start = stream_repo_diffs(db(), std::move(workspace), std::move(rows->first), std::move(rows->second), *dir,
                                 stats_only, tasks());
  co_return co_await std::move(start);
}

// Takes its rows and the directory by value, since a coroutine can outlive the expression that
// called it. The task group is only referred to and has to outlive the streams made here.
awaitable<utils::TryStream<utils::LogMsg>> LocalContainerService::stream_repo_diffs(
    db::DBService db, db::models::Workspace workspace, std::vector<db::models::WorkspaceRepo> links,
    std::vector<db::models::Repo> repos, fs::path workspace_dir, bool stats_only, utils::TaskGroup& tasks) {
  std::map<utils::Uuid, std::string> target_branches;
  std::set<utils::Uuid> diffed;  // reference repositories get no diff
  for (const auto& link : links) {
    target_branches[link.repo_id] = link.target_branch;
    if (db::models::worktree_status_from_text(link.worktree_status) != db::models::WorktreeStatus::reference)
      diffed.insert(link.repo_id);
  }

  const auto ex = co_await boost::asio::this_coro::executor;
  std::vector<DiffStreamHandle> streams;
  for (const auto& repo : repos) {
    if (!diffed.contains(repo.id)) continue;
    const auto target = target_branches.find(repo.id);
    if (target == target_branches.end()) {
      spdlog::warn("Skipping diff stream for repo {}: no target branch configured", repo.name);
      continue;
    }
    auto find_base = utils::run_blocking([&] {
      return git::GitService().get_base_commit(repo.path, workspace.branch, target->second);
    });
    auto base = co_await std::move(find_base);
    // A repository that fails here costs only its own part of the view; the others still stream.
    if (!base) {
      spdlog::warn("Skipping diff stream for repo {}: failed to get base commit: {}", repo.name,
                   base.error().to_string());
      continue;
    }
    // The repository name is both the worktree's folder and the prefix of its paths, so f.txt in
    // repositories a and b shows as a/f.txt and b/f.txt and the entries do not collide in the
    // merged view.
    streams.push_back(services::diff_stream::create(ex, {.repo_path = repo.path,
                                                         .worktree_path = workspace_dir / repo.name,
                                                         .branch = workspace.branch,
                                                         .target_branch = target->second,
                                                         .path_prefix = repo.name,
                                                         .db = db.pool(),
                                                         .workspace_id = workspace.id,
                                                         .repo_id = repo.id,
                                                         .base_commit = *base,
                                                         .stats_only = stats_only},
                                                    tasks));
  }
  // Also the answer when every candidate was skipped with a warning, not just when all
  // repositories are references.
  if (streams.empty()) co_return std::make_unique<NothingToDiff>();
  co_return merge_diff_streams(std::move(streams));
}

}  // namespace zq::local_deployment

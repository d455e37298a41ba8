// The one-shot change summary of a workspace (files changed, lines added and
// removed over all its repositories), for the attempt routes and the exit
// handling. Asynchronous; the database reads and git work run on the
// blocking pool.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>

#include "db/models/workspace.h"
#include "db/pool.h"
#include "git/service/git_service.h"

namespace zq::services::diff_stream {

struct DiffStats {
  std::uint64_t files_changed = 0;
  std::uint64_t lines_added = 0;
  std::uint64_t lines_removed = 0;
  bool operator==(const DiffStats&) const = default;
};
BOOST_DESCRIBE_STRUCT(DiffStats, (), (files_changed, lines_added, lines_removed))

// Nothing when the workspace has no directory or its repositories cannot be
// read; repositories whose base or diff cannot be computed are left out. A
// worktree that is gone is summarised from its branch against the target.
boost::asio::awaitable<std::optional<DiffStats>> compute_diff_stats(db::Pool db, git::GitService git,
                                                                    db::models::Workspace workspace);

}  // namespace zq::services::diff_stream

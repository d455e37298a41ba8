// The user's per-directory consent to load a repository's or workspace's own
// plugins (table `workspace_plugin_consents`), keyed by the directory's
// canonical path. Off unless a row says it is allowed. One statement per call.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

#include "db/error.h"
#include "db/executor.h"

namespace zq::db::models {

struct WorkspacePluginConsent {
  std::string workspace_dir;
  bool allowed = false;
  std::string updated_at;

  // False for a directory without a row.
  static std::expected<bool, DbError> is_allowed(Executor ex, std::string_view workspace_dir);
  // Inserts or overwrites; the row as stored.
  static std::expected<WorkspacePluginConsent, DbError> set(Executor ex, std::string_view workspace_dir,
                                                            bool allowed);
  // In directory order.
  static std::expected<std::vector<WorkspacePluginConsent>, DbError> find_all(Executor ex);
};
BOOST_DESCRIBE_STRUCT(WorkspacePluginConsent, (), (workspace_dir, allowed, updated_at))

}  // namespace zq::db::models

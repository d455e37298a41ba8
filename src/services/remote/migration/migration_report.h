// The report of a migration run: per entity kind the counts, then the
// warnings of every entity left out, in the order they were left out. Plain
// values, written as JSON in member order.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "utils/values/uuid.h"

namespace zq::services::migration {

// Never filled: a failure ends the whole run instead.
struct EntityError {
  utils::Uuid local_id;
  std::string error;
};
BOOST_DESCRIBE_STRUCT(EntityError, (), (local_id, error))

struct EntityReport {
  std::uint64_t total = 0;     // under the selection
  std::uint64_t migrated = 0;  // sent and given a remote id
  std::uint64_t failed = 0;    // stays 0, like `errors`
  std::uint64_t skipped = 0;   // moved by an earlier run, or left out with a warning
  std::vector<EntityError> errors;
};
BOOST_DESCRIBE_STRUCT(EntityReport, (), (total, migrated, failed, skipped, errors))

struct MigrationReport {
  EntityReport projects;
  EntityReport tasks;
  EntityReport pr_merges;
  EntityReport workspaces;
  std::vector<std::string> warnings;
};
BOOST_DESCRIBE_STRUCT(MigrationReport, (), (projects, tasks, pr_merges, workspaces, warnings))

}  // namespace zq::services::migration

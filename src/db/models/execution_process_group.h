// The process group of a running execution process, as start-up recovery
// needs it to end what a killed backend left behind. Written when the child
// is adopted, removed when its run lets go of it. Stateless queries on the
// shared pool, from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "db/error.h"
#include "db/executor.h"
#include "utils/process/process_identity.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

struct ExecutionProcessGroup {
  static std::expected<void, DbError> record(Executor ex, const utils::Uuid& execution_process_id,
                                             const utils::GroupIdentity& identity);
  static std::expected<std::optional<utils::GroupIdentity>, DbError> find(Executor ex,
                                                                          const utils::Uuid& execution_process_id);
  static std::expected<void, DbError> forget(Executor ex, const utils::Uuid& execution_process_id);
};

}  // namespace zq::db::models

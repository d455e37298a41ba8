// Stopping and archiving a workspace. The stop itself and the archive
// scripts come with the attempt life cycle; until then only the archived
// flag is written.
#include "services/container/container_service.h"

namespace zq::services::container {

awaitable<void> ContainerService::try_stop(db::models::Workspace, bool) { co_return; }

awaitable<ContainerResult<void>> ContainerService::archive_workspace(utils::Uuid workspace_id) {
  const auto& pool = db().pool();
  auto op = utils::run_blocking([&] { return db::models::Workspace::set_archived(pool, workspace_id, true); });
  auto written = co_await std::move(op);
  if (!written) co_return std::unexpected(ContainerError(std::move(written.error())));
  co_return ContainerResult<void>{};
}

}  // namespace zq::services::container

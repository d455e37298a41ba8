// The missing-row error of a lookup that must find its row, as the
// container's error. Header-only; pure.
#pragma once

#include <expected>
#include <optional>

#include "db/error.h"
#include "services/attempts/container/container_error.h"

namespace zq::services::container {

template <class T>
ContainerResult<T> required_row(std::expected<std::optional<T>, db::DbError> found) {
  if (!found) return std::unexpected(ContainerError(std::move(found.error())));
  if (!*found) return std::unexpected(ContainerError(db::DbError::row_not_found()));
  return std::move(**found);
}

}  // namespace zq::services::container

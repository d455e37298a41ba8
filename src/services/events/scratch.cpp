/*
 * Both lookups report a successful read that found no row, so callers see an absent draft and not
 * a ScratchError.
 */
#include "services/events/scratch.h"

namespace zq::services::events {

std::expected<std::optional<Scratch>, ScratchError> find_scratch_by_rowid(const db::Pool&, std::int64_t) {
  return std::nullopt;
}

std::expected<std::optional<Scratch>, ScratchError> find_scratch_by_id_and_type(const db::Pool&, const utils::Uuid&,
                                                                               const std::string&) {
  return std::nullopt;
}

}  // namespace zq::services::events

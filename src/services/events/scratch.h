// What the change feed uses of scratch drafts: the record as the streams send
// it and the two reads the hooks and the scratch stream make. The scratch
// table does not exist yet, so both reads find nothing (a do-nothing stand-in
// until scratch drafts are built); the rest of the feed treats scratch rows as
// it will then. Pure functions; thread-safe.
#pragma once

#include "db/pool.h"
#include "utils/json/value.h"
#include "utils/time.h"
#include "utils/uuid.h"

#include <boost/describe/class.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace zq::services::events {

// A scratch draft; `payload` is tagged by the draft's kind in its "type" member.
struct Scratch {
  utils::Uuid id;
  utils::json::Value payload;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;
};
BOOST_DESCRIBE_STRUCT(Scratch, (), (id, payload, created_at, updated_at))

// A failed read, or a row whose payload does not match its kind.
struct ScratchError {
  std::string message;
};

std::expected<std::optional<Scratch>, ScratchError> find_scratch_by_rowid(const db::Pool& pool, std::int64_t rowid);
// `scratch_type` is the kind's stored text.
std::expected<std::optional<Scratch>, ScratchError> find_scratch_by_id_and_type(const db::Pool& pool,
                                                                               const utils::Uuid& id,
                                                                               const std::string& scratch_type);

}  // namespace zq::services::events

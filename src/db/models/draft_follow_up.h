// The follow-up message a user composes in an agent session: its text, the
// agent profile it is to run with and its attached images. The same record is
// a session's draft and its queued follow-up. Plain value.
#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string>
#include <vector>

#include "records/profile_id.h"

namespace zq::db::models {

struct DraftFollowUpData {
  std::string message;
  executors::ExecutorProfileId executor_profile_id;
  std::optional<std::vector<std::string>> image_ids;  // null: no list; empty stays empty

  bool operator==(const DraftFollowUpData&) const = default;
};
BOOST_DESCRIBE_STRUCT(DraftFollowUpData, (), (message, executor_profile_id, image_ids))

}  // namespace zq::db::models

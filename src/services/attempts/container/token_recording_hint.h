// TokenRecordingHint: what the attempt start knows about a run's model and
// routing scenario, handed through execution start to log persistence, which
// records the run's token usage with it. Plain value.
#pragma once

#include <optional>
#include <string>

namespace zq::services::container {

struct TokenRecordingHint {
  std::optional<std::string> model_name;
  std::optional<std::string> scenario;
  bool operator==(const TokenRecordingHint&) const = default;
};

}  // namespace zq::services::container

/*
 * Fills a whole entry in one aggregate: message moved in, timestamp and metadata left empty.
 */
#include "executors/logs/setup_required.h"

namespace zq::executors::logs {

NormalizedEntry setup_required_entry(std::string content) {
  return NormalizedEntry{std::nullopt, entry_type::ErrorMessage{entry_error::SetupRequired{}}, std::move(content),
                         std::nullopt};
}

}  // namespace zq::executors::logs

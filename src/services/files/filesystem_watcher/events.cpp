/*
 * Joins error messages in order with "; " between them; no errors give an empty string.
 */
#include "services/files/filesystem_watcher/events.h"

namespace zq::services::filesystem_watcher {

std::string errors_text(const std::vector<WatchError>& errors) {
  std::string out;
  for (const auto& e : errors) {
    if (!out.empty()) out += "; ";
    out += e.message;
  }
  return out;
}

}  // namespace zq::services::filesystem_watcher

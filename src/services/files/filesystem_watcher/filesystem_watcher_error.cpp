/*
 * Turns a watcher error into text: two kinds put a fixed phrase before the message, the other
 * three give the message alone.
 */
#include "services/files/filesystem_watcher/filesystem_watcher_error.h"

namespace zq::services::filesystem_watcher {

std::string FilesystemWatcherError::to_string() const {
  switch (kind) {
    case Kind::GitignoreBuilder: return "Failed to build gitignore: " + message;
    case Kind::InvalidPath: return "Invalid path: " + message;
    case Kind::Notify:
    case Kind::Ignore:
    case Kind::IoError: break;
  }
  return message;
}

}  // namespace zq::services::filesystem_watcher

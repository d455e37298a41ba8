// The directory watcher's error: five kinds, each shown by its text.
// Plain value.
#pragma once

#include <string>

namespace zq::services::filesystem_watcher {

struct FilesystemWatcherError {
  enum class Kind { Notify, Ignore, IoError, GitignoreBuilder, InvalidPath };
  Kind kind = Kind::Notify;
  std::string message;  // the payload's own text

  std::string to_string() const;
};

}  // namespace zq::services::filesystem_watcher

// The settings file `config.json`: reading it (whatever version it holds) and
// writing the current record back as pretty JSON. The file holds GitHub tokens:
// it is written 0600 through a temporary file renamed into place, and its
// content never reaches the log. Keys this record does not know (the window
// shell keeps its own in the same file) survive a save. Functions take no lock;
// callers serialise saves of one file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "services/app/config/config.h"

namespace zq::services::config {

struct ConfigError {
  enum class Kind { Io, Json, ValidationError };
  Kind kind;
  std::string message;

  // The error's own text; "Validation error: …" for a rejected value.
  std::string to_string() const;
};

struct LoadedConfig {
  Config config;
  // The file exists but could not be read at all: the application runs on
  // `config` in memory and nothing may write over the file.
  bool file_unreadable = false;
};

// Never fails. A missing file gives the defaults. A file that exists but holds
// nothing this build can read (not UTF-8, not JSON, a wrong value, a newer
// version) is first copied to "config.json.bak-<time>" beside it, so the
// defaults that replace it lose nothing; when even the copy fails the file is
// treated as unreadable.
LoadedConfig load_config_from_file(const std::filesystem::path& path);

// Writes the record's 25 keys in order, then the keys of the file on disk that
// no settings version knows, in their order there; a file that already holds
// exactly that is left in place. Refuses (Io) to replace a file it cannot
// read, whose keys would be lost.
std::expected<void, ConfigError> save_config_file(const Config& config, const std::filesystem::path& path);

// An exclusive lock on the settings file for one read-change-write, held
// until destroyed: a `flock` on "<file>.lock" beside it (the rename of a save
// replaces the file itself, so the file can't carry the lock). Blocks while
// another holder (thread or process) has it.
class ConfigFileLock {
 public:
  explicit ConfigFileLock(int fd) : fd_(fd) {}
  ConfigFileLock(ConfigFileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ConfigFileLock& operator=(ConfigFileLock&&) = delete;
  ~ConfigFileLock();

 private:
  int fd_;
};

// The error names the lock file and the system error.
std::expected<ConfigFileLock, std::string> lock_config_file(const std::filesystem::path& path);

}  // namespace zq::services::config

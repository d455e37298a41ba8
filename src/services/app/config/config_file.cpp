/*
 * Loads the settings file and saves it back without losing what other programs keep in it. Loading
 * passes the text through Config::from and, when that falls back to defaults, first sets a copy of
 * the file aside. Saving takes the lock, reads the file again, merges its foreign keys behind the
 * record's own and replaces the file only when the text differs. The stored text is read under the
 * lock so that a key added since the load is seen.
 */
#include "services/app/config/config_file.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/app/config/versions/v6.h"
#include "utils/fs/fd_io.h"
#include "utils/fs/file_replace.h"
#include "utils/json/record.h"
#include "utils/text/text.h"

namespace zq::services::config {

namespace fs = std::filesystem;

namespace {

template <class R>
void add_member_names(std::set<std::string, std::less<>>& out) {
  // The descriptors carry the C++ member names, so this relies on members being named exactly like
  // their JSON keys.
  boost::mp11::mp_for_each<boost::describe::describe_members<R, boost::describe::mod_public>>(
      [&](auto D) { out.emplace(D.name); });
}

// Keys that belong to some settings version. A save drops the ones the
// current record no longer has (an upgrade retires them) and keeps the rest.
const std::set<std::string, std::less<>>& settings_keys() {
  // Built once, on first use. A key missing from this set counts as foreign and is written back on
  // each save, so a version that retires a key must stay listed: remote_onboarding_acknowledged is
  // dropped because an earlier record still names it.
  static const auto keys = [] {
    std::set<std::string, std::less<>> out;
    add_member_names<v6::Config>(out);
    add_member_names<v7::Config>(out);
    add_member_names<v8::Config>(out);
    add_member_names<Config>(out);
    return out;
  }();
  return keys;
}

// The file on disk, empty when there is none, or why it could not be read.
std::expected<std::string, ConfigError> stored_text(const fs::path& path) {
  auto text = utils::read_file(path);
  // Before the first save there is no file, hence nothing to preserve.
  if (!text && text.error() == std::errc::no_such_file_or_directory) return std::string();
  if (!text)
    return std::unexpected(ConfigError{ConfigError::Kind::Io,
                                       fmt::format("cannot read {} to keep the keys it holds: {}", path.string(),
                                                   text.error().message())});
  return std::move(*text);
}

// Members of the stored text that no settings version knows.
nlohmann::ordered_json foreign_keys(std::string_view text) {
  auto old = utils::json::parse_ordered(text);
  auto out = nlohmann::ordered_json::object();
  // Text that is not a JSON object has no keys to keep, and the save then replaces it whole.
  if (!old || !old->is_object()) return out;
  for (auto& [key, value] : old->items())
    if (!settings_keys().contains(key)) out[key] = std::move(value);
  return out;
}

}  // namespace

std::string ConfigError::to_string() const {
  return kind == Kind::ValidationError ? "Validation error: " + message : message;
}

LoadedConfig load_config_from_file(const fs::path& path) {
  auto text = utils::read_file(path);
  if (!text) {
    spdlog::info("No config file found, creating one");
    // Only a missing file may be created later; after other read errors the flag tells the caller
    // to leave the file alone.
    if (text.error() == std::errc::no_such_file_or_directory) return {Config::defaults()};
    spdlog::warn("Cannot read the settings file {} ({}); running on default settings and leaving the file as it is",
                 path.string(), text.error().message());
    return {Config::defaults(), true};
  }

  ChainResult<Config> result;
  // Text that is not UTF-8 skips the upgrade chain and counts as a fall back, so it is copied
  // aside like other unreadable content.
  if (utils::is_valid_utf8(*text)) {
    result = Config::from(*text);
  } else {
    spdlog::info("No config file found, creating one");
    result = {Config::defaults(), true};
  }
  if (!result.fell_back) return {std::move(result.config)};

  // The copy has to exist before this returns with the flag unset, since the caller may then
  // overwrite the original.
  auto copy = utils::keep_copy(path, *text);
  if (!copy) {
    spdlog::warn("Cannot keep a copy of the unreadable settings file {} ({}); running on default settings and "
                 "leaving the file as it is",
                 path.string(), copy.error());
    return {std::move(result.config), true};
  }
  spdlog::warn("The settings file {} holds nothing this version can read; kept it as {} and starting from default "
               "settings",
               path.string(), copy->string());
  return {std::move(result.config)};
}

ConfigFileLock::~ConfigFileLock() {
  // A moved-from lock holds -1 and must not close anything.
  if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

std::expected<ConfigFileLock, std::string> lock_config_file(const fs::path& path) {
  auto lock_path = path;
  // Appends to the file name, giving "config.json.lock"; the operator /= would name an entry below
  // the file.
  lock_path += ".lock";
  // Without O_CLOEXEC a program started meanwhile would inherit the descriptor and keep the lock
  // after it is closed here.
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(fmt::format("cannot open {}: {}", lock_path.string(), std::strerror(errno)));
  while (::flock(fd, LOCK_EX) != 0) {
    // A signal interrupted the wait; the lock is still wanted.
    if (errno == EINTR) continue;
    // Saved first because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return std::unexpected(fmt::format("cannot lock {}: {}", lock_path.string(), std::strerror(err)));
  }
  return ConfigFileLock(fd);
}

std::expected<void, ConfigError> save_config_file(const Config& config, const fs::path& path) {
  // Held until the function returns, so no other holder of the lock can save between the read of
  // the stored keys and the rename.
  auto lock = lock_config_file(path);
  if (!lock) return std::unexpected(ConfigError{ConfigError::Kind::Io, lock.error()});
  auto stored = stored_text(path);
  if (!stored) return std::unexpected(std::move(stored.error()));
  std::string text;
  try {
    auto doc = nlohmann::ordered_json::parse(utils::json::to_json(config));
    auto foreign = foreign_keys(*stored);
    // These keys are not in the record, so they overwrite nothing and are appended after its own.
    for (auto& [key, value] : foreign.items()) doc[key] = std::move(value);
    text = doc.dump(2);
  } catch (const nlohmann::json::exception& e) {
    // Reached for instance when a string is not valid UTF-8, which dump refuses; the file has not
    // been touched yet.
    return std::unexpected(ConfigError{ConfigError::Kind::Json, e.what()});
  }
  // The same content is not written again (a full disk would refuse it); the
  // file is still made owner-only, as a write would leave it.
  if (text == *stored) {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, ec);
    if (ec) return std::unexpected(ConfigError{ConfigError::Kind::Io, fmt::format("cannot make {} owner-only: {}", path.string(), ec.message())});
    return {};
  }
  auto replaced = utils::replace_file(path, text);
  if (!replaced) return std::unexpected(ConfigError{ConfigError::Kind::Io, replaced.error().what()});
  return {};
}

}  // namespace zq::services::config

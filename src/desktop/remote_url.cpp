/*
 * Reads and writes one key, `remote_api_base`, in the config.json of a data directory. Both
 * directions load the whole file through read_text, which tells a missing file from an unreadable
 * one. A write is a read, change and replace under the settings lock, and it gives up before
 * touching the file when the present content cannot be carried over.
 */
#include "desktop/remote_url.h"

#include "services/app/config/config_file.h"
#include "utils/fs/file_replace.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace zq::desktop {

namespace fs = std::filesystem;

namespace {

// The file's text, nothing when it does not exist.
std::expected<std::optional<std::string>, std::string> read_text(const fs::path& path) {
  std::error_code ec;
  // exists() returns false both for a missing file and for a failed lookup; `ec` tells them apart.
  if (!fs::exists(path, ec)) {
    if (ec) return std::unexpected(ec.message());
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::unexpected("cannot read " + path.string());
  return text.str();
}

}  // namespace

std::expected<std::optional<std::string>, std::string> get_remote_url(const fs::path& data_dir) {
  auto text = read_text(data_dir / "config.json");
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::nullopt;
  // Text that is not JSON is an error, while valid JSON without a string under the key counts as
  // not set.
  try {
    auto doc = nlohmann::json::parse(**text);
    if (!doc.is_object()) return std::nullopt;
    auto it = doc.find("remote_api_base");
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<void, std::string> set_remote_url(const fs::path& data_dir, const std::string& url) {
  std::error_code ec;
  // The lock and the new file both concern a path inside this directory, so it has to exist first.
  fs::create_directories(data_dir, ec);
  if (ec) return std::unexpected("cannot create " + data_dir.string() + ": " + ec.message());
  const auto path = data_dir / "config.json";
  // Held until return. Reading only after locking matters: a save landing between read and replace
  // would otherwise be overwritten with old values.
  auto lock = services::config::lock_config_file(path);
  if (!lock) return std::unexpected(lock.error());
  auto text = read_text(path);
  if (!text) return std::unexpected(text.error());
  // The ordered type keeps keys as they stand in the file; plain json would sort them.
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  if (*text) {
    try {
      doc = nlohmann::ordered_json::parse(**text);
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected("config.json is not valid JSON, left unchanged: " + std::string(e.what()));
    }
    // A file holding just `null` counts as empty settings.
    if (doc.is_null()) doc = nlohmann::ordered_json::object();
    if (!doc.is_object()) return std::unexpected(std::string("config.json does not hold a JSON object, left unchanged"));
  }
  // An existing key keeps its position; a new one goes to the end.
  doc["remote_api_base"] = url;
  auto replaced = utils::replace_file(path, doc.dump(2));
  if (!replaced) return std::unexpected(std::string(replaced.error().what()));
  return {};
}

}  // namespace zq::desktop

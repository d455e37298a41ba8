/*
 * Loads and saves the theme file as one whole record. Neither reading nor writing takes the mutex,
 * so a caller that reads, changes and writes must hold `lock_theme_file()` across all three steps,
 * or a change made in between is lost. Text that doesn't parse is moved aside and read as an empty
 * file.
 */
#include "server/routes/theme/theme_file.h"

#include "utils/fs/assets.h"
#include "utils/fs/fd_io.h"
#include "utils/fs/file_replace.h"
#include "utils/text/text.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace zq::server::routes::theme {

namespace fs = std::filesystem;

namespace {

std::mutex theme_file_mutex;

// The parser itself would skip a byte-order mark; the file format has none.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::optional<ThemeCustomizationFile> parse_theme_file(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) return std::nullopt;
  auto file = utils::json::from_json<ThemeCustomizationFile>(text);
  if (!file) return std::nullopt;
  return std::move(*file);
}

// The ordered JSON type keeps the record's key order; the plain one would sort the keys.
std::string pretty_theme_file(const ThemeCustomizationFile& file) {
  return nlohmann::ordered_json::parse(utils::json::to_json(file)).dump(2);
}

}  // namespace

fs::path theme_file_path() { return utils::asset_dir() / "theme-customization.json"; }

std::unique_lock<std::mutex> lock_theme_file() { return std::unique_lock(theme_file_mutex); }

ThemeCustomizationFile read_theme_file() {
  const fs::path path = theme_file_path();
  auto text = utils::read_file(path);
  // An unreadable or non-UTF-8 file also gives the default record, but stays where it is.
  if (!text || !utils::is_valid_utf8(*text)) return {};
  if (auto file = parse_theme_file(*text)) return std::move(*file);
  // Kept for the user to recover by hand; an older copy gives way.
  std::error_code ignored;
  // Gives `theme-customization.json.corrupted`; a failed rename is ignored and the defaults are
  // still returned.
  fs::rename(path, fs::path(path).replace_extension("json.corrupted"), ignored);
  return {};
}

std::expected<void, ApiError> write_theme_file(const ThemeCustomizationFile& file) {
  std::string text;
  try {
    text = pretty_theme_file(file);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(ApiError::internal(std::string("Failed to serialize theme: ") + e.what()));
  }
  if (auto replaced = utils::replace_file(theme_file_path(), text); !replaced)
    return std::unexpected(ApiError::io(replaced.error().code()));
  return {};
}

}  // namespace zq::server::routes::theme

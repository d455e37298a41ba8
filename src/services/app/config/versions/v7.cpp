/*
 * Reads a settings text as version 7, or as version 6 and upgrades it, or falls back to defaults.
 * Each reader gets the whole text, and only the version 6 reader's error is logged, after its
 * quoted values are cut out and a position is worked out. The fallback flag travels with the
 * record, so the next step up still learns that the text was not read.
 */
#include "services/app/config/versions/v7.h"

#include <spdlog/spdlog.h>

#include <charconv>

#include "services/app/config/versions/carry_over.h"
#include "services/app/config/versions/v6.h"
#include "utils/json/record.h"

namespace zq::services::config {

std::string default_git_branch_prefix() { return "zelqo"; }

}  // namespace zq::services::config

namespace zq::services::config::v7 {

namespace {

// The settings hold tokens, and a token typed where an object belongs would
// come back in the reader's message: values of the text never reach the log.
std::string redact(std::string message) {
  // Cuts from the marker through the quote that closes the value. rfind takes the last end marker,
  // since the value may itself contain one; with no end marker the rest of the message goes.
  if (auto at = message.find("; last read: '"); at != std::string::npos) {
    auto end = message.rfind("'; expected ");
    message.erase(at, end == std::string::npos || end < at ? std::string::npos : end + 1 - at);
  }
  // For example, `string "abc", expected struct` becomes `a string, expected struct`.
  if (auto at = message.find("string \""); at != std::string::npos) {
    if (auto end = message.rfind("\", expected "); end != std::string::npos && end > at)
      message.replace(at, end + 1 - at, "a string");
  }
  return message;
}

struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
};

// Gives 0 when the label is missing or no digits follow it, because from_chars then leaves value
// untouched.
std::size_t number_after(std::string_view text, std::string_view label) {
  auto at = text.find(label);
  if (at == std::string_view::npos) return 0;
  std::size_t value = 0;
  const char* begin = text.data() + at + label.size();
  std::from_chars(begin, text.data() + text.size(), value);
  return value;
}

// Syntax errors carry their position; a record that does not fit is reported
// where its text ends, as the reader only finds a missing key there.
Position position_of(std::string_view text, const utils::json::ReadError& error) {
  if (auto line = number_after(error.message, "at line "); line > 0)
    return {line, number_after(error.message, ", column ")};
  auto end = text.find_last_not_of(" \t\r\n");
  end = end == std::string_view::npos ? 0 : end + 1;
  Position p;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 0;
    } else {
      // Columns count bytes, so a multi-byte UTF-8 character adds more than one.
      ++p.column;
    }
  }
  return p;
}

ThemeMode upgrade_theme(v2::ThemeMode theme) {
  switch (theme) {
    case v2::ThemeMode::LIGHT: return ThemeMode::LIGHT;
    case v2::ThemeMode::DARK: return ThemeMode::DARK;
    case v2::ThemeMode::SYSTEM: return ThemeMode::SYSTEM;
    default:
      spdlog::info("Migrating color theme {} to System theme", v2::theme_word(theme));
      return ThemeMode::SYSTEM;
  }
}

}  // namespace

Config Config::defaults() {
  Config c;
  c.config_version = "v7";
  c.github = v2::GitHubConfig::defaults();
  return c;
}

ChainResult<Config> Config::from(std::string_view text) {
  // Both the shape and the tag must match. A failed read is not logged here, as the version 6
  // reader still gets its turn.
  if (auto current = utils::json::from_json<Config>(text); current && current->config_version == "v7")
    return {std::move(*current)};

  auto old = utils::json::from_json<v6::Config>(text);
  if (!old) {
    const std::string description = redact(old.error().to_string());
    const Position at = position_of(text, old.error());
    spdlog::error("❌ Failed to parse config: {}", description);
    spdlog::error("   at line {}, column {}", at.line, at.column);
    spdlog::warn("Config migration failed: {}, using default", description);
    return {defaults(), true};
  }

  Config c;
  // Copied out before `*old` is moved from; the two theme enums are distinct types and need
  // upgrade_theme between them.
  const v2::ThemeMode old_theme = old->theme;
  carry_over(std::move(*old), c);
  // Set after the carry-over so that the old tag cannot remain.
  c.config_version = "v7";
  c.theme = upgrade_theme(old_theme);
  spdlog::info("Config upgraded to v7");
  return {std::move(c)};
}

}  // namespace zq::services::config::v7

// Settings types introduced by version 2 and reused by every later version:
// the GitHub account settings and the eight-valued theme of version 6 files.
// Plain values; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zq::services::config::v2 {

// Version 6 files only; later versions keep the first three.
enum class ThemeMode { LIGHT, DARK, SYSTEM, PURPLE, GREEN, BLUE, ORANGE, RED };
BOOST_DESCRIBE_ENUM(ThemeMode, LIGHT, DARK, SYSTEM, PURPLE, GREEN, BLUE, ORANGE, RED)

// How log lines name a theme: "Purple".
std::string theme_word(ThemeMode theme);

// `pat` and `oauth_token` are secrets: never logged. Reading `{}` leaves every
// field absent; only `defaults()` sets the pull-request base.
struct GitHubConfig {
  std::optional<std::string> pat;
  std::optional<std::string> oauth_token;
  std::optional<std::string> username;
  std::optional<std::string> primary_email;
  std::optional<std::string> default_pr_base;

  static constexpr std::string_view json_struct_name = "GitHubConfig";

  static GitHubConfig defaults();

  bool operator==(const GitHubConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(GitHubConfig, (), (pat, oauth_token, username, primary_email, default_pr_base))

}  // namespace zq::services::config::v2

/*
 * Turns theme names into words for the log and builds the GitHub settings a default record starts
 * with.
 */
#include "services/app/config/versions/v2.h"

#include <cctype>

#include "utils/json/record.h"

namespace zq::services::config::v2 {

std::string theme_word(ThemeMode theme) {
  std::string word(utils::json::enum_to_text(theme));
  // Starts at 1 to keep the capital: PURPLE becomes Purple.
  for (std::size_t i = 1; i < word.size(); ++i) word[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
  return word;
}

GitHubConfig GitHubConfig::defaults() {
  GitHubConfig github;
  github.default_pr_base = "main";
  return github;
}

}  // namespace zq::services::config::v2

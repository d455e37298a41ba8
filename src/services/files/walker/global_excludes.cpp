#include "services/files/walker/global_excludes.h"

#include <fstream>
#include <string>
#include <string_view>

#include "utils/fs/path.h"
#include "utils/process/env.h"
#include "utils/text/text.h"

namespace zq::services::walker {

namespace fs = std::filesystem;

namespace {

// The value of core.excludesFile in one configuration file, if set there.
// Only the plain forms are read: a "[core]" section and "excludesfile = value",
// the value optionally in double quotes.
std::optional<std::string> excludes_file_setting(const fs::path& config) {
  std::ifstream in(config);
  std::optional<std::string> found;
  bool in_core = false;
  for (std::string raw; std::getline(in, raw);) {
    const auto line = utils::trim_ascii(raw, " \t\r");
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      const auto close = line.find(']');
      in_core = close != std::string_view::npos && utils::ascii_iequals(utils::trim_ascii(line.substr(1, close - 1), " \t\r"), "core");
      continue;
    }
    const auto eq = line.find('=');
    if (!in_core || eq == std::string_view::npos || !utils::ascii_iequals(utils::trim_ascii(line.substr(0, eq), " \t\r"), "excludesfile"))
      continue;
    auto value = utils::trim_ascii(line.substr(eq + 1), " \t\r");
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (!value.empty()) found = std::string(value);
  }
  return found;
}

}  // namespace

std::optional<fs::path> global_excludes_file() {
  const auto home = utils::home_dir();
  std::optional<fs::path> xdg;
  if (auto v = utils::env::get("XDG_CONFIG_HOME"); v && !v->empty()) xdg = fs::path(*v);
  else if (home) xdg = *home / ".config";

  // Later files win, as in git: the XDG file, then ~/.gitconfig.
  std::optional<std::string> setting;
  if (xdg)
    if (auto s = excludes_file_setting(*xdg / "git" / "config")) setting = s;
  if (home)
    if (auto s = excludes_file_setting(*home / ".gitconfig")) setting = s;
  if (setting) return utils::expand_tilde(*setting);
  if (xdg) return *xdg / "git" / "ignore";
  return std::nullopt;
}

}  // namespace zq::services::walker

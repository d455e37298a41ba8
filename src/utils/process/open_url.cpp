/*
 * Turns a web address into the command that opens it and starts that command detached, with its
 * output discarded. The address is checked before any command is built, so a refused one starts
 * nothing. The two platforms need different care: xdg-open gets the address as an argument of its
 * own, while PowerShell gets it inside script text and needs it quoted.
 */
#include "utils/process/open_url.h"

#include "utils/process/process.h"

namespace zq::utils {

namespace {

bool is_web_address(std::string_view url) {
  std::string head(url.substr(0, 8));
  for (char& c : head)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view scheme : {"http://", "https://"})
    if (url.size() > scheme.size() && std::string_view(head).starts_with(scheme)) return true;
  return false;
}

// PowerShell ends a single-quoted string at ' and at the typographic quotes
// U+2018 to U+201B alike; each is doubled so that the URL stays one string.
std::string quote_for_powershell(std::string_view url) {
  std::string out = "'";
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '\'') {
      out += "''";
      continue;
    }
    // U+2018..U+201B are E2 80 98..9B in UTF-8.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(url[k]); };
    if (i + 2 < url.size() && byte(i) == 0xE2 && byte(i + 1) == 0x80 && byte(i + 2) >= 0x98 && byte(i + 2) <= 0x9B) {
      // The whole three-byte character is doubled, then the index skips its last two bytes.
      out.append(url.substr(i, 3)).append(url.substr(i, 3));
      i += 2;
      continue;
    }
    out += url[i];
  }
  return out + "'";
}

}  // namespace

std::expected<std::vector<std::string>, std::string> open_url_command(std::string_view url, bool wsl2) {
  if (!is_web_address(url)) return std::unexpected("not an http or https address: " + std::string(url));
  if (wsl2) return std::vector<std::string>{"powershell.exe", "-Command", "Start-Process " + quote_for_powershell(url)};
  return std::vector<std::string>{"xdg-open", std::string(url)};
}

std::expected<void, std::string> open_url(std::string_view url, bool wsl2, const Executor& executor) {
  auto argv = open_url_command(url, wsl2);
  if (!argv) return std::unexpected(std::move(argv.error()));
  auto started = spawn_detached(
      SpawnOptions{.argv = std::move(*argv), .stdout_mode = StdioMode::null, .stderr_mode = StdioMode::null},
      executor);
  if (!started) return std::unexpected(started.error().message());
  return {};
}

}  // namespace zq::utils

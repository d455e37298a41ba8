/*
 * Masks credentials in the URLs found within free text and copies everything else unchanged.
 */
#include "git/redact.h"

#include <algorithm>
#include <cctype>

namespace zq::git {
namespace {

bool is_scheme_char(char c) {
  // The cast matters: a negative char passed to isalnum is undefined behaviour.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool ends_authority(char c) {
  return c == '/' || c == '?' || c == '#' || std::isspace(static_cast<unsigned char>(c)) || c == '\'' || c == '"';
}

}  // namespace

std::string redact_url_credentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t sep = text.find("://", pos);
    if (sep == std::string_view::npos) break;
    std::size_t scheme_start = sep;
    while (scheme_start > pos && is_scheme_char(text[scheme_start - 1])) --scheme_start;
    std::string scheme(text.substr(scheme_start, sep - scheme_start));
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::size_t auth_start = sep + 3;
    std::size_t auth_end = auth_start;
    while (auth_end < text.size() && !ends_authority(text[auth_end])) ++auth_end;
    std::string_view authority = text.substr(auth_start, auth_end - auth_start);
    // The last '@' ends the userinfo, so a password holding one is masked whole: "u:p@ss@h" gives
    // "u:***@h".
    std::size_t at = authority.rfind('@');
    out.append(text.substr(pos, auth_start - pos));
    if (at == std::string_view::npos) {
      out.append(authority);
    } else {
      std::string_view userinfo = authority.substr(0, at);
      std::size_t colon = userinfo.find(':');
      if (colon != std::string_view::npos) {
        out.append(userinfo.substr(0, colon)).append(":***");
      } else if (scheme == "http" || scheme == "https") {
        out.append("***");
      } else {
        out.append(userinfo);
      }
      out.append(authority.substr(at));
    }
    // Continues at the character that ended the authority, so text already written is not scanned
    // or copied again.
    pos = auth_end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace zq::git

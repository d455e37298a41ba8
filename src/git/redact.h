// Removal of credentials from remote URLs inside any text (git's messages,
// logged commands, URLs handed to callers). Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

namespace zq::git {

// In every "scheme://user:secret@host" the secret becomes "***"; a lone user
// part of an http(s) URL (a token used as the user name) becomes "***" too.
// ssh user names ("ssh://git@host") and scp-like addresses are kept.
std::string redact_url_credentials(std::string_view text);

}  // namespace zq::git

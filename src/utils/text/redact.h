// Keeping secrets out of text that leaves the process: logs and crash reports.
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace zq::utils {

// "http://user:pw@host:8080/x" -> "http://host:8080/x"; also for a URL given
// without a scheme ("user:pw@host:3128"). Text without user information is
// returned unchanged.
std::string strip_url_userinfo(std::string_view url);

// strip_url_userinfo applied to every "scheme://" URL inside free text, such
// as git's error messages and logged command lines. Addresses without a scheme
// ("git@host:owner/repo") are left alone: they carry no secret.
std::string strip_urls_userinfo_in_text(std::string_view text);

// Replaces known secret shapes with "[REDACTED]": bearer tokens, "sk-…" API
// keys, GitHub tokens ("ghp_…" and its kin, "github_pat_…") and the values of
// "…key=" and "…token=" pairs.
std::string redact_secrets(std::string_view text);

// Writes "~" for the home directory wherever it starts a path, so reports do
// not carry the user's account name. An empty or root home changes nothing.
std::string replace_home_dir(std::string_view text, std::string_view home);

}  // namespace zq::utils

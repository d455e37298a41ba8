// The process environment, read and written only through these functions.
// Thread-safe: one process-wide lock guards every access, so a child started
// while PATH is being rewritten sees either the old or the new value.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::utils::env {

std::optional<std::string> get(std::string_view name);
void set(std::string_view name, std::string_view value);
void unset(std::string_view name);

// The text of the backend's port as its children are told it: BACKEND_PORT,
// else PORT (only when BACKEND_PORT is not set at all).
std::optional<std::string> backend_port_text();

// Runs `fn` under the environment lock, for a library call that reads the
// environment itself with getenv (libcurl's global set-up).
void run_locked(void (*fn)());

// Every variable as "KEY=VALUE", taken in one locked pass.
std::vector<std::string> snapshot();

// The backend's own credentials. Children never inherit them; a child gets
// one only when its start sets it on purpose (a profile's variables, the
// local API's token for the callers of the API).
inline constexpr std::array<std::string_view, 3> kBackendSecrets{"GITHUB_CRASH_REPORT_TOKEN", "POSTHOG_API_KEY",
                                                                 "ZELQO_API_TOKEN"};

// Whether a variable's name reads as a credential (a token, key, secret or
// password of any service: ANTHROPIC_API_KEY, GITHUB_TOKEN, ...), ASCII case
// ignored. Children that run code which is not the user's own (plugins) get
// none of these.
bool is_credential_name(std::string_view name);

}  // namespace zq::utils::env

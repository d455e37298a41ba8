// Where Claude Code keeps its sign-in: the credentials file
// ~/.claude/.credentials.json, or on macOS the keychain item "Claude
// Code-credentials". Not "~/.claude.json", which the program writes on every
// run, signed in or not. Stateless functions; thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zq::executors::agents::claude_code {

inline constexpr std::string_view kKeychainService = "Claude Code-credentials";

// Under the home directory; nothing when it is unknown.
std::optional<std::filesystem::path> credentials_file();

// The keychain item's modification time in seconds since the epoch, read
// from what `security find-generic-password -s <service>` prints about it
// (its "mdat" attribute); nothing when the text holds no such time.
std::optional<std::int64_t> keychain_modified_at(std::string_view attributes);

// Whether the keychain holds the item, and when it was last written (0 when
// that cannot be told); asks `security`, without the secret, within 3 s.
// Blocks; nothing off macOS.
std::optional<std::int64_t> keychain_sign_in();

}  // namespace zq::executors::agents::claude_code

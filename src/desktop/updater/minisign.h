// Checking a minisign signature over downloaded bytes with libsodium. The
// public key is given as the base64 text of a minisign public-key file, the
// signature as the base64 text of a minisign signature file; both the plain
// Ed25519 form ("Ed") and the prehashed BLAKE2b-512 form ("ED") verify, and
// the trusted comment is checked through the global signature. Pure.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zq::desktop::updater {

std::expected<void, std::string> verify_minisign(std::string_view data, std::string_view signature_base64,
                                                 std::string_view public_key_base64);

}  // namespace zq::desktop::updater

// Random secrets for passwords and tokens, from OpenSSL's generator:
// letters and digits each equally likely, or URL-safe text of random bytes.
// Thread-safe.
#pragma once

#include <cstddef>
#include <string>

namespace zq::utils {

// `length` characters of A-Z, a-z and 0-9. Throws std::runtime_error when the
// generator fails (it is seeded by the system and does not in practice).
std::string random_alphanumeric(std::size_t length);

// `bytes` random bytes as unpadded base64url text. Throws as above.
std::string random_urlsafe_token(std::size_t bytes);

}  // namespace zq::utils

// Random secrets for passwords and tokens: letters and digits from OpenSSL's
// generator, each of the 62 characters equally likely. Thread-safe.
#pragma once

#include <cstddef>
#include <string>

namespace zq::utils {

// `length` characters of A-Z, a-z and 0-9. Throws std::runtime_error when the
// generator fails (it is seeded by the system and does not in practice).
std::string random_alphanumeric(std::size_t length);

}  // namespace zq::utils

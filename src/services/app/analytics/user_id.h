// The anonymous analytics user id: stable for one machine, account and home
// directory, and revealing none of them. Safe from any thread; it may start
// `ioreg` (macOS) and waits for it.
#pragma once

#include <string>

namespace zq::services::analytics {

// "npm_user_" and 16 lower-case hexadecimal digits of a SipHash-1-3 (zero keys)
// of the platform UUID line of `ioreg`, USER (else USERNAME) and HOME (else
// USERPROFILE), each followed by the byte 0xFF; a part that is missing adds nothing.
std::string generate_user_id();

}  // namespace zq::services::analytics

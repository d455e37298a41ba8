// What every libcurl user here shares: the one process-wide initialisation
// and the proxy settings read from the environment under its lock. Both are
// thread-safe.
#pragma once

#include <string_view>

typedef void CURL;  // as curl/curl.h declares it

namespace zq::utils::http {

// curl_global_init, once per process; call before the first handle.
void global_init();

// The proxy of `url`'s scheme from the environment (none when `direct`),
// handed to the handle explicitly so libcurl never reads the variables itself.
void set_proxy(CURL* handle, std::string_view url, bool direct);

}  // namespace zq::utils::http

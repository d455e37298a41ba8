#include "utils/crypto/api_token.h"

#include <arpa/inet.h>

#include <mutex>

#include "utils/crypto/random_secret.h"
#include "utils/net/http_client.h"
#include "utils/process/env.h"
#include "utils/text/text.h"

namespace zq::utils {

namespace {

// 32 random bytes: 43 characters of URL-safe text.
constexpr std::size_t kApiTokenBytes = 32;

// The token, made once: guarded by the mutex, so that two first callers
// agree on one. It is never written into the environment: the window's GUI
// thread reads the environment unlocked (GTK, gettext), and a setenv from
// another thread can free what it reads. Children get it explicitly.
std::mutex& api_token_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& api_token_value() {
  static std::string value;
  return value;
}

}  // namespace

std::string api_token() {
  std::lock_guard lock(api_token_mutex());
  auto& value = api_token_value();
  if (value.empty()) {
    auto inherited = env::get(kApiTokenVar);
    value = inherited && !inherited->empty() ? *inherited : random_urlsafe_token(kApiTokenBytes);
  }
  return value;
}

std::string renew_api_token() {
  std::lock_guard lock(api_token_mutex());
  return api_token_value() = random_urlsafe_token(kApiTokenBytes);
}

std::string bearer(std::string_view token) { return "Bearer " + std::string(token); }

bool is_loopback_url(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return false;
  const auto scheme = ascii_lower(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return false;
  auto authority = url.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  std::string host;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = std::string(authority.substr(1, close - 1));
  } else {
    host = ascii_lower(authority.substr(0, authority.find(':')));
  }
  if (host == "localhost") return true;
  in_addr v4;
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6;
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

void authorize_local_api(http::Request& request) {
  if (is_loopback_url(request.url)) request.headers.emplace_back("Authorization", bearer(api_token()));
}

}  // namespace zq::utils

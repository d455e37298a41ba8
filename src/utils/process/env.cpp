#include "utils/process/env.h"

#include "utils/text/text.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

extern char** environ;

namespace zq::utils::env {
namespace {

std::mutex& env_mutex() {
  static std::mutex m;
  return m;
}

// setenv refuses these; a caller passing one has a bug, not bad input.
void check_name(std::string_view name) {
  if (name.empty() || name.find('=') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    throw std::invalid_argument("invalid environment variable name");
}

}  // namespace

std::optional<std::string> get(std::string_view name) {
  std::string key(name);
  std::lock_guard lock(env_mutex());
  if (const char* v = std::getenv(key.c_str())) return std::string(v);
  return std::nullopt;
}

std::optional<std::string> backend_port_text() {
  if (auto port = get("BACKEND_PORT")) return port;
  return get("PORT");
}

void set(std::string_view name, std::string_view value) {
  check_name(name);
  if (value.find('\0') != std::string_view::npos)
    throw std::invalid_argument("environment value holds a NUL byte");
  std::string key(name), val(value);
  std::lock_guard lock(env_mutex());
  ::setenv(key.c_str(), val.c_str(), 1);
}

void unset(std::string_view name) {
  check_name(name);
  std::string key(name);
  std::lock_guard lock(env_mutex());
  ::unsetenv(key.c_str());
}

void run_locked(void (*fn)()) {
  std::lock_guard lock(env_mutex());
  fn();
}

std::vector<std::string> snapshot() {
  std::lock_guard lock(env_mutex());
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

bool is_credential_name(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kMarks{"TOKEN",   "SECRET",     "PASSWORD",    "PASSWD", "API_KEY",
                                                          "APIKEY",  "CREDENTIAL", "PRIVATE_KEY", "ACCESS_KEY"};
  const std::string upper = ascii_upper(name);
  for (auto mark : kMarks)
    if (upper.find(mark) != std::string::npos) return true;
  return upper.ends_with("_KEY") || upper.ends_with("_PAT");
}

}  // namespace zq::utils::env

#include "server/routes/config/environment.h"

#include <sys/utsname.h>

#include <fstream>

namespace zq::server::routes::config {

namespace {

// The value of `key` in an os-release file: KEY=value, the value possibly quoted.
std::optional<std::string> os_release_value(const std::filesystem::path& file, std::string_view key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    std::string value = line.substr(key.size() + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

}  // namespace

OsInfo probe_os(const std::filesystem::path& os_release) {
  struct utsname un {};
  const bool known = ::uname(&un) == 0;
  OsInfo os;
  os.os_type = os_release_value(os_release, "NAME").value_or(known ? un.sysname : "Unknown");
  os.os_version = os_release_value(os_release, "VERSION_ID").value_or(known ? un.release : "Unknown");
  if (known && un.machine[0] != '\0') os.architecture = un.machine;
  os.bitness = std::to_string(sizeof(void*) * 8) + "-bit";
  return os;
}

Environment Environment::from(const OsInfo& os) {
  return {os.os_type, os.os_version, os.architecture.value_or("unknown"), os.bitness};
}

}  // namespace zq::server::routes::config

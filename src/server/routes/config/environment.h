// The machine the backend runs on, as GET /api/info shows it: system name
// and version from /etc/os-release (uname(2) where it says nothing), the
// processor architecture and the word size. The probe is a parameter so that
// what a machine reports can be fixed in tests. Pure apart from the probe.
#pragma once

#include <boost/describe.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zq::server::routes::config {

// What the operating system reports.
struct OsInfo {
  std::string os_type;
  std::string os_version;
  std::optional<std::string> architecture;
  std::string bitness;
};

// uname(2) and the os-release file given.
OsInfo probe_os(const std::filesystem::path& os_release = "/etc/os-release");

struct Environment {
  std::string os_type;
  std::string os_version;
  std::string os_architecture;  // "unknown" when the probe reports none
  std::string bitness;

  static Environment from(const OsInfo& os);
};
BOOST_DESCRIBE_STRUCT(Environment, (), (os_type, os_version, os_architecture, bitness))

using OsProbe = std::function<OsInfo()>;

}  // namespace zq::server::routes::config

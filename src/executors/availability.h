// What can be told about an agent's installation without running it, and the
// file-system probes the agents' checks are made of. Probes never fail: any
// error reads as "absent". Plain values and stateless functions; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>

namespace zq::executors {

enum class AvailabilityKind { LOGIN_DETECTED, INSTALLATION_FOUND, NOT_FOUND };
BOOST_DESCRIBE_ENUM(AvailabilityKind, LOGIN_DETECTED, INSTALLATION_FOUND, NOT_FOUND)

struct LoginDetected {
  // Modification time of the agent's credential file, in whole seconds since the epoch.
  std::int64_t last_auth_timestamp = 0;
  bool operator==(const LoginDetected&) const = default;
};
BOOST_DESCRIBE_STRUCT(LoginDetected, (), (last_auth_timestamp))

struct InstallationFound {
  bool operator==(const InstallationFound&) const = default;
};
BOOST_DESCRIBE_STRUCT(InstallationFound, (), ())

struct NotFound {
  bool operator==(const NotFound&) const = default;
};
BOOST_DESCRIBE_STRUCT(NotFound, (), ())

// JSON: an object tagged by "type".
struct AvailabilityInfo : std::variant<LoginDetected, InstallationFound, NotFound> {
  using variant::variant;
  using json_tag_type = AvailabilityKind;
  static constexpr std::string_view json_tag_key = "type";
};

// `relative` under the home directory; nothing when the home is unknown.
std::optional<std::filesystem::path> under_home(const std::filesystem::path& relative);

// Whether the path's metadata can be read (symbolic links followed).
bool path_exists(const std::filesystem::path& path);

// "LOGIN_DETECTED" with the file's modification time, when its metadata can be
// read and the time is not before the epoch.
std::optional<AvailabilityInfo> login_detected(const std::filesystem::path& credential_file);

// The rule of agents without a check of their own: "INSTALLATION_FOUND" when
// the MCP configuration file exists, else "NOT_FOUND".
AvailabilityInfo installation_if_exists(const std::optional<std::filesystem::path>& mcp_config_path);

}  // namespace zq::executors

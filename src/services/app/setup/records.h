// The set-up screen's records: the environment check's answer with its
// tagged statuses, the region and actions the screen sends back, the
// install route's body and progress, and the agent recommendations. Plain
// values; thread-safe.
#pragma once

#include "records/profile_id.h"
#include "utils/json/record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zq::services::setup {

// Read back only in exactly these spellings.
enum class NetworkRegion { CHINA, OVERSEAS, UNKNOWN };
BOOST_DESCRIBE_ENUM(NetworkRegion, CHINA, OVERSEAS, UNKNOWN)

enum class SetupAction { INSTALL_NODE, CONFIGURE_NPM_MIRROR };
BOOST_DESCRIBE_ENUM(SetupAction, INSTALL_NODE, CONFIGURE_NPM_MIRROR)

namespace node_status {
struct Found {
  std::string version;
  std::string path;
  bool operator==(const Found&) const = default;
};
struct NotFound {
  bool operator==(const NotFound&) const = default;
};
struct VersionTooOld {
  std::string version;
  std::string minimum;
  bool operator==(const VersionTooOld&) const = default;
};
BOOST_DESCRIBE_STRUCT(Found, (), (version, path))
BOOST_DESCRIBE_STRUCT(NotFound, (), ())
BOOST_DESCRIBE_STRUCT(VersionTooOld, (), (version, minimum))
enum class Tag { FOUND, NOT_FOUND, VERSION_TOO_OLD };
BOOST_DESCRIBE_ENUM(Tag, FOUND, NOT_FOUND, VERSION_TOO_OLD)
}  // namespace node_status

struct NodeStatus : std::variant<node_status::Found, node_status::NotFound, node_status::VersionTooOld> {
  using variant::variant;
  using json_tag_type = node_status::Tag;
  static constexpr std::string_view json_tag_key = "status";
};

namespace git_status {
struct Found {
  std::string version;
  bool operator==(const Found&) const = default;
};
struct NotFound {
  bool operator==(const NotFound&) const = default;
};
BOOST_DESCRIBE_STRUCT(Found, (), (version))
BOOST_DESCRIBE_STRUCT(NotFound, (), ())
enum class Tag { FOUND, NOT_FOUND };
BOOST_DESCRIBE_ENUM(Tag, FOUND, NOT_FOUND)
}  // namespace git_status

struct GitStatus : std::variant<git_status::Found, git_status::NotFound> {
  using variant::variant;
  using json_tag_type = git_status::Tag;
  static constexpr std::string_view json_tag_key = "status";
};

namespace npm_registry_status {
struct Official {
  std::string url;
  bool operator==(const Official&) const = default;
};
struct Mirror {
  std::string url;
  std::string name;  // "npmmirror" or "taobao"
  bool operator==(const Mirror&) const = default;
};
struct NotApplicable {
  bool operator==(const NotApplicable&) const = default;
};
BOOST_DESCRIBE_STRUCT(Official, (), (url))
BOOST_DESCRIBE_STRUCT(Mirror, (), (url, name))
BOOST_DESCRIBE_STRUCT(NotApplicable, (), ())
enum class Tag { OFFICIAL, MIRROR, NOT_APPLICABLE };
BOOST_DESCRIBE_ENUM(Tag, OFFICIAL, MIRROR, NOT_APPLICABLE)
}  // namespace npm_registry_status

struct NpmRegistryStatus
    : std::variant<npm_registry_status::Official, npm_registry_status::Mirror, npm_registry_status::NotApplicable> {
  using variant::variant;
  using json_tag_type = npm_registry_status::Tag;
  static constexpr std::string_view json_tag_key = "status";
};

struct EnvironmentCheckResult {
  NodeStatus node;
  GitStatus git;
  NpmRegistryStatus npm_registry;
  NetworkRegion network_region = NetworkRegion::UNKNOWN;
  std::vector<SetupAction> required_actions;
};
BOOST_DESCRIBE_STRUCT(EnvironmentCheckResult, (), (node, git, npm_registry, network_region, required_actions))

struct InstallBody {
  std::vector<SetupAction> actions;
  NetworkRegion network_region = NetworkRegion::UNKNOWN;
};
BOOST_DESCRIBE_STRUCT(InstallBody, (), (actions, network_region))

// The data of one "progress" event of an installation.
struct InstallProgress {
  std::string action;  // "install_node" or "configure_npm_mirror"
  std::uint8_t percent = 0;
  std::string message;
  bool done = false;
  std::optional<std::string> error;
};
BOOST_DESCRIBE_STRUCT(InstallProgress, (), (action, percent, message, done, error))

struct AgentRecommendationsQuery {
  NetworkRegion network_region = NetworkRegion::UNKNOWN;
  static constexpr std::array json_optional_keys{std::string_view("network_region")};
};
BOOST_DESCRIBE_STRUCT(AgentRecommendationsQuery, (), (network_region))

struct AgentRecommendation {
  executors::BaseCodingAgent agent = executors::BaseCodingAgent::CLAUDE_CODE;
  bool recommended = false;
  std::string reason_key;
  bool china_compatible = false;
  bool operator==(const AgentRecommendation&) const = default;
};
BOOST_DESCRIBE_STRUCT(AgentRecommendation, (), (agent, recommended, reason_key, china_compatible))

}  // namespace zq::services::setup

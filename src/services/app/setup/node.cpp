/*
 * Judges the installed Node.js by its major version and builds the names and addresses of release
 * packages. check feeds the program's output to status_from_version, while release_base and
 * package_file_name supply the two halves that node_download_url joins.
 */
#include "services/app/setup/node.h"

#include "services/app/setup/program.h"
#include "utils/text/text.h"

#include <charconv>

namespace zq::services::setup::node {

using boost::asio::awaitable;

NodeStatus status_from_version(std::string version, std::string path) {
  std::string_view digits = version;
  while (digits.starts_with('v')) digits.remove_prefix(1);
  // Without a dot find gives npos and the whole text is kept, so "v18" reads the same as
  // "v18.0.0".
  digits = digits.substr(0, digits.find('.'));
  std::uint32_t major = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), major);
  // The number must fill the entire part before the dot. "v18.20.4" gives 18 and is Found;
  // "v16.3.0" is too old, and so are empty output and "20-rc", which do not parse as a number.
  const bool parsed = !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
  if (parsed && major >= kMinimumMajor) return node_status::Found{std::move(version), std::move(path)};
  return node_status::VersionTooOld{std::move(version), "v" + std::to_string(kMinimumMajor) + ".0.0"};
}

awaitable<NodeStatus> check(ExecutableLookup find) {
  auto op = query_program(std::move(find), "node", {"--version"});
  auto node = co_await std::move(op);
  if (!node) co_return node_status::NotFound{};
  co_return status_from_version(std::move(node->output), utils::utf8_lossy(node->path.string()));
}

std::string package_file_name(std::string_view os, std::string_view arch) {
  const std::string version(kVersion);
  if (os == "darwin") return "node-" + version + ".pkg";
  if (os == "win") return "node-" + version + "-x64.msi";
  // Only this form uses arch: "linux" and "arm64" give "node-v22.12.0-linux-arm64.tar.xz".
  return "node-" + version + "-linux-" + std::string(arch) + ".tar.xz";
}

std::string release_base(const SetupSettings& settings, NetworkRegion region) {
  // UNKNOWN takes the official distribution, as OVERSEAS does.
  const std::string& base = region == NetworkRegion::CHINA ? settings.node_mirror : settings.node_distribution;
  return base + "/" + std::string(kVersion);
}

std::string node_download_url(const SetupSettings& settings, std::string_view os, NetworkRegion region,
                              std::string_view arch) {
  return release_base(settings, region) + "/" + package_file_name(os, arch);
}

// Fixed when the program is built, not read from the running machine. A target that none of the
// conditions names gets "x64".
std::string_view host_arch() {
#if defined(__aarch64__)
  return "arm64";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "ppc64le";
#elif defined(__s390x__)
  return "s390x";
#elif defined(__arm__)
  return "armv7l";
#else
  return "x64";
#endif
}

}  // namespace zq::services::setup::node

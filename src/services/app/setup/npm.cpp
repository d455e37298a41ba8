/*
 * Reads and changes npm's registry setting by running npm itself. registry_status passes the
 * configured URL to classify_registry, and set_registry reports a failure together with whether
 * npm ran at all.
 */
#include "services/app/setup/npm.h"

#include "services/app/setup/program.h"
#include "utils/text/text.h"

namespace zq::services::setup::npm {

using boost::asio::awaitable;

NpmRegistryStatus classify_registry(std::string url, std::string_view mirror_domain) {
  // Tested first, so a URL that contains both words counts as "npmmirror". An empty mirror_domain
  // would match every URL.
  if (url.find(mirror_domain) != std::string::npos) return npm_registry_status::Mirror{std::move(url), "npmmirror"};
  if (url.find("taobao") != std::string::npos) return npm_registry_status::Mirror{std::move(url), "taobao"};
  return npm_registry_status::Official{std::move(url)};
}

awaitable<NpmRegistryStatus> registry_status(ExecutableLookup find, std::string mirror_domain) {
  auto op = query_program(std::move(find), "npm", {"config", "get", "registry"});
  auto npm = co_await std::move(op);
  if (!npm) co_return npm_registry_status::NotApplicable{};
  co_return classify_registry(std::move(npm->output), mirror_domain);
}

awaitable<std::expected<void, SetRegistryFailure>> set_registry(std::filesystem::path npm, std::string url) {
  auto op = run_program({npm.string(), "config", "set", "registry", std::move(url)}, kNpmConfigLimit);
  auto ran = co_await std::move(op);
  // The flag separates a run that gave no result (false, run_program's text) from an npm that ran
  // and exited with failure (true, its stderr).
  if (!ran) co_return std::unexpected(SetRegistryFailure{false, std::move(ran.error())});
  if (!ran->status.success()) co_return std::unexpected(SetRegistryFailure{true, utils::utf8_lossy(ran->err)});
  co_return std::expected<void, SetRegistryFailure>{};
}

}  // namespace zq::services::setup::npm

// Marketplace routes under /marketplace: the skill catalog listed, searched,
// synced and read; catalog packages installed, updated and uninstalled;
// installed packages listed, checked for updates and switched for
// auto-update. The work is MarketplaceService's, on the blocking pool.
// Stateless beyond AppState.
#pragma once

#include <boost/describe.hpp>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::marketplace {

struct SyncCatalogPayload {
  std::optional<std::string> catalog_url;  // none: the stored address, else the built-in ones probed
};
BOOST_DESCRIBE_STRUCT(SyncCatalogPayload, (), (catalog_url))

struct UninstallPayload {
  bool delete_data = false;
  static constexpr std::array json_optional_keys{std::string_view("delete_data")};
};
BOOST_DESCRIBE_STRUCT(UninstallPayload, (), (delete_data))

struct SetAutoUpdatePayload {
  bool auto_update = true;
};
BOOST_DESCRIBE_STRUCT(SetAutoUpdatePayload, (), (auto_update))

http::Router router(const AppState& state);

}  // namespace zq::server::routes::marketplace

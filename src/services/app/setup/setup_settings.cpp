#include "services/app/setup/setup_settings.h"

namespace zq::services::setup {

SetupSettings SetupSettings::from_build() {
  return {ZQ_NPM_REGISTRY, ZQ_NPM_MIRROR, ZQ_NPM_MIRROR_DOMAIN, ZQ_NODE_DISTRIBUTION, ZQ_NODE_MIRROR, "/usr/local",
          ZQ_CURSOR_INSTALLER};
}

}  // namespace zq::services::setup

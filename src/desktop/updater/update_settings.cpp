#include "desktop/language.h"
#include "desktop/updater/release.h"
#include "desktop/updater/update_service.h"
#include "utils/values/version.h"

#include <system_error>

namespace zq::desktop::updater {

UpdateSettings UpdateSettings::from_build() {
  UpdateSettings s;
  s.urls.oss = "https://" ZQ_UPDATE_OSS_HOST "/zelqo/updates/latest.json";
  s.urls.github = "https://" ZQ_UPDATE_GITHUB_REPO "/releases/latest/download/latest.json";
  s.public_key = ZQ_UPDATE_PUBLIC_KEY;
  s.platform_keys = updater::platform_keys(current_arch(), ZQ_UPDATE_INSTALLER);
  s.current_version = std::string(utils::kAppVersion);
  // The program tree is laid out as <tree>/bin/zelqo-desktop; the path is
  // read now, while it still names the installed file.
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    s.tree = exe.parent_path().parent_path();
    s.program = exe.lexically_relative(s.tree);
  }
  s.locale = [] { return system_locale(); };
  return s;
}

}  // namespace zq::desktop::updater

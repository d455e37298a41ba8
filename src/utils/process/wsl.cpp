#include "utils/process/wsl.h"

#include <spdlog/spdlog.h>

#include <fstream>
#include <iterator>
#include <string>

#include "utils/process/env.h"
#include "utils/text/text.h"

namespace zq::utils {

bool detect_wsl2(const std::filesystem::path& proc_version) {
  for (const char* var : {"WSL_DISTRO_NAME", "WSLENV"}) {
    if (auto value = env::get(var); value && is_valid_utf8(*value)) {
      spdlog::debug("WSL2 detected via environment variables");
      return true;
    }
  }
  std::ifstream in(proc_version);
  const std::string version{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.is_open() && is_valid_utf8(version) &&
      (version.find("WSL2") != std::string::npos || version.find("microsoft") != std::string::npos)) {
    spdlog::debug("WSL2 detected via /proc/version");
    return true;
  }
  spdlog::debug("WSL2 not detected");
  return false;
}

bool is_wsl2() {
  static const bool answer = detect_wsl2("/proc/version");
  return answer;
}

}  // namespace zq::utils

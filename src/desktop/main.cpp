// Process entry of the desktop application. With --headless it runs the
// backend alone, without a window.
#include <CLI/CLI.hpp>
#include <spdlog/spdlog.h>

#include "services/config/startup.h"
#include "utils/assets.h"
#include "utils/logging.h"

int main(int argc, char** argv) {
  CLI::App app{"Zelqo: a kanban board whose tasks coding agents carry out"};
  bool headless = false;
  app.add_flag("--headless", headless, "Run the backend without a window");
  CLI11_PARSE(app, argc, argv);
  zq::utils::init_logging();
  if (!headless) {
    spdlog::error("the desktop window is not available in this build; run with --headless");
    return 2;
  }
  try {
    auto dir = zq::utils::asset_dir();
    auto config = zq::services::config::prepare_config_at_startup(zq::utils::config_path(), {});
    if (!config) {
      spdlog::critical("cannot write the settings file: {}", config.error().to_string());
      return 1;
    }
    spdlog::info("data directory ready at {}; the backend has no API to serve yet", dir.string());
  } catch (const std::exception& e) {
    spdlog::critical("{}", e.what());
    return 1;
  }
  return 0;
}

// Process entry of the desktop application. With --headless it runs the
// backend alone, without a window.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "services/config/startup.h"
#include "utils/assets.h"

int main(int argc, char** argv) {
  CLI::App app{"Zelqo: a kanban board whose tasks coding agents carry out"};
  bool headless = false;
  app.add_flag("--headless", headless, "Run the backend without a window");
  CLI11_PARSE(app, argc, argv);
  if (!headless) {
    fmt::print(stderr, "The desktop window is not available in this build; run with --headless.\n");
    return 2;
  }
  auto config = zq::services::config::prepare_config_at_startup(zq::utils::config_path(), {});
  if (!config) {
    fmt::print(stderr, "Cannot write the settings file: {}\n", config.error().to_string());
    return 1;
  }
  fmt::print("Zelqo backend: nothing to serve yet.\n");
  return 0;
}

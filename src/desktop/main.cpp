// Process entry of the desktop application. With --headless it runs the
// backend alone, without a window.
#include "desktop/headless.h"
#include "utils/logging.h"

#include <CLI/CLI.hpp>
#include <openssl/crypto.h>
#include <spdlog/spdlog.h>

int main(int argc, char** argv) {
  CLI::App app{"Zelqo: a kanban board whose tasks coding agents carry out"};
  bool headless = false;
  app.add_flag("--headless", headless, "Run the backend without a window");
  CLI11_PARSE(app, argc, argv);
  zq::utils::init_logging();
  // OpenSSL first, before any worker thread: its exit-time clean-up then runs
  // after the worker pools are gone and can free their per-thread state.
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
  if (!headless) {
    spdlog::error("the desktop window is not available in this build; run with --headless");
    return 2;
  }
  return zq::desktop::run_headless();
}

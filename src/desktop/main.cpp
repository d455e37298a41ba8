// Process entry of the desktop application: the window, or with --headless
// the backend alone.
#include "desktop/headless.h"
#include "desktop/window_main.h"
#include "utils/diagnostics/logging.h"
#include "utils/diagnostics/sentry.h"

#include <CLI/CLI.hpp>
#include <openssl/crypto.h>

#include <csignal>

int main(int argc, char** argv) {
  CLI::App app{"Zelqo: a kanban board whose tasks coding agents carry out"};
  bool headless = false;
  app.add_flag("--headless", headless, "Run the backend without a window");
  CLI11_PARSE(app, argc, argv);
  // A write to a pipe whose reader has gone (an ended agent) fails instead of ending us.
  std::signal(SIGPIPE, SIG_IGN);
  // OpenSSL first, before any worker thread: its exit-time clean-up then runs
  // after the worker pools are gone and can free their per-thread state.
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
  if (headless) {
    zq::utils::init_logging();
    zq::utils::sentry::init_once(zq::utils::sentry::ReportSource::Backend);
    return zq::desktop::run_headless();
  }
  return zq::desktop::run_window(std::vector<std::string>(argv, argv + argc));
}

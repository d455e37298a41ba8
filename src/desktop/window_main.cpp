/*
 * Runs the windowed program from start to exit status. It checks for a display, prepares logging,
 * environment and crash reporting, loads the GTK shell, and builds the application around it with
 * a callback that starts the backend. The event loop then holds the main thread until the
 * application ends. Afterwards tasks are stopped, shutdown is requested, and the backend gets a
 * limited time to report its end through a shared BackendEnd.
 */
#include "desktop/window_main.h"

#include "desktop/desktop_app.h"
#include "desktop/fatal_error.h"
#include "desktop/shell/gtk_shell_module.h"
#include "desktop/shutdown_signal.h"
#include "desktop/start_backend.h"
#include "desktop/updater/update_service.h"
#include "desktop/web_assets.h"
#include "executors/prompt/backend_url.h"
#include "utils/diagnostics/logging.h"
#include "utils/diagnostics/sentry.h"
#include "utils/fs/assets.h"
#include "utils/process/env.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <mutex>

namespace zq::desktop {

namespace {

// The backend gets this long to stop its agents and end once the window has gone.
constexpr auto kBackendStopLimit = std::chrono::seconds(8);

// Held by shared_ptr, since the backend's end callback and run_window both use it and either may
// finish last.
struct BackendEnd {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;  // guarded by mu
  std::atomic<bool> started{false};

  // Returns true at once if the backend has already ended, and false if the limit passes first.
  // The predicate also absorbs spurious wake-ups.
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] { return ended; });
  }
};

bool has_display() {
  // A variable that is set but empty counts as no display.
  auto set = [](const char* name) {
    auto value = utils::env::get(name);
    return value && !value->empty();
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

int run_window(std::vector<std::string> argv) {
  if (!has_display()) {
    std::fprintf(stderr,
                 "zelqo-desktop: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                 "run `zelqo-desktop --headless` to start the backend alone\n");
    return 2;
  }
  std::optional<std::filesystem::path> log_dir;
  try {
    // If the asset directory cannot be determined, log_dir stays empty and logging goes on without
    // it.
    log_dir = utils::asset_dir() / "logs";
  } catch (const std::exception&) {
  }
  utils::init_logging({.log_dir = log_dir, .to_stdout = true});
  // Before any other thread runs: GTK reads the environment from its own
  // threads, and a write beside such a read can crash the process.
  restore_environment_before_window();
  // A value already in the environment is kept.
  if (!utils::env::get("NODE_COMPILE_CACHE")) {
    if (auto dir = executors::node_compile_cache_dir()) utils::env::set("NODE_COMPILE_CACHE", *dir);
  }
  utils::sentry::init_once(utils::sentry::ReportSource::Desktop);
  install_fatal_error_hook();
  spdlog::info("Starting Zelqo Desktop...");

  auto created = shell::load_gtk_window_shell(argv, WebAssetBundle::embedded());
  if (!created) {
    std::fprintf(stderr, "zelqo-desktop: %s; run `zelqo-desktop --headless` to start the backend alone\n",
                 created.error().c_str());
    return 2;
  }
  auto& window_shell = **created;
  auto backend_end = std::make_shared<BackendEnd>();
  // The options must exist before the application does, so their callbacks capture this pointer by
  // reference; it is filled in once app is constructed.
  DesktopApp* app_ref = nullptr;

  DesktopOptions options;
  options.data_dir = [] { return utils::asset_dir(); };
  options.updater = std::make_shared<updater::UpdateService>(updater::UpdateSettings::from_build());
  options.start_backend = [&window_shell, backend_end, &app_ref] {
    backend_end->started = true;
    const auto port = start_backend_nonblocking([&window_shell, backend_end, &app_ref](int) {
      {
        // The flag changes under the mutex, so a waiter cannot check it and then miss the
        // notification.
        std::lock_guard lock(backend_end->mu);
        backend_end->ended = true;
      }
      backend_end->cv.notify_all();
      // Stopped by a signal (log-out, shutdown): the application ends with it.
      if (shutdown_requested()) window_shell.post([&app_ref] {
          if (app_ref) app_ref->quit();
        });
    });
    window_shell.set_backend_port(port);
    return port;
  };
  DesktopApp app(window_shell, std::move(options));
  app_ref = &app;
  window_shell.set_handlers(app.handlers());

  auto code = window_shell.run([&app] { return app.setup_shell(); });
  // The order matters: tasks stop first, then the shutdown request lets the backend wind down, and
  // only then is its end awaited.
  app.stop_tasks();
  request_shutdown();
  // A set-up failure exits with 1; a missing display or shell returned 2 earlier.
  const int status = code ? *code : 1;
  if (!code) spdlog::error("The application failed to start: {}", code.error());
  // Without the started check, a run that never launched a backend would wait the full 8 seconds.
  if (backend_end->started && !backend_end->wait(kBackendStopLimit)) {
    spdlog::warn("The backend did not stop in time; ending anyway");
    // _Exit runs no destructors or exit handlers, so the log has to be closed by hand first.
    spdlog::shutdown();
    std::_Exit(status);  // its threads still hold what a normal exit would destroy
  }
  return status;
}

}  // namespace zq::desktop

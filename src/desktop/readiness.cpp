/*
 * Polls the backend's status address over loopback until it reports phase 5 or more, or the time
 * limit passes, and turns phase changes into progress events for the splash window. Either outcome
 * leads to the same window sequence: create the main window hidden, wait, show and focus it, then
 * close the splash. A second loop runs a trivial script in the main window while it is hidden.
 * Both loops block their thread and end early through the stop token.
 */
#include "desktop/readiness.h"

#include "desktop/task_runner.h"
#include "server/window_session.h"
#include "utils/net/http_client.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace zq::desktop {

namespace {

using ReadinessClock = std::chrono::steady_clock;

std::optional<unsigned> probe_phase(std::uint16_t port, std::chrono::milliseconds limit) {
  utils::http::Request request;
  request.url = fmt::format("http://127.0.0.1:{}/api/startup-status", port);
  request.timeout = limit;
  request.direct = true;
  auto response = utils::http::send(request);
  // No answer is ordinary while the backend is still starting; the caller simply tries again.
  if (!response) return std::nullopt;
  return parse_startup_phase(response->body);
}

}  // namespace

std::optional<unsigned> parse_startup_phase(std::string_view body) {
  // With exceptions off, broken text yields a discarded value, which the object check below also
  // refuses.
  auto doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto data = doc.find("data");
  if (data == doc.end() || !data->is_object()) return std::nullopt;
  auto phase = data->find("phase");
  // A non-negative integer literal parses as unsigned, so -1, 2.5 and "5" all fail here.
  if (phase == data->end() || !phase->is_number_unsigned()) return std::nullopt;
  const auto value = phase->get<std::uint64_t>();
  // Checked before narrowing: with a 32-bit unsigned, 4294967301 would otherwise become 5 and pass
  // for ready.
  if (value > 255) return std::nullopt;
  return static_cast<unsigned>(value);
}

unsigned phase_progress(unsigned phase) {
  switch (phase) {
    case 1: return 20;
    case 2: return 45;
    case 3: return 65;
    case 4: return 80;
    case 5: return 100;
    default: return 5;
  }
}

shell::WindowOptions main_window_options(std::string_view title, std::uint16_t port) {
  return {.label = std::string(shell::kMainWindow),
          // The page itself, once the one-time code has set the window's session.
          .url = server::window_link("127.0.0.1", port),
          .title = std::string(title),
          .width = 1280,
          .height = 800,
          .min_width = 800,
          .min_height = 600,
          .resizable = true,
          .decorated = true,
          .centered = true,
          .visible = false,
          .init_script = fmt::format(
              "window.__ZELQO_BACKEND_PORT = {0}; console.log('[zelqo] backend port injected: {0}');", port)};
}

void poll_backend_readiness(shell::WindowShell& shell, std::string title, std::uint16_t port,
                            const ReadinessTiming& timing, std::stop_token stop) {
  const auto start = ReadinessClock::now();
  unsigned last = 0;
  for (;;) {
    if (stop.stop_requested()) return;
    // Tested between probes, so the wait may overrun the limit by about one request and one pause.
    if (ReadinessClock::now() - start >= timing.limit) {
      spdlog::warn("Backend startup timed out after 30s, creating main window anyway");
      break;
    }
    auto phase = probe_phase(port, timing.request);
    // `last` starts at 0, so phase 0 is not reported, and a repeated phase is sent once. Failed
    // probes leave `last` alone.
    if (phase && *phase != last) {
      last = *phase;
      if (shell.has_window(shell::kSplashWindow)) {
        (void)shell.emit(shell::kSplashWindow, "startup-progress",
                         fmt::format(R"({{"phase":{},"progress":{}}})", *phase, phase_progress(*phase)));
      }
    }
    // Comes after the emit, so the splash receives its 100 percent before the loop ends.
    if (phase && *phase > 4) {
      spdlog::info("Backend ready in {}ms",
                   std::chrono::duration_cast<std::chrono::milliseconds>(ReadinessClock::now() - start).count());
      break;
    }
    if (!sleep_for(stop, timing.pause)) return;
  }
  auto options = main_window_options(title, port);
  // Without its one-time code.
  spdlog::info("Creating main window with URL: {}", options.url.substr(0, options.url.find('?')));
  if (auto created = shell.create_window(options); !created) {
    spdlog::warn("Failed to create main window: {}", created.error());
    if (shell.has_window(shell::kSplashWindow)) (void)shell.close(shell::kSplashWindow);
    return;
  }
  // Gives the hidden window time to load its page. A stop during this wait leaves both windows as
  // they are.
  if (!sleep_for(stop, timing.show_delay)) return;
  (void)shell.show(shell::kMainWindow);
  (void)shell.focus(shell::kMainWindow);
  // Closed last, so the splash stays up until the main window has been told to show.
  if (shell.has_window(shell::kSplashWindow)) (void)shell.close(shell::kSplashWindow);
  spdlog::info("Main window visible, splash closed");
}

void keep_main_window_alive(shell::WindowShell& shell, std::chrono::milliseconds period, std::stop_token stop) {
  // Sleeps first, so the first touch comes one full period after the start; a stop ends the sleep
  // and the loop.
  while (sleep_for(stop, period)) {
    // Compared with false instead of negated, because a window that does not exist must be skipped
    // just like a visible one.
    if (shell.is_visible(shell::kMainWindow) == false) (void)shell.eval(shell::kMainWindow, "void 0");
  }
}

}  // namespace zq::desktop

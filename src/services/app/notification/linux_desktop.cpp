// Linux outside WSL 2: the freedesktop notification service on the session
// bus through GDBus, and the first sound player found on PATH. GLib stays in
// this file.
#include "utils/process/gdbus_calls.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <fstream>

#include "services/app/notification/desktop_platform.h"
#include "utils/async/task_group.h"
#include "utils/process/env.h"
#include "utils/process/process.h"

namespace zq::services::notification {

namespace {

// Sent with the notification as its display time, in milliseconds; nothing here waits for it.
constexpr int kExpireMs = 10000;
// Limits the wait for the reply to the Notify call.
constexpr int kCallTimeoutMs = 5000;

// Owns the GError that a GLib call may set and frees it on every return path. It keeps a reference
// to the function table, which therefore has to outlive it.
struct GErrorText {
  const utils::GdbusCalls& g;
  GError* error = nullptr;
  ~GErrorText() {
    if (error) g.g_error_free(error);
  }
  std::string text() const { return error && error->message ? error->message : "unknown error"; }
};

// An empty variable counts as unset. With only XDG_RUNTIME_DIR=/run/user/1000 the result is
// unix:path=/run/user/1000/bus.
std::optional<std::string> session_bus_address() {
  if (auto address = utils::env::get("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty()) return address;
  if (auto runtime = utils::env::get("XDG_RUNTIME_DIR"); runtime && !runtime->empty())
    return "unix:path=" + *runtime + "/bus";
  return std::nullopt;
}

std::string executable_name() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The fixed name stands in when the link cannot be read.
  return ec ? "zelqo" : exe.filename().string();
}

// One Notify call on a connection of its own; blocking.
std::expected<void, std::string> send_notify(const std::string& title, const std::string& message) {
  auto address = session_bus_address();
  if (!address) return std::unexpected(std::string("no session bus address (DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR)"));
  const auto& calls = utils::gdbus_calls();
  if (!calls) return std::unexpected(calls.error());
  const auto& g = *calls;
  GErrorText err{g};
  // Opens a private connection, not GLib's shared one, so this function has to close it. The
  // message bus flag makes GDBus do the Hello handshake that a bus expects before other calls.
  GDBusConnection* bus = g.g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err.error);
  if (!bus) return std::unexpected(err.text());
  const std::string app = executable_name();
  GVariantBuilder actions, hints;
  // Both containers stay empty, but the Notify signature requires them. g_variant_new consumes the
  // builders, so they need no clearing afterwards.
  g.g_variant_builder_init(&actions, g.g_variant_type_checked_("as"));
  g.g_variant_builder_init(&hints, g.g_variant_type_checked_("a{sv}"));
  GVariant* reply = g.g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify",
      g.g_variant_new("(susssasa{sv}i)", app.c_str(), 0u, "", title.c_str(), message.c_str(), &actions, &hints,
                    kExpireMs),
      g.g_variant_type_checked_("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &err.error);
  // The reply carries the notification's id, which is not needed. Connection and reply are
  // released before the result is checked, so a failed call cleans up too; the error text lives on
  // in err.
  if (reply) g.g_variant_unref(reply);
  g.g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g.g_object_unref(bus);
  if (!reply) return std::unexpected(err.text());
  return {};
}

// Takes the strings by value so that the coroutine frame holds them while the lambda, which
// captures by reference, uses them on the blocking pool.
boost::asio::awaitable<void> notify_in_background(std::string title, std::string message) {
  auto op = utils::run_blocking([&] { return send_notify(title, message); });
  auto sent = co_await std::move(op);
  if (sent) co_return;
  const auto& text = sent.error();
  // The failure arrives only as text, so a missing notification service is recognised by these
  // substrings. Both cases just log a warning.
  if (text.find("ServiceUnknown") != std::string::npos || text.find("org.freedesktop.Notifications") != std::string::npos)
    spdlog::warn("Linux notification daemon not available: {}", text);
  else
    spdlog::warn("Failed to send Linux notification: {}", text);
}

// Sounds run as detached processes that this object does not track, while notifications are tasks
// in tasks_, so shutdown() affects only the latter.
class LinuxDesktop final : public DesktopPlatform {
 public:
  explicit LinuxDesktop(utils::Executor executor) : executor_(std::move(executor)) {}

  boost::asio::awaitable<void> play_sound(std::filesystem::path file) override {
    const auto path = utils::env::get("PATH").value_or("");
    // Tried in this order, and the first one found is used. The spawn result is dropped, so a
    // player that fails to start does not lead to the next one.
    for (auto player : {"paplay", "pw-play", "aplay"}) {
      if (auto found = utils::find_executable(player, path)) {
        (void)utils::spawn_detached(utils::SpawnOptions{.argv = {found->string(), file.string()},
                                                        .stdout_mode = utils::StdioMode::null,
                                                        .stderr_mode = utils::StdioMode::null},
                                    executor_);
        co_return;
      }
    }
    // exchange returns the earlier value, so one caller logs this and later sounds are skipped
    // silently, even with several threads.
    if (!no_player_logged_.exchange(true))
      spdlog::warn("No sound player (paplay, pw-play, aplay) found on PATH; notification sounds are off");
  }

  boost::asio::awaitable<void> show(std::string title, std::string message) override {
    // Returns once the task is spawned; its outcome shows up only in the log.
    tasks_.spawn(executor_, notify_in_background(std::move(title), std::move(message)), "desktop notification");
    co_return;
  }

  boost::asio::awaitable<void> shutdown(std::chrono::milliseconds limit) override {
    // Stop comes before the wait, so that the tasks are told to end before the time limit starts
    // to run. Running out of time is logged and not treated as an error.
    tasks_.stop();
    auto waiting = tasks_.wait(limit);
    if (!co_await std::move(waiting))
      spdlog::warn("{} desktop notifications still being sent {} ms after the stop", tasks_.size(), limit.count());
  }

 private:
  utils::Executor executor_;
  std::atomic<bool> no_player_logged_{false};
  utils::TaskGroup tasks_;  // the notification calls
};

}  // namespace

std::unique_ptr<DesktopPlatform> linux_desktop(utils::Executor executor) {
  return std::make_unique<LinuxDesktop>(std::move(executor));
}

}  // namespace zq::services::notification

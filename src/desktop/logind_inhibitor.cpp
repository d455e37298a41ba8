// logind's inhibitor lock through GDBus: Inhibit("idle:sleep", …, "block")
// answers a descriptor; the lock lasts while it is open.
#include "desktop/sleep_inhibit.h"

#include "utils/process/gdbus_calls.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace zq::desktop {

namespace {

// Keeps no state between calls: the descriptor that acquire returns is the whole lock. The caller
// owns it and must hand it to release exactly once. A failed acquire logs a warning and leaves
// nothing to release.
class LogindInhibitor final : public SleepInhibitor {
 public:
  std::optional<int> acquire(std::string_view reason) override {
    const auto& calls = utils::gdbus_calls();
    if (!calls) {
      spdlog::warn("Cannot inhibit idle sleep: {}", calls.error());
      return std::nullopt;
    }
    const auto& g = *calls;
    GError* error = nullptr;
    GDBusConnection* bus = g.g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!bus) {
      spdlog::warn("Cannot inhibit idle sleep: no system bus ({})", error ? error->message : "unknown error");
      g.g_clear_error(&error);
      return std::nullopt;
    }
    // A string_view need not end in a null character, which the "s" format requires.
    const std::string why(reason);
    GUnixFDList* fds = nullptr;
    // Blocks the calling thread for up to 5000 ms. The call takes over the floating argument
    // variant, so only the reply needs freeing here.
    GVariant* reply = g.g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g.g_variant_new("(ssss)", "idle:sleep", "Zelqo", why.c_str(), "block"), g.g_variant_type_checked_("(h)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &fds, nullptr, &error);
    // The connection can be let go on success and failure alike, since the lock hangs on the
    // descriptor.
    g.g_object_unref(bus);
    if (!reply) {
      spdlog::warn("Inhibit(idle:sleep) failed: {}", error ? error->message : "unknown error");
      g.g_clear_error(&error);
      return std::nullopt;
    }
    // An "h" value is a position in the descriptor list that came with the reply, not a descriptor
    // itself.
    gint32 index = -1;
    g.g_variant_get(reply, "(h)", &index);
    g.g_variant_unref(reply);
    // The getter returns a duplicate, so dropping the list below closes only the list's own copy
    // and fd stays open.
    int fd = fds ? g.g_unix_fd_list_get(fds, index, &error) : -1;
    if (fds) g.g_object_unref(fds);
    if (fd < 0) {
      spdlog::warn("Inhibit(idle:sleep) gave no descriptor: {}", error ? error->message : "none in the reply");
      g.g_clear_error(&error);
      return std::nullopt;
    }
    return fd;
  }

  void release(int handle) override { ::close(handle); }
};

}  // namespace

std::shared_ptr<SleepInhibitor> make_logind_inhibitor() { return std::make_shared<LogindInhibitor>(); }

}  // namespace zq::desktop

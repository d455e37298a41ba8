// The GDBus calls the backend makes (logind's inhibitor lock, desktop
// notifications), bound from GIO the first time one is needed: GLib's
// libraries and their start-up code stay out of a backend that never talks
// to D-Bus. Only for the files compiled with GLib's flags (they include GLib
// through this header); thread-safe, as a function-local static.
#pragma once

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "utils/process/shared_library.h"

namespace zq::utils {

// Each named as the GLib function it is.
struct GdbusCalls {
  decltype(&::g_bus_get_sync) g_bus_get_sync;
  decltype(&::g_dbus_connection_new_for_address_sync) g_dbus_connection_new_for_address_sync;
  decltype(&::g_dbus_connection_call_sync) g_dbus_connection_call_sync;
  decltype(&::g_dbus_connection_call_with_unix_fd_list_sync) g_dbus_connection_call_with_unix_fd_list_sync;
  decltype(&::g_dbus_connection_close_sync) g_dbus_connection_close_sync;
  decltype(&::g_unix_fd_list_get) g_unix_fd_list_get;
  decltype(&::g_object_unref) g_object_unref;
  decltype(&::g_clear_error) g_clear_error;
  decltype(&::g_error_free) g_error_free;
  decltype(&::g_variant_new) g_variant_new;
  decltype(&::g_variant_get) g_variant_get;
  decltype(&::g_variant_unref) g_variant_unref;
  decltype(&::g_variant_builder_init) g_variant_builder_init;
  decltype(&::g_variant_type_checked_) g_variant_type_checked_;  // what G_VARIANT_TYPE calls
};

// The calls, or why GIO cannot be had.
inline const std::expected<GdbusCalls, std::string>& gdbus_calls() {
  static const auto calls = []() -> std::expected<GdbusCalls, std::string> {
    auto gio = SharedLibrary::open("libgio-2.0.so.0");
    if (!gio) return std::unexpected(gio.error());
    GdbusCalls c{};
    // GLib's and GObject's own functions are found through GIO, which needs them.
    const bool bound = gio->bind(c.g_bus_get_sync, "g_bus_get_sync") &&
                       gio->bind(c.g_dbus_connection_new_for_address_sync, "g_dbus_connection_new_for_address_sync") &&
                       gio->bind(c.g_dbus_connection_call_sync, "g_dbus_connection_call_sync") &&
                       gio->bind(c.g_dbus_connection_call_with_unix_fd_list_sync,
                                 "g_dbus_connection_call_with_unix_fd_list_sync") &&
                       gio->bind(c.g_dbus_connection_close_sync, "g_dbus_connection_close_sync") &&
                       gio->bind(c.g_unix_fd_list_get, "g_unix_fd_list_get") &&
                       gio->bind(c.g_object_unref, "g_object_unref") && gio->bind(c.g_clear_error, "g_clear_error") &&
                       gio->bind(c.g_error_free, "g_error_free") && gio->bind(c.g_variant_new, "g_variant_new") &&
                       gio->bind(c.g_variant_get, "g_variant_get") && gio->bind(c.g_variant_unref, "g_variant_unref") &&
                       gio->bind(c.g_variant_builder_init, "g_variant_builder_init") &&
                       gio->bind(c.g_variant_type_checked_, "g_variant_type_checked_");
    if (!bound) return std::unexpected(gio->missing());
    return c;
  }();
  return calls;
}

}  // namespace zq::utils

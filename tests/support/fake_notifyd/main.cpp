// A desktop notification service for tests: owns org.freedesktop.Notifications
// on the bus named by DBUS_SESSION_BUS_ADDRESS and appends each Notify call to
// the file given as its argument, one JSON object per line. Prints "ready"
// once the name is owned; runs until killed.
#include <gio/gio.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// GDBus checks a call's arguments against this before on_call() sees them, so the eight "in" types
// must agree with the format string unpacked there.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

std::string g_record_path;
// Starts at 1 because the notification specification does not allow 0 as an id.
guint g_next_id = 1;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
  if (std::string(method) != "Notify") {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    return;
  }
  const gchar *app, *icon, *summary, *body;
  guint32 replaces;
  gint32 timeout;
  GVariant *actions, *hints;
  // The "&s" strings are borrowed from params and must not be freed; "@as" and "@a{sv}" give new
  // references, released below.
  g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
  // Actions and hints are recorded as counts only. Actions come as a flat list of key and label,
  // so one button counts as 2.
  nlohmann::json line{{"app_name", app},
                      {"replaces_id", replaces},
                      {"app_icon", icon},
                      {"summary", summary},
                      {"body", body},
                      {"actions", g_variant_n_children(actions)},
                      {"hints", g_variant_n_children(hints)},
                      {"expire_timeout", timeout}};
  g_variant_unref(actions);
  g_variant_unref(hints);
  // The temporary stream is closed at the end of this statement, before the reply goes out, so a
  // caller that has its id can already read the line.
  std::ofstream(g_record_path, std::ios::app) << line.dump() << "\n";
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", g_next_id++));
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::puts("ready");
  // Output to a pipe is buffered, and a test waiting for "ready" would not get it without the
  // flush.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_record_path = argv[1];
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return 1;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  // Registered before the name is requested, so that whoever sees the name owned also finds the
  // object.
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, on_name, nullptr,
                               nullptr, nullptr);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}

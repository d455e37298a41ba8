/*
 * Puts the application's windows, menus, tray icon and page messages on GTK 3, WebKitGTK and
 * AppIndicator. A call that touches a window, the menu or the tray copies its arguments, runs on
 * the UI thread and waits for the result; exit, restart and posted work are queued without
 * waiting. A page's message goes the other way: WebKit signals it, the Bridge answers it, and the
 * answer returns as a script run in the page that asked. create must be called on the thread that
 * later calls run, because that thread is taken as the UI thread.
 */
#include "desktop/shell/gtk_window_shell.h"

#include "desktop/app_identity.h"
#include "desktop/shell/bridge.h"
#include "desktop/shell/gtk_shell_module.h"
#include "utils/process/process.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace zq::desktop::shell {

namespace {

// Handed to C functions that expect a terminating null, which data() alone does not promise; the
// identifier has to be backed by a terminated literal.
constexpr const char* kBusName = kBundleIdentifier.data();
constexpr const char* kBusPath = "/ai/tessaviro/zelqo";
// The name appears both in the script that posts a message and in the signal detail that receives
// it, so the two must stay the same.
constexpr const char* kMessageChannel = "zelqo";

// The widgets are borrowed: GTK owns them through the toplevel window, and dropping this record
// destroys none of them. menubar stays null except in the main window.
struct Window {
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* menubar = nullptr;
  WebKitWebView* view = nullptr;
};

// Turns plain text into a quoted literal that can be pasted into a script: a"b becomes "a\"b", and
// line breaks become \n.
std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

}  // namespace

// The state behind the shell. GTK objects are touched on ui_thread alone; other threads come in
// through post, which does not wait, or call, which does. loop_mu guards nothing but loop_open.
struct GtkWindowShell::Impl {
  std::vector<std::string> argv;
  const WebAssetBundle* bundle = nullptr;
  // Taken when the Impl is constructed, so constructing it on another thread would make call run
  // GTK work in the wrong place.
  std::thread::id ui_thread = std::this_thread::get_id();
  ShellHandlers handlers;
  // Holds a pointer to handlers. Declared after it, so it is destroyed first.
  std::unique_ptr<Bridge> bridge;
  WebKitWebContext* context = nullptr;
  GSimpleActionGroup* actions = nullptr;
  GDBusConnection* session_bus = nullptr;
  // Zero means that nothing is exported, or for name_id that no name was asked for; teardown
  // relies on this.
  guint export_id = 0;
  guint name_id = 0;
  std::map<std::string, Window, std::less<>> windows;  // UI thread only
  AppMenu app_menu;                                   // UI thread only
  AppIndicator* indicator = nullptr;                  // UI thread only
  GtkWidget* tray_menu = nullptr;                     // UI thread only
  // Set by queued work before it ends the loop and read by run after gtk_main returns, both on the
  // UI thread.
  int exit_code = 0;
  // Lets request_exit pass without asking the handler, and makes run start the program again.
  bool restarting = false;

  // Whether the event loop still takes work; waiters give up once it is gone.
  std::mutex loop_mu;
  // True from the start, so work queued before gtk_main waits in the main context and runs once
  // the loop turns.
  bool loop_open = true;  // guarded by loop_mu

  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread; }

  // Queues work for the UI thread and returns at once, even when called on that thread. Once the
  // loop is closed the work is dropped without notice.
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(loop_mu);
      if (!loop_open) return;
    }
    // Always through a source of the UI thread's loop: g_main_context_invoke
    // would run it on the calling thread whenever the loop is not iterating.
    auto* boxed = new std::function<void()>(std::move(work));
    GSource* source = g_idle_source_new();
    // An idle source would otherwise get a lower priority and wait behind redraws; this one ranks
    // with ordinary events.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          // Removes the source after one run. The destroy function below then frees the boxed
          // work, and it also does so if the source goes away without having run.
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    // The null context is the default one, which gtk_main iterates. Attaching takes a reference of
    // its own, so ours is dropped next.
    g_source_attach(source, nullptr);
    g_source_unref(source);
  }

  // Runs `work` on the UI thread and returns its result; `fallback` once the loop is gone.
  template <class T>
  T call(std::function<T()> work, T fallback) {
    // Waiting here on the UI thread would deadlock, since that same thread has to run the work.
    if (on_ui_thread()) return work();
    {
      // The lock is released before post is called, because post takes the same mutex.
      std::lock_guard lock(loop_mu);
      if (!loop_open) return fallback;
    }
    // Shared because the caller may return the fallback while the queued work still holds the
    // promise; std::function also needs a copyable capture.
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    post([promise, work = std::move(work)] { promise->set_value(work()); });
    for (;;) {
      // Closing the loop wakes nobody, so the flag is looked at again every 100 ms. If the loop
      // closes 30 ms into a wait, the caller notices at the end of that interval. A result that is
      // ready is returned even if the loop has closed meanwhile.
      if (future.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) return future.get();
      std::lock_guard lock(loop_mu);
      if (!loop_open) return fallback;
    }
  }

  std::expected<void, std::string> call_void(std::function<std::expected<void, std::string>()> work) {
    return call<std::expected<void, std::string>>(std::move(work), std::unexpected(std::string("the shell has ended")));
  }

  // The pointer goes into a map node: adding other windows leaves it valid, and forgetting this
  // one makes it dangle. UI thread only.
  Window* find(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
  }

  // --- actions: the menu items and the session bus reach the application through these

  void add_action(const char* name, std::function<void()> act) {
    // The null parameter type makes this an action that is activated without an argument.
    auto* action = g_simple_action_new(name, nullptr);
    auto* boxed = new std::function<void()>(std::move(act));
    // The boxed function belongs to the signal connection and is deleted with it, when the action
    // is finalized.
    g_signal_connect_data(
        action, "activate",
        G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }),
        boxed, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
        GConnectFlags(0));
    // The group takes its own reference, so ours is given up right after and the action lives as
    // long as the group holds it.
    g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(action));
    g_object_unref(action);
  }

  // Menu items use the same actions that are exported on the bus, so a click and a request from
  // outside end in the same handler.
  void activate(const char* name) { g_action_group_activate_action(G_ACTION_GROUP(actions), name, nullptr); }

  // The actions are added before the bus is tried, so the menu works without one. Handlers are
  // looked up when an action fires, which lets set_handlers come later.
  void setup_actions() {
    actions = g_simple_action_group_new();
    add_action("quit", [this] {
      if (handlers.menu_selected) handlers.menu_selected("quit");
    });
    add_action("check_for_updates", [this] {
      if (handlers.menu_selected) handlers.menu_selected("check_for_updates");
    });
    add_action("show", [this] {
      if (handlers.tray_menu_selected) handlers.tray_menu_selected("show");
    });
    add_action("close_window", [this] {
      // Asks the window to close, which raises delete-event, so on_delete can still consult the
      // application. GtkWindowShell::close skips that question.
      if (auto* w = find(kMainWindow)) gtk_window_close(GTK_WINDOW(w->window));
    });
    GError* error = nullptr;
    session_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session_bus) {
      spdlog::debug("No session bus, the menu's actions stay local: {}", error ? error->message : "");
      g_clear_error(&error);
      return;
    }
    // A failed export is only logged; the name is still requested below.
    export_id = g_dbus_connection_export_action_group(session_bus, kBusPath, G_ACTION_GROUP(actions), &error);
    if (!export_id) {
      spdlog::warn("Cannot export the menu's actions: {}", error ? error->message : "");
      g_clear_error(&error);
    }
    // No callbacks are given, so nothing here learns whether the name was granted or later lost.
    name_id = g_bus_own_name_on_connection(session_bus, kBusName, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                           nullptr, nullptr);
  }

  // --- the "zelqo" scheme

  static void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
    // Answers a page's request for a "zelqo" address from the bundle. A missing path is looked up
    // as "", and an unknown asset fails the request with a not-found error.
    auto* self = static_cast<Impl*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = self->bundle->resolve(path ? path : "");
    if (!asset) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path ? path : "");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const auto size = asset->bytes.size();
    // Copies the bytes, because WebKit may go on reading the stream after this function has
    // returned and asset is gone.
    GBytes* bytes = g_bytes_new(asset->bytes.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), asset->mime_type.c_str());
    // The request and the stream hold the references they need, so the local ones are dropped
    // here.
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Must come before the first create_window, which builds its view on this context. The scheme is
  // marked secure so that its pages are not treated as insecure content, and CORS-enabled so that
  // cross-origin requests can use it.
  void setup_context() {
    context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "zelqo", &Impl::serve_scheme, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "zelqo");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "zelqo");
  }

  // --- pages' messages

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    // The pair was made in create_window and says which window's page is speaking; it belongs to
    // the signal connection.
    auto* entry = static_cast<std::pair<Impl*, std::string>*>(data);
    Impl* self = entry->first;
    const std::string label = entry->second;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    Window* w = self->find(label);
    // A message can still arrive after its window was forgotten; it is then dropped unanswered.
    if (!w) return;
    // The address is read from the view and not from the message, so the Bridge judges the page by
    // where it really is.
    const char* uri = webkit_web_view_get_uri(w->view);
    const std::string page = uri ? uri : "";
    // The reply carries only a result or an error, so the id needed to match it to the page's call
    // is read here.
    auto id = Bridge::message_id(message);
    self->bridge->handle(label, page, message, [self, label, page, id](std::expected<std::string, std::string> r) {
      if (!id) return;
      // The result is JSON already and is pasted as it is; the error is plain text and has to be
      // quoted. With id 7, a result {"a":1} gives settle(7,true,{"a":1}) and an error "no" gives
      // settle(7,false,"no"). The leading && makes the script do nothing in a page without that
      // object.
      const auto script = r ? fmt::format("window.__ZELQO_INTERNALS__&&window.__ZELQO_INTERNALS__.settle({},true,{})",
                                          *id, *r)
                            : fmt::format("window.__ZELQO_INTERNALS__&&window.__ZELQO_INTERNALS__.settle({},false,{})",
                                          *id, js_string(r.error()));
      // The reply may come on another thread and much later, so the script is queued and the
      // window is looked up again by label instead of keeping w.
      self->post([self, label, page, script] {
        Window* target = self->find(label);
        if (!target) return;
        // A page that replaced the caller gets no answer meant for it.
        const char* now = webkit_web_view_get_uri(target->view);
        if (!now || page != now) return;
        webkit_web_view_evaluate_javascript(target->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
      });
    });
  }

  void open_external(const std::string& url) {
    // Both ways out of a page, the shell's open operation and links that want a new window, pass
    // this check before the desktop is asked.
    if (!may_open_externally(url)) {
      spdlog::warn("Not opening {}: not a web, mail or telephone address", url);
      return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      spdlog::warn("Cannot open {}: {}", url, error ? error->message : "");
      g_clear_error(&error);
    }
  }

  // WebKit asks here for a view when a page wants a new window. Returning null refuses one, and
  // the address goes to the user's default application instead.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto* request = webkit_navigation_action_get_request(action);
    if (const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr) self->open_external(uri);
    return nullptr;
  }

  // Must run on the UI thread, since it calls GTK directly and blocks until the user answers. GTK
  // keeps dispatching events meanwhile, so queued work can run while the dialog is open.
  std::expected<std::string, std::string> dialog(std::string_view kind, std::string_view args_json) {
    // Parsing without exceptions yields a discarded value for broken text, which is not an object
    // either, so one test covers both.
    auto args = nlohmann::json::parse(args_json, nullptr, false);
    if (!args.is_object()) return std::unexpected(std::string("invalid dialog arguments"));
    Window* main = find(kMainWindow);
    GtkWindow* parent = main ? GTK_WINDOW(main->window) : nullptr;
    const auto message = args.value("message", std::string());
    const auto title = args.value("title", std::string());
    if (kind == "message" || kind == "ask" || kind == "confirm") {
      const auto buttons = kind == "message" ? GTK_BUTTONS_OK : kind == "ask" ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK_CANCEL;
      // The text goes through "%s" so that a percent sign in it is shown and not read as a format.
      GtkWidget* d = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, buttons, "%s", message.c_str());
      if (!title.empty()) gtk_window_set_title(GTK_WINDOW(d), title.c_str());
      const int answer = gtk_dialog_run(GTK_DIALOG(d));
      gtk_widget_destroy(d);
      if (kind == "message") return std::string("null");
      // Dismissing the dialog without a button gives another response code and so counts as
      // "false".
      return std::string(answer == GTK_RESPONSE_YES || answer == GTK_RESPONSE_OK ? "true" : "false");
    }
    if (kind == "open" || kind == "save") {
      const bool save = kind == "save";
      // Choosing a folder applies to "open" only; "save" ignores the argument.
      const bool directory = !save && args.value("directory", false);
      auto* chooser = gtk_file_chooser_native_new(
          title.empty() ? nullptr : title.c_str(), parent,
          save ? GTK_FILE_CHOOSER_ACTION_SAVE
               : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN),
          nullptr, nullptr);
      // Stays "null" when the user cancels or the choice has no local file name; otherwise it
      // becomes the path as a JSON string.
      std::string result = "null";
      if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        if (file) result = js_string(file);
        g_free(file);
      }
      g_object_unref(chooser);
      return result;
    }
    return std::unexpected("unknown dialog " + std::string(kind));
  }

  // --- menus

  GtkWidget* menu_item(const MenuItem& item) {
    // A separator gets no action, so it never reaches run_menu_item.
    if (item.role == MenuRole::separator) return gtk_separator_menu_item_new();
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    // Captures a copy of the item, because app_menu can be replaced while this widget still
    // exists. The box is deleted with the signal connection.
    auto* act = new std::function<void()>([this, item] { run_menu_item(item); });
    g_signal_connect_data(
        widget, "activate",
        G_CALLBACK(+[](GtkMenuItem*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }), act,
        [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
    return widget;
  }

  // Editing commands go to the main window's page, the only window given a menu bar; without it
  // they do nothing.
  void editing(const char* command) {
    if (auto* w = find(kMainWindow)) webkit_web_view_execute_editing_command(w->view, command);
  }

  // Quit, close and the update check go through the actions; the other roles act directly on the
  // main window or its page. Roles that need the main window do nothing while it is absent.
  void run_menu_item(const MenuItem& item) {
    Window* main = find(kMainWindow);
    switch (item.role) {
      case MenuRole::custom:
        if (item.id == "check_for_updates") {
          activate("check_for_updates");
        } else if (handlers.menu_selected) {
          handlers.menu_selected(item.id);
        }
        break;
      case MenuRole::quit: activate("quit"); break;
      case MenuRole::close_window: activate("close_window"); break;
      case MenuRole::about: {
        GtkWidget* about = gtk_about_dialog_new();
        gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), app_name.c_str());
        gtk_dialog_run(GTK_DIALOG(about));
        gtk_widget_destroy(about);
        break;
      }
      case MenuRole::hide:
        if (main) gtk_widget_hide(main->window);
        break;
      case MenuRole::minimize:
        if (main) gtk_window_iconify(GTK_WINDOW(main->window));
        break;
      case MenuRole::fullscreen:
        if (main) {
          auto* gdk = gtk_widget_get_window(main->window);
          // The GDK window is null until the widget is realized; that counts as not fullscreen, so
          // the choice falls on entering it.
          const bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
          full ? gtk_window_unfullscreen(GTK_WINDOW(main->window)) : gtk_window_fullscreen(GTK_WINDOW(main->window));
        }
        break;
      case MenuRole::undo: editing(WEBKIT_EDITING_COMMAND_UNDO); break;
      case MenuRole::redo: editing(WEBKIT_EDITING_COMMAND_REDO); break;
      case MenuRole::cut: editing(WEBKIT_EDITING_COMMAND_CUT); break;
      case MenuRole::copy: editing(WEBKIT_EDITING_COMMAND_COPY); break;
      case MenuRole::paste: editing(WEBKIT_EDITING_COMMAND_PASTE); break;
      case MenuRole::select_all: editing(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
      // These roles have no effect in this shell: the item is shown but selecting it changes
      // nothing.
      case MenuRole::services:
      case MenuRole::hide_others:
      case MenuRole::show_all:
      case MenuRole::separator: break;
    }
  }

  // The about box's name until set_app_menu replaces it with the title of the first submenu; an
  // empty menu leaves it as it was.
  std::string app_name = "Zelqo";

  GtkWidget* build_menubar() {
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& sub : app_menu) {
      GtkWidget* top = gtk_menu_item_new_with_label(sub.title.c_str());
      GtkWidget* menu = gtk_menu_new();
      for (const auto& item : sub.items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), menu_item(item));
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
      gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    return bar;
  }

  void install_menubar(Window& w) {
    // The old bar is destroyed first, or the window would show two.
    if (w.menubar) gtk_widget_destroy(w.menubar);
    w.menubar = build_menubar();
    // Packing appends after existing children, so the bar is then moved to position 0. The view
    // was packed from the end and takes the remaining height.
    gtk_box_pack_start(GTK_BOX(w.box), w.menubar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(w.box), w.menubar, 0);
    // New GTK 3 widgets start hidden, and a bar added to a window already on screen would
    // otherwise not appear.
    gtk_widget_show_all(w.menubar);
  }

  GtkWidget* build_tray_menu(const TrayMenu& items) {
    GtkWidget* menu = gtk_menu_new();
    for (const auto& item : items) {
      GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      // Keeps only the id, by copy, since the list of items may be gone when the user clicks.
      auto* act = new std::function<void()>([this, id = item.id] {
        if (handlers.tray_menu_selected) handlers.tray_menu_selected(id);
      });
      g_signal_connect_data(
          widget, "activate",
          G_CALLBACK(+[](GtkMenuItem*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }), act,
          [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    // The items have to be shown here because nobody shows the tray menu's contents later.
    gtk_widget_show_all(menu);
    return menu;
  }

  // --- windows

  std::expected<void, std::string> create_window(const WindowOptions& o) {
    // Without this check emplace would keep the old entry, and the new widgets would have no
    // record by which to reach them.
    if (find(o.label)) return std::unexpected("a window labelled \"" + o.label + "\" already exists");
    auto* content = webkit_user_content_manager_new();
    // Gives window.webkit.messageHandlers.zelqo.postMessage(text), where text is the variable that
    // page_script's code fills.
    const auto post_expr = fmt::format("window.webkit.messageHandlers.{}.postMessage(text)", kMessageChannel);
    std::string scripts = page_script(post_expr);
    // Appended to the same script, so the window's own start-up code can already use the objects
    // page_script sets up.
    if (!o.init_script.empty()) scripts += "\n" + o.init_script;
    // Runs at document start, ahead of the page's scripts, and in the top frame only, so embedded
    // frames do not get the bridge object.
    auto* script = webkit_user_script_new(scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    auto* entry = new std::pair<Impl*, std::string>(this, o.label);
    // Connected before the handler is registered below, so no message can arrive without a
    // receiver.
    g_signal_connect_data(content, fmt::format("script-message-received::{}", kMessageChannel).c_str(),
                          G_CALLBACK(&Impl::on_script_message), entry,
                          [](gpointer data, GClosure*) { delete static_cast<std::pair<Impl*, std::string>*>(data); },
                          GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler(content, kMessageChannel);

    Window w;
    w.label = o.label;
    w.view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    // The view holds its own reference to the content manager. The view itself is floating until
    // the box takes it over.
    g_object_unref(content);
    g_signal_connect(w.view, "create", G_CALLBACK(&Impl::on_create), this);
    w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w.window), o.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w.window), o.width, o.height);
    gtk_window_set_resizable(GTK_WINDOW(w.window), o.resizable);
    gtk_window_set_decorated(GTK_WINDOW(w.window), o.decorated);
    if (o.centered) gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER);
    // One limit is enough to set hints, and the other becomes 0, meaning none: a minimum width of
    // 800 alone gives 800 by 0.
    if (o.min_width || o.min_height) {
      GdkGeometry hints{};
      hints.min_width = o.min_width.value_or(0);
      hints.min_height = o.min_height.value_or(0);
      gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    w.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(w.window), w.box);
    gtk_box_pack_end(GTK_BOX(w.box), GTK_WIDGET(w.view), TRUE, TRUE, 0);

    // Every connection on the window gets a pair of its own, because each deletes its pair when it
    // ends; a shared one would be deleted more than once.
    auto* label_box = new std::pair<Impl*, std::string>(this, o.label);
    g_signal_connect_data(w.window, "delete-event", G_CALLBACK(&Impl::on_delete), label_box,
                          [](gpointer data, GClosure*) { delete static_cast<std::pair<Impl*, std::string>*>(data); },
                          GConnectFlags(0));
    auto focus = [](GtkWidget*, GdkEvent* event, gpointer data) -> gboolean {
      auto* e = static_cast<std::pair<Impl*, std::string>*>(data);
      auto& h = e->first->handlers;
      // One function serves both focus signals and tells them apart by the event's own flag.
      const bool in = event->type == GDK_FOCUS_CHANGE && reinterpret_cast<GdkEventFocus*>(event)->in;
      if (h.window_event) h.window_event(e->second, in ? WindowEvent::focus_gained : WindowEvent::focus_lost);
      // FALSE lets GTK go on with its own focus handling.
      return FALSE;
    };
    auto* focus_in = new std::pair<Impl*, std::string>(this, o.label);
    auto* focus_out = new std::pair<Impl*, std::string>(this, o.label);
    auto free_pair = [](gpointer data, GClosure*) { delete static_cast<std::pair<Impl*, std::string>*>(data); };
    g_signal_connect_data(w.window, "focus-in-event", G_CALLBACK(+focus), focus_in, free_pair, GConnectFlags(0));
    g_signal_connect_data(w.window, "focus-out-event", G_CALLBACK(+focus), focus_out, free_pair, GConnectFlags(0));

    // From here on w is moved from and only stored is used. The record goes in before the page is
    // loaded, so that the page's first message finds its window.
    auto& stored = windows.emplace(o.label, std::move(w)).first->second;
    if (o.label == kMainWindow) install_menubar(stored);
    webkit_web_view_load_uri(stored.view, o.url.c_str());
    // Shows the contents but not the window, so a window created hidden is complete when show is
    // called later.
    gtk_widget_show_all(stored.box);
    if (o.visible) gtk_widget_show(stored.window);
    return {};
  }

  // A handler that returns true keeps the window open: TRUE stops GTK's default action. Otherwise
  // the record is dropped first and FALSE lets GTK destroy the widget.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* e = static_cast<std::pair<Impl*, std::string>*>(data);
    auto& h = e->first->handlers;
    if (h.window_event && h.window_event(e->second, WindowEvent::close_requested)) return TRUE;
    e->first->forget(e->second);
    return FALSE;
  }

  // Drops the record and the page's listeners but leaves the widget to the caller. label must not
  // refer to the erased entry's own key or label, since it is read again after the erase.
  void forget(const std::string& label) {
    windows.erase(label);
    bridge->forget_window(label);
  }

  std::expected<void, std::string> with_window(std::string_view label, const std::function<void(Window&)>& act) {
    Window* w = find(label);
    if (!w) return std::unexpected("window not found: " + std::string(label));
    act(*w);
    return {};
  }

  // Closes the loop first, so that later posts are dropped and waiting threads give up, and only
  // then takes the windows apart.
  void teardown() {
    {
      std::lock_guard lock(loop_mu);
      loop_open = false;
    }
    // Destroying a widget directly raises no delete-event, so on_delete neither asks the
    // application nor erases from the map during this loop.
    for (auto& [label, w] : windows) gtk_widget_destroy(w.window);
    windows.clear();
    if (indicator) g_object_unref(indicator);
    indicator = nullptr;
    if (session_bus) {
      // The export and the name depend on the connection and are given up before it is released.
      if (export_id) g_dbus_connection_unexport_action_group(session_bus, export_id);
      if (name_id) g_bus_unown_name(name_id);
      g_object_unref(session_bus);
      session_bus = nullptr;
    }
    if (actions) g_object_unref(actions);
    actions = nullptr;
    if (context) g_object_unref(context);
    context = nullptr;
  }
};

GtkWindowShell::GtkWindowShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Makes GTK calls, so the shell has to be destroyed on the UI thread.
GtkWindowShell::~GtkWindowShell() { impl_->teardown(); }

std::expected<std::unique_ptr<GtkWindowShell>, std::string> GtkWindowShell::create(std::vector<std::string> argv,
                                                                                     const WebAssetBundle& bundle) {
  // Unlike gtk_init, this reports a missing display instead of ending the process, so the caller
  // gets an error text.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open a display"));
  auto impl = std::make_unique<Impl>();
  impl->argv = std::move(argv);
  impl->bundle = &bundle;
  // The callbacks below keep this pointer. It stays good when the unique_ptr moves into the shell,
  // because the Impl itself does not move.
  Impl* raw = impl.get();
  impl->bridge = std::make_unique<Bridge>(
      &impl->handlers,
      BridgePlatform{.open_external = [raw](const std::string& url) { raw->post([raw, url] { raw->open_external(url); }); },
                     .dialog = [raw](std::string_view kind, std::string_view args) { return raw->dialog(kind, args); },
                     .emit = [raw](const std::string& label, const std::string& event, const std::string& payload) {
                       // Queued, not waited for, so the thread that answers a page's call is not
                       // held up by the windows.
                       raw->post([raw, label, event, payload] {
                         for (auto& [l, w] : raw->windows) {
                           // An empty label means all windows, but a window whose page does not
                           // listen for the event is still passed over.
                           if ((!label.empty() && l != label) || !raw->bridge->listens(l, event)) continue;
                           const auto script = fmt::format(
                               "window.__ZELQO_INTERNALS__&&window.__ZELQO_INTERNALS__.dispatch({},{})",
                               js_string(event), payload);
                           webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                               nullptr, nullptr);
                         }
                       });
                     }});
  impl->setup_context();
  impl->setup_actions();
  return std::unique_ptr<GtkWindowShell>(new GtkWindowShell(std::move(impl)));
}

// Assigned in place, so the Bridge's pointer stays valid. There is no lock and no switch to the UI
// thread, so this belongs before run and before other threads use the shell.
void GtkWindowShell::set_handlers(ShellHandlers handlers) { impl_->handlers = std::move(handlers); }

void GtkWindowShell::set_backend_port(std::uint16_t port) { impl_->bridge->set_backend_port(port); }

// setup runs on the UI thread before the loop, so shell calls made in it are carried out directly.
// If it fails, the loop is never entered. An exit requested during setup is queued and takes
// effect once gtk_main starts.
std::expected<int, std::string> GtkWindowShell::run(const std::function<std::expected<void, std::string>()>& setup) {
  if (auto ready = setup(); !ready) return std::unexpected(ready.error());
  gtk_main();
  {
    // Nothing runs queued work any more, so threads blocked in call must be told to give up.
    std::lock_guard lock(impl_->loop_mu);
    impl_->loop_open = false;
  }
  // The new process is started while this one is still ending; a failure is logged and does not
  // change the exit code.
  if (impl_->restarting) {
    utils::SpawnOptions again;
    again.argv = impl_->argv;
    again.stdin_mode = again.stdout_mode = again.stderr_mode = utils::StdioMode::inherit;
    if (auto child = utils::spawn(again); !child) spdlog::error("Cannot restart: {}", child.error().message());
  }
  return impl_->exit_code;
}

std::expected<void, std::string> GtkWindowShell::create_window(const WindowOptions& options) {
  // The options are captured by value because the queued work can outlive this call when the
  // caller gives up waiting. The methods below copy their string views for the same reason.
  return impl_->call_void([this, options] { return impl_->create_window(options); });
}

bool GtkWindowShell::has_window(std::string_view label) {
  // Also false once the loop has closed, whatever windows there were.
  return impl_->call<bool>([this, l = std::string(label)] { return impl_->find(l) != nullptr; }, false);
}

std::optional<bool> GtkWindowShell::is_visible(std::string_view label) {
  return impl_->call<std::optional<bool>>(
      [this, l = std::string(label)]() -> std::optional<bool> {
        Window* w = impl_->find(l);
        if (!w) return std::nullopt;
        // This is GTK's shown flag: a minimized window still counts as visible.
        return gtk_widget_get_visible(w->window) != FALSE;
      },
      std::nullopt);
}

std::expected<void, std::string> GtkWindowShell::show(std::string_view label) {
  return impl_->call_void([this, l = std::string(label)] {
    return impl_->with_window(l, [](Window& w) { gtk_widget_show(w.window); });
  });
}

std::expected<void, std::string> GtkWindowShell::hide(std::string_view label) {
  return impl_->call_void([this, l = std::string(label)] {
    return impl_->with_window(l, [](Window& w) { gtk_widget_hide(w.window); });
  });
}

std::expected<void, std::string> GtkWindowShell::focus(std::string_view label) {
  return impl_->call_void([this, l = std::string(label)] {
    // Presenting also shows a hidden window and restores a minimized one.
    return impl_->with_window(l, [](Window& w) { gtk_window_present(GTK_WINDOW(w.window)); });
  });
}

std::expected<void, std::string> GtkWindowShell::close(std::string_view label) {
  return impl_->call_void([this, l = std::string(label)]() -> std::expected<void, std::string> {
    Window* w = impl_->find(l);
    if (!w) return std::unexpected("window not found: " + l);
    // Taken out first, because forget deletes the record that w points to. The application is not
    // asked and gets no close_requested.
    GtkWidget* widget = w->window;
    impl_->forget(l);
    gtk_widget_destroy(widget);
    return {};
  });
}

std::expected<void, std::string> GtkWindowShell::eval(std::string_view label, std::string_view script) {
  return impl_->call_void([this, l = std::string(label), s = std::string(script)] {
    return impl_->with_window(l, [&](Window& w) {
      // No callback is passed, so success means the script was handed to the page, not that it ran
      // without error.
      webkit_web_view_evaluate_javascript(w.view, s.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  });
}

std::expected<void, std::string> GtkWindowShell::emit(std::string_view label, std::string_view event,
                                                      std::string_view payload_json) {
  // The payload is pasted into a script, so it has to be one complete JSON value; text such as
  // 1);f( is rejected. What is sent is the parsed value written out again.
  auto payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (payload.is_discarded()) return std::unexpected(std::string("the event's payload is not JSON"));
  return impl_->call_void([this, l = std::string(label), e = std::string(event), p = payload.dump()] {
    for (auto& [wl, w] : impl_->windows) {
      if ((!l.empty() && wl != l) || !impl_->bridge->listens(wl, e)) continue;
      const auto script = fmt::format("window.__ZELQO_INTERNALS__&&window.__ZELQO_INTERNALS__.dispatch({},{})",
                                      js_string(e), p);
      webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    return std::expected<void, std::string>{};
  });
}

std::expected<void, std::string> GtkWindowShell::set_app_menu(const AppMenu& menu) {
  return impl_->call_void([this, menu] {
    // Stored even without a main window: create_window builds the bar from it later.
    impl_->app_menu = menu;
    if (!menu.empty()) impl_->app_name = menu.front().title;
    if (Window* main = impl_->find(kMainWindow)) impl_->install_menubar(*main);
    return std::expected<void, std::string>{};
  });
}

std::expected<void, std::string> GtkWindowShell::create_tray(const TrayOptions& options) {
  return impl_->call_void([this, options]() -> std::expected<void, std::string> {
    if (impl_->indicator) return std::unexpected(std::string("the tray icon exists already"));
    impl_->indicator = app_indicator_new(kBusName, "applications-development",
                                         APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
    // The tooltip text is used as the indicator's title, here and in set_tray_tooltip.
    app_indicator_set_title(impl_->indicator, options.tooltip.c_str());
    impl_->tray_menu = impl_->build_tray_menu(options.menu);
    app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->tray_menu));
    return {};
  });
}

std::expected<void, std::string> GtkWindowShell::set_tray_menu(const TrayMenu& menu) {
  return impl_->call_void([this, menu]() -> std::expected<void, std::string> {
    if (!impl_->indicator) return std::unexpected(std::string("no tray icon"));
    // The menu is rebuilt whole, and the indicator lets go of the old one when it is given the
    // new.
    impl_->tray_menu = impl_->build_tray_menu(menu);
    app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->tray_menu));
    return {};
  });
}

std::expected<void, std::string> GtkWindowShell::set_tray_title(std::optional<std::string_view> title) {
  return impl_->call_void([this, t = title ? std::optional<std::string>(*title) : std::nullopt]()
                              -> std::expected<void, std::string> {
    if (!impl_->indicator) return std::unexpected(std::string("no tray icon"));
    // An empty label removes the text beside the icon, so no title and an empty title look the
    // same here.
    app_indicator_set_label(impl_->indicator, t ? t->c_str() : "", "");
    return {};
  });
}

std::expected<void, std::string> GtkWindowShell::set_tray_tooltip(std::string_view tooltip) {
  return impl_->call_void([this, t = std::string(tooltip)]() -> std::expected<void, std::string> {
    if (!impl_->indicator) return std::unexpected(std::string("no tray icon"));
    app_indicator_set_title(impl_->indicator, t.c_str());
    return {};
  });
}

// Returns before the decision is made. The handler must return true for the loop to end, and with
// no handler the request has no effect; a restart under way skips the question.
void GtkWindowShell::request_exit(int code) {
  impl_->post([this, code] {
    if (impl_->restarting || (impl_->handlers.exit_requested && impl_->handlers.exit_requested(code))) {
      impl_->exit_code = code;
      gtk_main_quit();
    }
  });
}

void GtkWindowShell::restart(const std::string& program) {
  impl_->post([this, program] {
    impl_->restarting = true;
    // An empty program name keeps the original first argument, and an empty argument list is left
    // empty.
    if (!impl_->argv.empty() && !program.empty()) impl_->argv.front() = program;
    impl_->exit_code = 0;
    gtk_main_quit();
  });
}

void GtkWindowShell::post(std::function<void()> work) { impl_->post(std::move(work)); }

}  // namespace zq::desktop::shell

// The module's one export (see gtk_shell_module.h).
extern "C" __attribute__((visibility("default"))) zq::desktop::shell::ToolkitShell* zq_create_gtk_window_shell(
    std::vector<std::string>* argv, const zq::desktop::WebAssetBundle* bundle, std::string* error) {
  // The loader casts an untyped symbol to GtkShellFactory and cannot check it; this makes a
  // mismatch in the signature a compile error.
  static_assert(std::is_same_v<decltype(&zq_create_gtk_window_shell), zq::desktop::shell::GtkShellFactory>);
  // The caller's vector is moved from, even when creation then fails.
  auto created = zq::desktop::shell::GtkWindowShell::create(std::move(*argv), *bundle);
  if (!created) {
    *error = std::move(created.error());
    return nullptr;
  }
  // Ownership passes to the caller, which load_gtk_window_shell puts straight into a unique_ptr.
  return created->release();
}

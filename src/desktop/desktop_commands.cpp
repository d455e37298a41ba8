/*
 * Answers the commands that arrive through the shell's command handler. dispatch_desktop_command
 * parses the JSON arguments, handles the port, menu, tray and log commands on the calling thread,
 * and hands update and remote URL work to a task on the app's TaskRunner. Each branch ends in one
 * call.reply, with JSON text on success or a plain message on failure. The menu and tray commands
 * share TrayState with DesktopApp and respect its lock order.
 */
#include "desktop/desktop_commands.h"

#include "desktop/app_menus.h"
#include "desktop/desktop_app.h"
#include "desktop/language.h"
#include "desktop/remote_url.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <array>
#include <limits>

namespace zq::desktop {

namespace {

using nlohmann::json;
using CommandResult = std::expected<std::string, std::string>;

// DesktopApp gives the shell this list as its is_app_command test, and the dispatcher rejects
// other names with it. A new command needs an entry here, a larger array size and a branch in
// dispatch_desktop_command.
constexpr std::array<std::string_view, 8> kCommands{"get_backend_port", "update_app_menu", "update_tray_badge",
                                                    "log_webview_error", "check_for_updates",
                                                    "restart_to_apply_update", "get_remote_url", "set_remote_url"};

std::string bad_arg(std::string_view command, std::string_view key, std::string_view expected) {
  return fmt::format("invalid args `{}` for command `{}`: expected {}", key, command, expected);
}

// Accepts whole numbers from 0 to 4294967295. -1 and 2.0 fail the unsigned check and 4294967296
// fails the limit; the value is read as 64 bits first, so it is not cut before the comparison.
std::expected<std::uint32_t, std::string> u32_arg(const json& args, std::string_view command, const char* key) {
  auto it = args.find(key);
  if (it == args.end()) return std::unexpected(fmt::format("command {} missing required key {}", command, key));
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(bad_arg(command, key, "an unsigned 32-bit number"));
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

// An empty string passes. A missing key and a value of another type give different messages.
std::expected<std::string, std::string> text_arg(const json& args, std::string_view command, const char* key) {
  auto it = args.find(key);
  if (it == args.end()) return std::unexpected(fmt::format("command {} missing required key {}", command, key));
  if (!it->is_string()) return std::unexpected(bad_arg(command, key, "a string"));
  return it->get<std::string>();
}

// Reads the language setting from disk again and rebuilds both menus from it. menu_language, which
// the badge tooltip uses, changes only after the shell has accepted the menus.
CommandResult update_app_menu(DesktopApp& app) {
  std::filesystem::path data_dir;
  try {
    data_dir = app.options().data_dir();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  const auto code = resolve_menu_language(read_language_setting(data_dir));
  const auto& labels = menu_labels(code);
  auto& shell = app.window_shell();
  if (auto menu = shell.set_app_menu(build_app_menu(labels)); !menu) return std::unexpected(menu.error());
  auto tray_menu = build_tray_menu(labels);
  {
    // Held across set_tray_menu and released at the closing brace, before the language lock is
    // taken. With no tray icon the tray menu is skipped and the command still succeeds.
    auto icon = app.tray_state().tray_icon.lock();
    if (!icon) return std::unexpected(icon.error());
    if (**icon) {
      if (auto set = shell.set_tray_menu(tray_menu); !set) return std::unexpected(set.error());
    }
  }
  auto language = app.tray_state().menu_language.lock();
  if (!language) return std::unexpected(language.error());
  **language = code;
  spdlog::info("Menu language updated to: {}", code);
  return "null";
}

CommandResult update_tray_badge(DesktopApp& app, std::uint32_t in_progress, std::uint32_t total) {
  // Held to the end of the function, so the language lock below nests inside it, in the order that
  // TrayState requires.
  auto icon = app.tray_state().tray_icon.lock();
  if (!icon) return std::unexpected(icon.error());
  if (!**icon) return "null";
  auto& shell = app.window_shell();
  std::optional<std::string> title;
  // With 2 and 5 the title is 2/5. A total of 0 leaves it empty, whatever in_progress is, and the
  // tooltip is then the app name alone.
  if (total != 0) title = fmt::format("{}/{}", in_progress, total);
  if (auto set = shell.set_tray_title(title); !set) return std::unexpected(set.error());
  auto language = app.tray_state().menu_language.lock();
  if (!language) return std::unexpected(language.error());
  // Uses the language of the last menu update, not the setting on disk, so the tooltip matches the
  // menus on show.
  const auto& labels = menu_labels(**language);
  const auto tooltip = total != 0 ? fmt::format("{} - {}: {} / {}: {}", labels.app_name, labels.in_progress,
                                                in_progress, labels.todo_and_in_progress, total)
                                  : std::string(labels.app_name);
  if (auto set = shell.set_tray_tooltip(tooltip); !set) return std::unexpected(set.error());
  return "null";
}

CommandResult log_webview_error(const std::string& level, const std::string& message, const std::string& stack) {
  // Log target "webview": the page's own records, apart from the desktop's.
  const auto target = spdlog::default_logger();
  if (level == "warn") {
    // The page's text is passed as arguments, so braces in it are not read as format fields.
    target->warn("[webview] WebView warning message={} stack={}", message, stack);
  } else if (level == "error") {
    target->error("[webview] WebView error message={} stack={}", message, stack);
  } else {
    // Unknown levels end up here too, so no record is refused for its level.
    target->info("[webview] WebView log message={} stack={}", message, stack);
  }
  return "null";
}

CommandResult remote_url_result(std::expected<std::optional<std::string>, std::string> url) {
  if (!url) return std::unexpected(url.error());
  // Replies are JSON text, so dump() adds the quotes and escapes; no stored URL becomes a bare
  // null.
  return *url ? json(**url).dump() : "null";
}

}  // namespace

bool is_desktop_command(std::string_view name) {
  for (auto c : kCommands)
    if (c == name) return true;
  return false;
}

void dispatch_desktop_command(DesktopApp& app, shell::Invocation call) {
  // With exceptions off, broken JSON gives a discarded value, which is no object either, so the
  // next check covers both. Commands without arguments still have to send an object.
  const auto args = json::parse(call.args_json, nullptr, false);
  if (!args.is_object()) return call.reply(std::unexpected("invalid args: expected an object"));
  const auto& name = call.command;

  // A decimal number is valid JSON as it stands. It is 0 until setup_shell has stored the port.
  if (name == "get_backend_port") return call.reply(std::to_string(app.backend_port()));
  if (name == "update_app_menu") return call.reply(update_app_menu(app));
  if (name == "update_tray_badge") {
    auto in_progress = u32_arg(args, name, "inProgress");
    if (!in_progress) return call.reply(std::unexpected(in_progress.error()));
    auto total = u32_arg(args, name, "total");
    if (!total) return call.reply(std::unexpected(total.error()));
    return call.reply(update_tray_badge(app, *in_progress, *total));
  }
  if (name == "log_webview_error") {
    auto level = text_arg(args, name, "level");
    if (!level) return call.reply(std::unexpected(level.error()));
    auto message = text_arg(args, name, "message");
    if (!message) return call.reply(std::unexpected(message.error()));
    std::string stack = "(no stack)";
    // The stack is optional: absent and null both keep the placeholder, while another type is
    // refused.
    if (auto it = args.find("stack"); it != args.end() && !it->is_null()) {
      if (!it->is_string()) return call.reply(std::unexpected(bad_arg(name, "stack", "a string or null")));
      stack = it->get<std::string>();
    }
    return call.reply(log_webview_error(*level, *message, stack));
  }
  // Read before the task starts, so a missing url is answered at once. It stays empty for the
  // other commands.
  std::optional<std::string> url;
  if (name == "set_remote_url") {
    auto given = text_arg(args, name, "url");
    if (!given) return call.reply(std::unexpected(given.error()));
    url = std::move(*given);
  }
  // Has to come before the spawn, because the task's last branch takes whatever name is left.
  if (!is_desktop_command(name)) return call.reply(std::unexpected(fmt::format("command {} not found", name)));

  // The rest reads files or the network: off the UI thread.
  app.tasks().spawn([&app, call = std::move(call), url = std::move(url)](std::stop_token) {
    // The outer name refers to the call that was moved into this task, so it is bound again to the
    // captured one.
    const auto& name = call.command;
    // Turns an exception into an error value, so the page still gets a reply.
    auto data_dir = [&]() -> std::expected<std::filesystem::path, std::string> {
      try {
        return app.options().data_dir();
      } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
      }
    };
    // Checked once for both update commands; the two branches below rely on a non-null updater.
    if ((name == "check_for_updates" || name == "restart_to_apply_update") && !app.options().updater)
      return call.reply(std::unexpected("updates are not available in this build"));
    if (name == "check_for_updates") {
      auto found = app.options().updater->check_for_updates(app.window_shell());
      if (!found) return call.reply(std::unexpected(found.error()));
      return call.reply(*found ? "true" : "false");
    }
    if (name == "restart_to_apply_update") {
      app.options().updater->restart_to_apply_update(app.window_shell());
      return call.reply("null");
    }
    auto dir = data_dir();
    if (!dir) return call.reply(std::unexpected(dir.error()));
    if (name == "get_remote_url") return call.reply(remote_url_result(get_remote_url(*dir)));
    // Only set_remote_url gets this far, and it filled url above, so the dereference holds. A new
    // background command needs its own branch before this line.
    auto set = set_remote_url(*dir, *url);
    if (!set) return call.reply(std::unexpected(set.error()));
    call.reply("null");
  });
}

}  // namespace zq::desktop

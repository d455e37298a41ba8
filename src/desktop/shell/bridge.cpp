/*
 * Carries commands from a web page to native code and the answers back. page_script gives the page
 * an object whose calls become JSON messages; handle() parses one, decides from the command,
 * window, page origin and backend port whether it may run, and passes it to the application's
 * handler or to run_shell_command. The native side answers through the Reply callback with JSON
 * text or an error. Event subscriptions are kept per window under mu_, where listens() looks them
 * up and forget_window() clears them.
 */
#include "desktop/shell/bridge.h"

#include "desktop/app_identity.h"
#include "utils/values/version.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace zq::desktop::shell {

namespace {

using nlohmann::json;

// The error names the missing or mistyped key, and callers pass it to the page unchanged.
std::expected<std::string, std::string> string_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string())
    return std::unexpected(fmt::format("invalid args `{}`: expected a string", key));
  return it->get<std::string>();
}

}  // namespace

// handle() dereferences `handlers` without a null check, so it must point to a live object for as
// long as messages arrive.
Bridge::Bridge(ShellHandlers* handlers, BridgePlatform platform)
    : handlers_(handlers), platform_(std::move(platform)) {}

// Reads the number the page attached to its call, by which it finds the waiting promise. Kept
// apart from handle(), whose replies do not carry it. A fractional, textual or absent id gives
// nothing.
std::optional<std::int64_t> Bridge::message_id(std::string_view message) {
  auto doc = json::parse(message, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto it = doc.find("id");
  if (it == doc.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

void Bridge::handle(const std::string& window_label, const std::string& page_url, std::string_view message,
                    const Reply& reply) {
  auto doc = json::parse(message, nullptr, false);
  // Broken JSON parses to a discarded value, so it ends here along with non-objects and messages
  // without a textual `cmd`.
  if (!doc.is_object() || !doc.contains("cmd") || !doc["cmd"].is_string()) {
    reply(std::unexpected("malformed command message"));
    return;
  }
  const auto command = doc["cmd"].get<std::string>();
  // Absent and null args both become an empty object, so code further on can look up keys without
  // checking the type again.
  json args = doc.contains("args") ? doc["args"] : json::object();
  if (args.is_null()) args = json::object();
  if (!args.is_object()) {
    reply(std::unexpected(fmt::format("invalid args for command {}: expected an object", command)));
    return;
  }
  const auto origin = PageOrigin::from_url(page_url);
  // Read once, so that whichever permission check runs judges the page against a single value.
  const auto port = backend_port_.load();
  Invocation call{command, args.dump(), window_label, page_url, reply};
  // Application commands are asked for first, so a name they claim does not reach the shell's
  // table, and a refusal here is final.
  if (handlers_->is_app_command && handlers_->is_app_command(call)) {
    if (!app_command_allowed(window_label, origin, port, development_build())) {
      spdlog::warn("Refused command {} from window \"{}\"", command, window_label);
      reply(std::unexpected(fmt::format("{} not allowed on window \"{}\" for this page", command, window_label)));
      return;
    }
    handlers_->command(std::move(call));
    return;
  }
  // The table decides for the shell's own commands. A refused name without a colon, such as
  // `greet`, is reported as not found; one with a colon, such as `shell:open`, as not allowed.
  if (!table_.allows(command, window_label, origin, port, development_build())) {
    if (command.find(':') == std::string::npos) {
      reply(std::unexpected(fmt::format("command {} not found", command)));
    } else {
      reply(std::unexpected(fmt::format("{} not allowed on window \"{}\" for this page", command, window_label)));
    }
    return;
  }
  run_shell_command(window_label, command, call.args_json, reply);
}

// Expects a command that handle() has already let through and args that are a JSON object. Each
// path replies exactly once, and commands without a result answer with the JSON text `null`.
void Bridge::run_shell_command(const std::string& window_label, const std::string& command,
                               const std::string& args_json, const Reply& reply) {
  const auto args = json::parse(args_json);
  if (command == "event:listen" || command == "event:unlisten") {
    auto event = string_arg(args, "event");
    if (!event) return reply(std::unexpected(event.error()));
    // Taken after the argument check, since only the listener set needs it.
    std::lock_guard lock(mu_);
    if (command == "event:listen") {
      listeners_.emplace(window_label, *event);
    } else {
      // An entry is a window and event pair, so other windows keep their subscription to the same
      // event.
      listeners_.erase({window_label, *event});
    }
    return reply("null");
  }
  if (command == "event:emit" || command == "event:emit_to") {
    auto event = string_arg(args, "event");
    if (!event) return reply(std::unexpected(event.error()));
    std::string target;
    // Plain `event:emit` leaves the target empty; `event:emit_to` must name one.
    if (command == "event:emit_to") {
      auto t = string_arg(args, "target");
      if (!t) return reply(std::unexpected(t.error()));
      target = *t;
    }
    // Passed on as JSON text, so an absent payload becomes `null` and the receiver can still parse
    // it.
    const auto payload = args.contains("payload") ? args["payload"].dump() : "null";
    if (platform_.emit) platform_.emit(target, *event, payload);
    return reply("null");
  }
  if (command == "shell:open") {
    auto target = string_arg(args, "path");
    if (!target) return reply(std::unexpected(target.error()));
    // The check comes before the platform call, so a refused target does not reach the system's
    // opener.
    if (!may_open_externally(*target)) return reply(std::unexpected("Not allowed to open path " + *target));
    if (platform_.open_external) platform_.open_external(*target);
    return reply("null");
  }
  if (command.starts_with("dialog:")) {
    // Unlike emit and open, which are skipped quietly without a platform hook, a dialog has an
    // answer the page waits for, so its absence is an error.
    if (!platform_.dialog) return reply(std::unexpected("dialogs are not available"));
    // Cuts the 7 characters of the prefix: `dialog:open` reaches the platform as `open`.
    return reply(platform_.dialog(std::string_view(command).substr(7), args_json));
  }
  // Going through json adds the quotes and escapes that make the bare name a JSON string, the form
  // replies take.
  if (command == "app:name") return reply(json(std::string(kProductName)).dump());
  if (command == "app:version") return reply(json(std::string(utils::kAppVersion)).dump());
  if (command == "app:identifier") return reply(json(std::string(kBundleIdentifier)).dump());
  if (command == "log:log") {
    auto text = string_arg(args, "message");
    if (!text) return reply(std::unexpected(text.error()));
    spdlog::info("[page] {}", *text);
    return reply("null");
  }
  // Reached by a command the table allows but no branch above implements.
  reply(std::unexpected(fmt::format("{} is not available in this shell", command)));
}

bool Bridge::listens(std::string_view window_label, std::string_view event) const {
  std::lock_guard lock(mu_);
  // The key is built from owned strings to match the stored pairs.
  return listeners_.contains(std::pair<std::string, std::string>(window_label, event));
}

// Drops all subscriptions under the label, so a later window with the same label starts without
// them.
void Bridge::forget_window(std::string_view window_label) {
  std::lock_guard lock(mu_);
  std::erase_if(listeners_, [&](const auto& entry) { return entry.first == window_label; });
}

// Builds the script that defines window.__ZELQO__. `post` is pasted unescaped as a JavaScript
// statement and must send the variable `text`, which holds the message. Ids count from 1: the
// first invoke sends id 1 and stores its promise, and settle(1, true, value) resolves it. The
// entry is deleted first, so a second settle for the same id does nothing.
std::string page_script(std::string_view post) {
  // Doubled braces are literal ones for fmt; {0} is the sole placeholder. The first check keeps a
  // repeated injection from discarding pending calls. A callback is registered only after the
  // native side confirms `event:listen`, and removing the last one sends `event:unlisten`.
  // dispatch walks a copy of the list and catches errors, so one callback can neither disturb nor
  // stop the others. The click handler runs in the capture phase and sends `_blank` links with
  // http, https, mailto or tel to `shell:open` in place of the default navigation.
  return fmt::format(R"JS((function () {{
  if (window.__ZELQO__) return;
  var pending = new Map(), listeners = new Map(), next = 1;
  function send(text) {{ {0}; }}
  function invoke(cmd, args) {{
    return new Promise(function (resolve, reject) {{
      var id = next++;
      pending.set(id, {{ resolve: resolve, reject: reject }});
      send(JSON.stringify({{ id: id, cmd: cmd, args: args || {{}} }}));
    }});
  }}
  Object.defineProperty(window, '__ZELQO_INTERNALS__', {{ value: Object.freeze({{
    settle: function (id, ok, value) {{
      var p = pending.get(id); if (!p) return; pending.delete(id);
      ok ? p.resolve(value) : p.reject(value);
    }},
    dispatch: function (event, payload) {{
      (listeners.get(event) || []).slice().forEach(function (cb) {{
        try {{ cb({{ event: event, payload: payload }}); }} catch (e) {{ console.error(e); }}
      }});
    }}
  }}) }});
  window.__ZELQO__ = {{
    invoke: invoke,
    event: {{
      listen: function (event, cb) {{
        return invoke('event:listen', {{ event: event }}).then(function () {{
          if (!listeners.has(event)) listeners.set(event, []);
          listeners.get(event).push(cb);
          return function () {{
            var list = (listeners.get(event) || []).filter(function (f) {{ return f !== cb; }});
            listeners.set(event, list);
            if (!list.length) invoke('event:unlisten', {{ event: event }});
          }};
        }});
      }},
      emit: function (event, payload) {{ return invoke('event:emit', {{ event: event, payload: payload }}); }}
    }},
    shell: {{ open: function (path) {{ return invoke('shell:open', {{ path: path }}); }} }},
    dialog: {{
      message: function (message, o) {{ return invoke('dialog:message', Object.assign({{ message: message }}, o)); }},
      ask: function (message, o) {{ return invoke('dialog:ask', Object.assign({{ message: message }}, o)); }},
      confirm: function (message, o) {{ return invoke('dialog:confirm', Object.assign({{ message: message }}, o)); }},
      open: function (o) {{ return invoke('dialog:open', o || {{}}); }},
      save: function (o) {{ return invoke('dialog:save', o || {{}}); }}
    }}
  }};
  document.addEventListener('click', function (e) {{
    var a = e.target && e.target.closest ? e.target.closest('a') : null;
    if (!a || a.target !== '_blank') return;
    var href = a.href || '';
    if (!/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
    e.preventDefault();
    invoke('shell:open', {{ path: href }});
  }}, true);
}})();)JS",
                     post);
}

}  // namespace zq::desktop::shell

// A WindowShell for tests: records every call, runs posted work at once, and
// sends pages' messages through the real Bridge (grants, gate, listeners).
// Thread-safe: one lock guards the record.
#pragma once

#include "desktop/shell/bridge.h"
#include "desktop/shell/window_shell.h"

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

namespace zq::desktop::shell {

// A window's options with the rest at their defaults.
inline WindowOptions test_window(std::string label, std::string url = "", bool visible = true) {
  WindowOptions o;
  o.label = std::move(label);
  o.url = std::move(url);
  o.visible = visible;
  return o;
}

// No method holds mu_ while it calls out: request_exit asks its handler before locking, and post
// and invoke take no lock at all. A handler or posted work can therefore call back into the shell
// without deadlocking on the non-recursive mutex.
class FakeWindowShell final : public WindowShell {
 public:
  struct Emitted {
    std::string label, event, payload;
  };

  // The bridge gets the address of handlers, not a copy, and a platform whose three functions are
  // empty.
  FakeWindowShell() : bridge_(&handlers, {}) {}

  // Public so that a test can fill it in after construction; the bridge sees the change through
  // its pointer.
  ShellHandlers handlers;
  // The next call of this name fails with that text ("set_tray_title").
  std::map<std::string, std::string> fail;

  std::expected<void, std::string> create_window(const WindowOptions& o) override {
    std::lock_guard lock(mu_);
    // A planned failure leaves before anything is recorded, so neither windows_ nor created_ shows
    // the attempt.
    if (auto f = failure("create_window")) return std::unexpected(*f);
    // A repeated label replaces the window's record, while created_ keeps an entry for both calls.
    windows_[o.label] = {o, o.visible};
    created_.push_back(o);
    return {};
  }
  bool has_window(std::string_view label) override {
    std::lock_guard lock(mu_);
    return windows_.contains(std::string(label));
  }
  std::optional<bool> is_visible(std::string_view label) override {
    std::lock_guard lock(mu_);
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return std::nullopt;
    return it->second.visible;
  }
  std::expected<void, std::string> show(std::string_view label) override { return act("show", label, true); }
  std::expected<void, std::string> hide(std::string_view label) override { return act("hide", label, false); }
  std::expected<void, std::string> focus(std::string_view label) override { return act("focus", label, {}); }
  std::expected<void, std::string> close(std::string_view label) override {
    std::lock_guard lock(mu_);
    // Logged before the lookup, so an attempt on a missing window shows in the log too.
    log_.push_back("close " + std::string(label));
    if (windows_.erase(std::string(label)) == 0) return std::unexpected("window not found");
    return {};
  }
  std::expected<void, std::string> eval(std::string_view label, std::string_view script) override {
    std::lock_guard lock(mu_);
    // A script for an unknown window is refused and leaves no entry in evals_.
    if (!windows_.contains(std::string(label))) return std::unexpected("window not found");
    evals_.emplace_back(label, script);
    return {};
  }
  std::expected<void, std::string> emit(std::string_view label, std::string_view event,
                                        std::string_view payload) override {
    std::lock_guard lock(mu_);
    // Recorded as given, without asking whether the window exists or listens; an empty label stays
    // empty.
    emitted_.push_back({std::string(label), std::string(event), std::string(payload)});
    return {};
  }
  std::expected<void, std::string> set_app_menu(const AppMenu& menu) override {
    std::lock_guard lock(mu_);
    if (auto f = failure("set_app_menu")) return std::unexpected(*f);
    app_menu_ = menu;
    return {};
  }
  std::expected<void, std::string> create_tray(const TrayOptions& options) override {
    std::lock_guard lock(mu_);
    tray_ = options;
    has_tray_ = true;
    return {};
  }
  std::expected<void, std::string> set_tray_menu(const TrayMenu& menu) override {
    std::lock_guard lock(mu_);
    if (auto f = failure("set_tray_menu")) return std::unexpected(*f);
    // Changes the stored options in place, so tray() shows the newest menu and not the one given
    // to create_tray.
    tray_.menu = menu;
    return {};
  }
  std::expected<void, std::string> set_tray_title(std::optional<std::string_view> title) override {
    std::lock_guard lock(mu_);
    if (auto f = failure("set_tray_title")) return std::unexpected(*f);
    // No title and an empty title stay distinct: the first is recorded as nullopt, the second as
    // "".
    tray_title_ = title ? std::optional<std::string>(*title) : std::nullopt;
    return {};
  }
  std::expected<void, std::string> set_tray_tooltip(std::string_view tooltip) override {
    std::lock_guard lock(mu_);
    tray_.tooltip = tooltip;
    return {};
  }
  void request_exit(int code) override {
    // With no handler set the exit is refused. The request is recorded either way: code 3 refused
    // leaves exit_requests() as {3} and exited_with() empty.
    const bool allowed = handlers.exit_requested && handlers.exit_requested(code);
    std::lock_guard lock(mu_);
    exit_requests_.push_back(code);
    if (allowed) exited_with_ = code;
  }
  void restart(const std::string& program) override {
    std::lock_guard lock(mu_);
    restarted_ = program;
  }
  void post(std::function<void()> work) override { work(); }

  // A page of `label` at `page_url` calls `command` with `args_json`; the reply.
  std::expected<std::string, std::string> invoke(const std::string& label, const std::string& page_url,
                                                 const std::string& command, const std::string& args_json = "{}",
                                                 std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    // Shared with the reply because the answer may arrive after invoke has stopped waiting; the
    // promise must still exist then.
    auto done = std::make_shared<std::promise<std::expected<std::string, std::string>>>();
    auto future = done->get_future();
    // Both parts are pasted in unescaped, so command must need no JSON escaping and args_json must
    // be JSON itself. A command "ping" with the default arguments gives
    // {"id":1,"cmd":"ping","args":{}}. The id can stay 1 because each call has a reply callback of
    // its own.
    const auto message = R"({"id":1,"cmd":")" + command + R"(","args":)" + args_json + "}";
    bridge_.handle(label, page_url, message, [done](std::expected<std::string, std::string> r) { done->set_value(r); });
    if (future.wait_for(wait) != std::future_status::ready) return std::unexpected("no reply");
    return future.get();
  }

  Bridge& bridge() { return bridge_; }

  // What was recorded.
  AppMenu app_menu() { std::lock_guard l(mu_); return app_menu_; }
  TrayOptions tray() { std::lock_guard l(mu_); return tray_; }
  bool has_tray() { std::lock_guard l(mu_); return has_tray_; }
  std::optional<std::string> tray_title() { std::lock_guard l(mu_); return tray_title_; }
  std::vector<WindowOptions> created() { std::lock_guard l(mu_); return created_; }
  std::vector<Emitted> emitted() { std::lock_guard l(mu_); return emitted_; }
  std::vector<std::pair<std::string, std::string>> evals() { std::lock_guard l(mu_); return evals_; }
  std::vector<std::string> log() { std::lock_guard l(mu_); return log_; }
  std::vector<int> exit_requests() { std::lock_guard l(mu_); return exit_requests_; }
  std::optional<int> exited_with() { std::lock_guard l(mu_); return exited_with_; }
  // The program a restart was asked to start.
  std::optional<std::string> restarted() { std::lock_guard l(mu_); return restarted_; }

 private:
  // options keeps what the creator asked for, while visible follows show and hide.
  struct Win {
    WindowOptions options;
    bool visible = true;
  };

  // Needs mu_ held. The entry is removed as it is reported, so it works once: with
  // fail["set_tray_title"] = "x" the first set_tray_title returns "x" and the second succeeds.
  // Only create_window, set_app_menu, set_tray_menu and set_tray_title ask here; other names have
  // no effect.
  std::optional<std::string> failure(const std::string& name) {
    auto it = fail.find(name);
    if (it == fail.end()) return std::nullopt;
    auto text = it->second;
    fail.erase(it);
    return text;
  }

  // Shared by show, hide and focus. The log entry, such as "hide main", is written even when the
  // window is missing. An empty visible, as focus passes, leaves the flag alone.
  std::expected<void, std::string> act(const char* what, std::string_view label, std::optional<bool> visible) {
    std::lock_guard lock(mu_);
    log_.push_back(std::string(what) + " " + std::string(label));
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return std::unexpected("window not found");
    if (visible) it->second.visible = *visible;
    return {};
  }

  Bridge bridge_;
  std::mutex mu_;
  std::map<std::string, Win> windows_;
  std::vector<WindowOptions> created_;
  std::vector<Emitted> emitted_;
  std::vector<std::pair<std::string, std::string>> evals_;
  std::vector<std::string> log_;
  AppMenu app_menu_;
  TrayOptions tray_;
  bool has_tray_ = false;
  std::optional<std::string> tray_title_;
  std::vector<int> exit_requests_;
  std::optional<int> exited_with_;
  std::optional<std::string> restarted_;
};

}  // namespace zq::desktop::shell

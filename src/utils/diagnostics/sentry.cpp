#include "utils/diagnostics/sentry.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "utils/diagnostics/breadcrumbs.h"
#include "utils/diagnostics/fatal_signals.h"
#include "utils/diagnostics/stack_trace.h"
#include "utils/fs/assets.h"
#include "utils/net/http_client.h"
#include "utils/process/signal_name.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

#ifndef ZQ_SENTRY_DSN
#define ZQ_SENTRY_DSN ""
#endif

namespace zq::utils::sentry {

std::string current_exception_text() {
  auto e = std::current_exception();
  if (!e) return "terminate called without an active exception";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return std::string("uncaught exception: ") + ex.what();
  } catch (...) {
    return "uncaught exception of unknown type";
  }
}

namespace {

using Json = nlohmann::ordered_json;
using Tags = std::map<std::string, std::string>;

constexpr std::string_view kUtilsVersion = "0.9.0";
constexpr auto kSendTimeout = std::chrono::seconds(3);
constexpr std::size_t kEventFrames = 128;

// "scheme://public_key[:secret]@host[:port]/[path/]project_id"
struct Dsn {
  std::string public_key;
  std::string envelope_url;

  static std::optional<Dsn> parse(std::string_view text) {
    auto scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos) return std::nullopt;
    auto scheme = text.substr(0, scheme_end);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    auto rest = text.substr(scheme_end + 3);
    auto at = rest.find('@');
    auto slash = rest.find('/');
    if (at == std::string_view::npos || slash == std::string_view::npos || at > slash) return std::nullopt;
    auto key = rest.substr(0, at);
    key = key.substr(0, key.find(':'));
    auto host = rest.substr(at + 1, slash - at - 1);
    auto path = rest.substr(slash);  // "/…/project"
    auto last = path.rfind('/');
    auto project = path.substr(last + 1);
    if (key.empty() || host.empty() || project.empty()) return std::nullopt;
    return Dsn{std::string(key), std::string(scheme) + "://" + std::string(host) +
                                     std::string(path.substr(0, last + 1)) + "api/" + std::string(project) +
                                     "/envelope/"};
  }
};

std::string sentry_hex(std::uintptr_t value) { return fmt::format("{:#x}", value); }

double sentry_seconds(std::int64_t unix_ms) { return static_cast<double>(unix_ms) / 1000.0; }

// Frames oldest call first, as the protocol lists them.
Json sentry_stacktrace(const std::vector<stack_trace::Frame>& frames) {
  Json list = Json::array();
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    Json frame = {{"instruction_addr", sentry_hex(it->address)}};
    if (it->function) frame["function"] = *it->function;
    if (it->file) frame["filename"] = *it->file;
    if (it->line) frame["lineno"] = *it->line;
    if (it->module) frame["package"] = *it->module;
    list.push_back(std::move(frame));
  }
  return Json{{"frames", std::move(list)}};
}

Json sentry_breadcrumbs(const std::vector<Breadcrumb>& crumbs) {
  Json values = Json::array();
  for (const auto& c : crumbs)
    values.push_back(Json{{"timestamp", sentry_seconds(c.unix_ms)},
                          {"type", "default"},
                          {"category", "log"},
                          {"level", breadcrumb_level_text(c.level)},
                          {"message", c.message}});
  return Json{{"values", std::move(values)}};
}

Json sentry_debug_meta(const std::vector<stack_trace::Module>& modules) {
  Json images = Json::array();
  for (const auto& m : modules) {
    Json image = {{"type", "elf"},
                  {"code_file", m.path},
                  {"image_addr", sentry_hex(m.base)},
                  {"image_size", m.size}};
    if (!m.build_id.empty()) {
      image["code_id"] = m.build_id;
      image["debug_id"] = stack_trace::debug_id(m.build_id);
    }
    images.push_back(std::move(image));
  }
  return Json{{"images", std::move(images)}};
}

// The frames a reporting function captured, from its caller on.
std::vector<stack_trace::Frame> sentry_callers(std::span<const std::uintptr_t> captured) {
  return stack_trace::symbolize(captured.empty() ? captured : captured.subspan(1));
}

// A crash's frames symbolized in this process: a module of the crashed run
// that is loaded here too (the same build id) is found at its address here.
std::vector<stack_trace::Frame> sentry_crash_frames(const fatal_signals::Crash& crash) {
  const auto here = stack_trace::loaded_modules();
  std::vector<stack_trace::Frame> frames;
  for (std::uintptr_t address : crash.addresses) {
    stack_trace::Frame frame;
    frame.address = address;
    for (const auto& then : crash.modules) {
      if (address < then.base || address - then.base >= then.size) continue;
      frame.module = then.path;
      for (const auto& now : here) {
        if (then.build_id.empty() || now.build_id != then.build_id) continue;
        const std::uintptr_t local = address - then.base + now.base;
        auto symbolized = stack_trace::symbolize(std::span<const std::uintptr_t>(&local, 1)).front();
        frame.function = std::move(symbolized.function);
        frame.file = std::move(symbolized.file);
        frame.line = symbolized.line;
        break;
      }
      break;
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

class Client {
 public:
  explicit Client(Options options) : options_(std::move(options)) {
    if (options_.dsn.empty()) return;
    dsn_ = Dsn::parse(options_.dsn);
    if (!dsn_) spdlog::warn("crash reporting is off: the configured DSN is not usable");
  }

  bool sends() const { return dsn_.has_value(); }
  const Options& options() const { return options_; }

  // The members every event has; `level` "error" or "fatal".
  Json event(std::string_view level, const Tags& tags, std::string timestamp) const {
    return Json{{"event_id", Uuid::new_v4().to_simple_string()},
                {"timestamp", std::move(timestamp)},
                {"platform", "native"},
                {"level", level},
                {"release", options_.release},
                {"environment", options_.environment},
                {"tags", tags},
                {"sdk", {{"name", "zelqo.utils"}, {"version", std::string(kUtilsVersion)}}}};
  }

  // Sends the event and waits for the answer; its id when it was accepted.
  std::optional<std::string> send(const Json& event) const {
    if (!dsn_) return std::nullopt;
    const std::string id = event["event_id"].get<std::string>();
    const std::string payload = event.dump();
    http::Request req;
    req.method = "POST";
    req.url = dsn_->envelope_url;
    req.timeout = kSendTimeout;
    req.headers = {{"Content-Type", "application/x-sentry-envelope"},
                   {"X-Sentry-Auth", "Sentry sentry_version=7, sentry_client=zelqo.utils/" +
                                         std::string(kUtilsVersion) + ", sentry_key=" + dsn_->public_key}};
    req.body = Json{{"event_id", id}, {"dsn", options_.dsn}, {"sent_at", format_rfc3339(now_utc())}}.dump() + "\n" +
               Json{{"type", "event"}, {"length", payload.size()}}.dump() + "\n" + payload + "\n";
    auto res = http::send(req);
    if (!res || res->status < 200 || res->status > 299) return std::nullopt;
    return id;
  }

 private:
  Options options_;
  std::optional<Dsn> dsn_;
};

std::mutex g_mu;
std::atomic<const Client*> g_client{nullptr};  // set once, under g_mu; never freed
Tags g_start_tags;                             // the starting thread's tags, for new threads
std::thread::id g_start_thread;
std::terminate_handler g_previous_terminate = nullptr;
thread_local std::optional<Tags> t_tags;

Tags& thread_tags() {
  if (!t_tags) {
    std::lock_guard lock(g_mu);
    t_tags = g_start_tags;
  }
  return *t_tags;
}

// For the terminate path, which must not wait on a lock its own thread may
// hold: the thread's tags when it has its scope, else the inherited ones if
// they can be had at once.
Tags thread_tags_now() {
  if (t_tags) return *t_tags;
  std::unique_lock lock(g_mu, std::try_to_lock);
  return lock.owns_lock() ? g_start_tags : Tags{};
}

Json message_event(const Client& c, std::string_view message, const Tags& tags,
                   const std::vector<stack_trace::Frame>& frames) {
  Json event = c.event("error", tags, format_rfc3339(now_utc()));
  event["message"] = {{"formatted", message}};
  event["threads"] = {{"values", Json::array({Json{{"current", true}, {"crashed", false},
                                                   {"stacktrace", sentry_stacktrace(frames)}}})}};
  event["breadcrumbs"] = sentry_breadcrumbs(breadcrumbs());
  event["debug_meta"] = sentry_debug_meta(stack_trace::loaded_modules());
  return event;
}

[[noreturn]] void on_terminate() {
  static std::atomic<bool> entered{false};
  const Client* c = g_client.load();
  if (!entered.exchange(true) && c && c->sends()) {
    std::uintptr_t addresses[kEventFrames];
    const std::size_t count = stack_trace::capture(addresses);
    const std::string text = current_exception_text();
    Json event = c->event("fatal", thread_tags_now(), format_rfc3339(now_utc()));
    event["message"] = {{"formatted", text}};
    event["exception"] = {
        {"values", Json::array({Json{{"type", "std::terminate"},
                                     {"value", text},
                                     {"mechanism", {{"type", "terminate"}, {"handled", false}}},
                                     {"stacktrace", sentry_stacktrace(sentry_callers({addresses, count}))}}})}};
    event["breadcrumbs"] = sentry_breadcrumbs(breadcrumbs(false));
    event["debug_meta"] = sentry_debug_meta(stack_trace::loaded_modules());
    c->send(event);
  }
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

Json crash_event(const Client& c, const fatal_signals::Crash& crash) {
  Tags tags;
  if (!crash.source.empty()) tags["source"] = crash.source;
  Json event = c.event("fatal", tags, format_rfc3339(Timestamp(std::chrono::seconds(crash.unix_seconds))));
  const std::string name = signal_name(crash.signal);
  event["exception"] = {
      {"values",
       Json::array({Json{{"type", name},
                         {"value", "Fatal signal " + name},
                         {"mechanism",
                          {{"type", "signalhandler"},
                           {"handled", false},
                           {"meta", {{"signal", {{"number", crash.signal}, {"name", name}}}}}}},
                         {"stacktrace", sentry_stacktrace(sentry_crash_frames(crash))}}})}};
  event["breadcrumbs"] = sentry_breadcrumbs(crash.breadcrumbs);
  event["debug_meta"] = sentry_debug_meta(crash.modules);
  return event;
}

// What earlier runs of this component left: each crash is sent once and its
// file removed when the service took it; one that is not taken is tried at
// the next start again.
void send_crashes(const Client* c, std::filesystem::path dir, std::string source) {
  for (const auto& crash : fatal_signals::read_crashes(dir)) {
    if (crash.source != source) continue;
    if (!c->send(crash_event(*c, crash))) continue;
    std::error_code ec;
    std::filesystem::remove(crash.file, ec);
  }
}

}  // namespace

std::string_view source_text(ReportSource source) {
  switch (source) {
    case ReportSource::Backend: return "backend";
    case ReportSource::Mcp: return "mcp";
    case ReportSource::Remote: return "remote";
    case ReportSource::Desktop: return "desktop";
  }
  return "backend";
}

Options build_options() {
  return Options{.dsn = ZQ_SENTRY_DSN,
                 .release = "utils@" + std::string(kUtilsVersion),
                 .environment = "production",
                 .crash_dir = asset_dir() / "crash-reports"};
}

void init_once(ReportSource component) { init_once(component, build_options()); }

void init_once(ReportSource component, const Options& options) {
  const std::string source(source_text(component));
  {
    std::lock_guard lock(g_mu);
    if (!g_client.load()) {
      const auto* c = new Client(options);  // lives as long as the process
      g_client.store(c);
      g_start_thread = std::this_thread::get_id();
      g_previous_terminate = std::set_terminate(on_terminate);
      // Without a service to send them to, crash files would only pile up.
      if (c->sends() && options.crash_dir) {
        if (fatal_signals::install(*options.crash_dir, source)) {
          std::thread(send_crashes, c, *options.crash_dir, source).detach();
        } else {
          spdlog::warn("crash reports of fatal signals are off: cannot create {}", options.crash_dir->string());
        }
      }
    }
  }
  auto& tags = thread_tags();
  tags["source"] = source;
  std::lock_guard lock(g_mu);
  if (std::this_thread::get_id() == g_start_thread) g_start_tags = tags;
}

std::optional<std::string> scope_tag(std::string_view key) {
  const auto& tags = thread_tags();
  auto it = tags.find(std::string(key));
  if (it == tags.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> capture_message(std::string_view message) {
  const Client* c = g_client.load();
  if (!c || !c->sends()) return std::nullopt;
  std::uintptr_t addresses[kEventFrames];
  const std::size_t count = stack_trace::capture(addresses);
  return c->send(message_event(*c, message, thread_tags(), sentry_callers({addresses, count})));
}

}  // namespace zq::utils::sentry

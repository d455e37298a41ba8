#include "utils/sentry.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "utils/http_client.h"
#include "utils/json/record.h"
#include "utils/time.h"
#include "utils/uuid.h"

#ifndef ZQ_SENTRY_DSN
#define ZQ_SENTRY_DSN ""
#endif

namespace zq::utils::sentry {

namespace envelope {

struct Header {
  std::string event_id;
  std::string dsn;
  std::string sent_at;
};
BOOST_DESCRIBE_STRUCT(Header, (), (event_id, dsn, sent_at))

struct ItemHeader {
  std::string type_;
  std::size_t length = 0;
};
BOOST_DESCRIBE_STRUCT(ItemHeader, (), (type_, length))

struct Message {
  std::string formatted;
};
BOOST_DESCRIBE_STRUCT(Message, (), (formatted))

struct Sdk {
  std::string name;
  std::string version;
};
BOOST_DESCRIBE_STRUCT(Sdk, (), (name, version))

struct Event {
  std::string event_id;
  std::string timestamp;
  std::string platform;
  std::string level;
  std::string release;
  std::string environment;
  Message message;
  std::map<std::string, std::string> tags;
  Sdk sdk;
};
BOOST_DESCRIBE_STRUCT(Event, (), (event_id, timestamp, platform, level, release, environment, message, tags, sdk))

}  // namespace envelope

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

constexpr std::string_view kUtilsVersion = "0.9.0";
constexpr auto kSendTimeout = std::chrono::seconds(3);

using Tags = std::map<std::string, std::string>;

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

class Client {
 public:
  explicit Client(Options options) : options_(std::move(options)) {
    if (options_.dsn.empty()) return;
    dsn_ = Dsn::parse(options_.dsn);
    if (!dsn_) spdlog::warn("crash reporting is off: the configured DSN is not usable");
  }

  std::optional<std::string> send_event(std::string_view message, const Tags& tags) const {
    if (!dsn_) return std::nullopt;
    envelope::Event event;
    event.event_id = Uuid::new_v4().to_simple_string();
    event.timestamp = format_rfc3339(now_utc());
    event.platform = "native";
    event.level = "error";
    event.release = options_.release;
    event.environment = options_.environment;
    event.message.formatted = std::string(message);
    event.tags = tags;
    event.sdk = {"zelqo.utils", std::string(kUtilsVersion)};
    std::string payload = json::to_json(event);

    http::Request req;
    req.method = "POST";
    req.url = dsn_->envelope_url;
    req.timeout = kSendTimeout;
    req.headers = {{"Content-Type", "application/x-sentry-envelope"},
                   {"X-Sentry-Auth", "Sentry sentry_version=7, sentry_client=zelqo.utils/" +
                                         std::string(kUtilsVersion) + ", sentry_key=" + dsn_->public_key}};
    req.body = json::to_json(envelope::Header{event.event_id, options_.dsn, event.timestamp}) + "\n" +
               json::to_json(envelope::ItemHeader{"event", payload.size()}) + "\n" + payload + "\n";
    auto res = http::send(req);
    if (!res || res->status < 200 || res->status > 299) return std::nullopt;
    return event.event_id;
  }

 private:
  Options options_;
  std::optional<Dsn> dsn_;
};

std::mutex g_mu;
std::unique_ptr<const Client> g_client;  // set once, under g_mu; never reset
Tags g_start_tags;                       // the starting thread's tags, for new threads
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

const Client* client() {
  std::lock_guard lock(g_mu);
  return g_client.get();
}

[[noreturn]] void on_terminate() {
  static std::atomic<bool> entered{false};
  if (!entered.exchange(true)) capture_message(current_exception_text());
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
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
  return Options{ZQ_SENTRY_DSN, "utils@" + std::string(kUtilsVersion), "production"};
}

void init_once(ReportSource component) { init_once(component, build_options()); }

void init_once(ReportSource component, const Options& options) {
  {
    std::lock_guard lock(g_mu);
    if (!g_client) {
      g_client = std::make_unique<const Client>(options);
      g_start_thread = std::this_thread::get_id();
      g_previous_terminate = std::set_terminate(on_terminate);
    }
  }
  auto& tags = thread_tags();
  tags["source"] = std::string(source_text(component));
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
  const Client* c = client();
  if (!c) return std::nullopt;
  return c->send_event(message, thread_tags());
}

}  // namespace zq::utils::sentry

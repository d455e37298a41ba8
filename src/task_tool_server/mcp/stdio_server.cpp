#include "task_tool_server/mcp/stdio_server.h"

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "utils/async/cancellation_token.h"
#include "utils/async/runtime.h"
#include "utils/json/node.h"
#include "utils/text/redact.h"
#include "utils/text/text.h"

namespace zq::task_tool_server::mcp {

namespace {

using Json = nlohmann::ordered_json;
namespace asio = boost::asio;

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInternalError = -32603;

// One line of input, or the news that a line was longer than the bound.
struct InputLine {
  std::string text;
  bool too_long = false;
};

// Lines of the input pipe; blocking, so read on the blocking pool. A line
// longer than the bound is dropped as it arrives, never held whole.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its line feed; nothing at the end of the input.
  std::optional<InputLine> next() {
    for (;;) {
      if (auto at = buffer_.find('\n', scanned_); at != std::string::npos) {
        std::string line = buffer_.substr(0, at);
        buffer_.erase(0, at + 1);
        scanned_ = 0;
        if (skipping_) {
          skipping_ = false;
          return InputLine{{}, true};
        }
        if (line.size() > kMaxLineBytes) return InputLine{{}, true};
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return InputLine{std::move(line)};
      }
      if (buffer_.size() > kMaxLineBytes) {
        buffer_.clear();
        skipping_ = true;
      }
      scanned_ = buffer_.size();
      if (ended_) {
        if (buffer_.empty() && !skipping_) return std::nullopt;
        std::string rest = std::move(buffer_);
        buffer_.clear();
        scanned_ = 0;
        const bool dropped = std::exchange(skipping_, false);
        return InputLine{dropped ? std::string() : std::move(rest), dropped};
      }
      char chunk[16384];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ended_ = true;
      else buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
  std::size_t scanned_ = 0;
  bool ended_ = false;
  bool skipping_ = false;  // inside a line already over the bound
};

// The output pipe; one message per line, never interleaved.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}

  void send(const Json& message) {
    std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    line.push_back('\n');
    std::lock_guard lock(mu_);
    std::string_view rest = line;
    while (!rest.empty() && !broken_) {
      const ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        broken_ = true;
        spdlog::warn("[MCP] standard output closed; answers are dropped");
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::mutex mu_;
  bool broken_ = false;  // guarded by mu_
};

Json result_message(const Json& id, Json result) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

Json error_message(const Json& id, int code, std::string_view message) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// What reaches the agent never carries the user information of a URL (the
// backend's address with its password, say).
Json call_result(const CallToolResult& r) {
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", utils::strip_urls_userinfo_in_text(r.text)}}})},
              {"isError", r.is_error}};
}

Json initialize_result(const ServerInfo& info) {
  Json result{{"protocolVersion", kProtocolVersion},
              {"capabilities", {{"tools", Json::object()}}},
              {"serverInfo", {{"name", info.name}, {"version", info.version}}}};
  if (info.instructions) result["instructions"] = *info.instructions;
  return result;
}

bool is_request(const Json& m) { return m.is_object() && m.contains("id") && m.contains("method"); }
bool is_notification(const Json& m) { return m.is_object() && !m.contains("id") && m.contains("method"); }
std::string method_of(const Json& m) {
  auto it = m.find("method");
  return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Under the nesting limit of every JSON Zelqo reads; discarded when it is no JSON.
Json parse_line(std::string_view line) {
  auto parsed = utils::json::parse_ordered(line);
  return parsed ? std::move(*parsed) : Json(Json::value_t::discarded);
}

// A request being answered. The reading thread cancels it; the call's own
// task races its work against the token, so the cancellation machinery lives
// and dies inside that task.
struct Call {
  std::atomic<bool> cancelled{false};
  utils::CancellationToken token;
};

struct Session {
  const ServerInfo& info;
  const ToolTable& tools;
  Output& out;
  std::atomic<int> in_flight{0};
  std::mutex calls_mu;
  std::map<std::string, std::shared_ptr<Call>> calls;  // by the id's JSON text; guarded by calls_mu
};

awaitable<Json> call_tool(const ToolTable& tools, const Json& id, const Json& params) {
  const Json* name = params.is_object() && params.contains("name") ? &params["name"] : nullptr;
  if (!name || !name->is_string()) co_return error_message(id, kInvalidParams, "missing tool name");
  const Tool* tool = tools.find(name->get<std::string>());
  if (!tool) co_return error_message(id, kInvalidParams, "tool not found");
  static const Json kNoArguments = Json::object();
  const auto args = params.find("arguments");
  const Json& arguments = args == params.end() || args->is_null() ? kNoArguments : *args;
  auto op = tool->handler(arguments);
  CallOutcome outcome = co_await std::move(op);
  if (!outcome)
    co_return error_message(id, outcome.error().code, utils::strip_urls_userinfo_in_text(outcome.error().message));
  co_return result_message(id, call_result(*outcome));
}

// The reply to one request; nothing when it was cancelled.
awaitable<std::optional<Json>> respond(Session& s, Json request, std::shared_ptr<Call> call) {
  const Json id = request["id"];
  const std::string method = method_of(request);
  const Json params = request.contains("params") ? request["params"] : Json::object();
  Json reply;
  try {
    if (method == "ping") {
      reply = result_message(id, Json::object());
    } else if (method == "tools/list") {
      reply = result_message(id, Json{{"tools", s.tools.list()}});
    } else if (method == "tools/call") {
      using namespace asio::experimental::awaitable_operators;
      auto raced = co_await (call_tool(s.tools, id, params) || call->token.cancelled());
      if (raced.index() == 0) reply = std::get<0>(std::move(raced));
    } else if (method == "initialize") {
      reply = error_message(id, kInvalidRequest, "already initialized");
    } else {
      reply = error_message(id, kMethodNotFound, "Method not found");
    }
  } catch (const std::exception& e) {
    if (!call->cancelled) spdlog::error("[MCP] {} failed: {}", method, e.what());
    reply = error_message(id, kInternalError, "internal error");
  }
  {
    std::lock_guard lock(s.calls_mu);
    if (auto it = s.calls.find(id.dump()); it != s.calls.end() && it->second == call) s.calls.erase(it);
  }
  // A cancelled request gets no answer.
  if (call->cancelled) {
    spdlog::debug("[MCP] request {} cancelled", method);
    co_return std::nullopt;
  }
  co_return reply;
}

awaitable<void> answer(Session& s, Json request, std::shared_ptr<Call> call) {
  auto responding = respond(s, std::move(request), std::move(call));
  const auto reply = co_await std::move(responding);
  if (reply) s.out.send(*reply);
  --s.in_flight;
}

// A batch's answers, gathered as its requests end (each on its own strand);
// the last to end sends them as one array, or nothing when none is left.
struct Batch {
  std::mutex mu;
  std::vector<std::optional<Json>> replies;  // guarded by mu
  std::size_t pending = 0;                   // guarded by mu
};

awaitable<void> answer_in_batch(Session& s, Json request, std::shared_ptr<Call> call, std::shared_ptr<Batch> batch,
                                std::size_t slot) {
  auto responding = respond(s, std::move(request), std::move(call));
  auto reply = co_await std::move(responding);
  Json all = Json::array();
  bool last = false;
  {
    std::lock_guard lock(batch->mu);
    batch->replies[slot] = std::move(reply);
    last = --batch->pending == 0;
    if (last)
      for (auto& r : batch->replies)
        if (r) all.push_back(std::move(*r));
  }
  if (last && !all.empty()) s.out.send(all);
  --s.in_flight;
}

// notifications/cancelled: the request it names, if still running, sends
// nothing more and is not answered.
void cancel(Session& s, const Json& notification) {
  const auto params = notification.find("params");
  if (params == notification.end() || !params->is_object() || !params->contains("requestId")) return;
  std::shared_ptr<Call> call;
  {
    std::lock_guard lock(s.calls_mu);
    auto it = s.calls.find((*params)["requestId"].dump());
    if (it == s.calls.end()) return;
    call = it->second;
  }
  call->cancelled = true;
  call->token.cancel();
}

// Registered for cancellation by its id, and counted until answered.
std::shared_ptr<Call> start_call(Session& s, const Json& request) {
  spdlog::debug("[MCP] request {}", method_of(request));
  auto call = std::make_shared<Call>();
  {
    std::lock_guard lock(s.calls_mu);
    s.calls[request["id"].dump()] = call;
  }
  ++s.in_flight;
  return call;
}

void take_notification(Session& s, const Json& notification) {
  spdlog::debug("[MCP] notification {}", method_of(notification));
  if (method_of(notification) == "notifications/cancelled") cancel(s, notification);
}

bool is_response(const Json& m) { return m.is_object() && (m.contains("result") || m.contains("error")); }

// A batch: its requests run at once and are answered in one array, in their
// order; its notifications and responses get no answer, anything else an
// "Invalid Request" in its place.
void dispatch_batch(Session& s, const asio::any_io_executor& ex, Json messages) {
  auto batch = std::make_shared<Batch>();
  struct Pending {
    Json request;
    std::shared_ptr<Call> call;
    std::size_t slot;
  };
  std::vector<Pending> requests;
  for (auto& m : messages) {
    if (is_request(m)) {
      auto call = start_call(s, m);
      requests.push_back({std::move(m), std::move(call), batch->replies.size()});
      batch->replies.emplace_back();
    } else if (is_notification(m)) {
      take_notification(s, m);
    } else if (!is_response(m)) {
      batch->replies.emplace_back(error_message(nullptr, kInvalidRequest, "Invalid Request"));
    }
  }
  if (requests.empty()) {
    if (!batch->replies.empty()) {
      Json all = Json::array();
      for (auto& r : batch->replies) all.push_back(std::move(*r));
      s.out.send(all);
    }
    return;
  }
  batch->pending = requests.size();
  for (auto& p : requests)
    asio::co_spawn(asio::make_strand(ex), answer_in_batch(s, std::move(p.request), std::move(p.call), batch, p.slot),
                   asio::detached);
}

// Text that failed to parse, with its invalid UTF-8 and lone surrogate
// escapes replaced by U+FFFD: read again only to find the request's id.
std::string replace_unreadable_text(std::string_view line) {
  const std::string text = utils::utf8_lossy(line);
  const auto hex = [&](std::size_t at) -> std::optional<unsigned> {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      const char c = text[i];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    if (text[i + 1] != 'u') {
      out.append(text, i, 2);
      ++i;
      continue;
    }
    const auto unit = hex(i + 2);
    const bool high = unit && *unit >= 0xD800 && *unit <= 0xDBFF;
    const bool low = unit && *unit >= 0xDC00 && *unit <= 0xDFFF;
    if (high && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
      const auto next = hex(i + 8);
      if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
        continue;
      }
    }
    if (high || low) {
      out += "\\ufffd";
      i += 5;
      continue;
    }
    out.append(text, i, 2);
    ++i;
  }
  return out;
}

// The id of a request whose text is not valid JSON only for its characters,
// so that its client hears of the failure instead of waiting for an answer.
Json unreadable_request_id(std::string_view line) {
  const Json again = parse_line(replace_unreadable_text(line));
  if (!again.is_object() || !again.contains("id")) return nullptr;
  const Json& id = again["id"];
  // An id that itself held the unreadable text would not be the client's.
  if (id.is_number() || (id.is_string() && id.get<std::string>().find("\uFFFD") == std::string::npos)) return id;
  return nullptr;
}

void dispatch(Session& s, const asio::any_io_executor& ex, const InputLine& input) {
  if (input.too_long) {
    s.out.send(error_message(nullptr, kParseError, "Parse error: line too long"));
    return;
  }
  const std::string_view line = input.text;
  if (line.find_first_not_of(" \t") == std::string_view::npos) return;
  Json message = parse_line(line);
  if (message.is_discarded()) {
    s.out.send(error_message(unreadable_request_id(line), kParseError, "Parse error"));
    return;
  }
  if (message.is_array() && !message.empty()) {
    dispatch_batch(s, ex, std::move(message));
  } else if (is_request(message)) {
    auto call = start_call(s, message);
    // Its own strand: the race inside must not resume on two threads at once.
    asio::co_spawn(asio::make_strand(ex), answer(s, std::move(message), std::move(call)), asio::detached);
  } else if (is_notification(message)) {
    take_notification(s, message);
  } else if (!is_response(message)) {
    s.out.send(error_message(nullptr, kInvalidRequest, "Invalid Request"));
  }
}

// A handshake line; one over the bound reads as empty, which is no message.
awaitable<std::optional<std::string>> read_line(LineReader& reader) {
  auto op = utils::run_blocking([&reader] { return reader.next(); });
  auto line = co_await std::move(op);
  if (!line) co_return std::nullopt;
  co_return std::move(line->text);
}

ServeError closed(std::string_view expected) {
  return ServeError{"connection closed: " + std::string(expected),
                    "ConnectionClosed(\"" + std::string(expected) + "\")"};
}

ServeError unexpected_message(std::string_view expected, std::string_view line) {
  return ServeError{"expected " + std::string(expected) + ", but received: " + std::string(line),
                    "UnexpectedMessage { expected: \"" + std::string(expected) + "\", received: " +
                        Json(std::string(line)).dump() + " }"};
}

}  // namespace

awaitable<std::expected<void, ServeError>> serve(int in_fd, int out_fd, const ServerInfo& info,
                                                 const ToolTable& tools) {
  LineReader reader(in_fd);
  Output out(out_fd);

  auto read_first = read_line(reader);
  auto first = co_await std::move(read_first);
  if (!first) co_return std::unexpected(closed("initialize request"));
  Json init = parse_line(*first);
  if (!is_request(init) || method_of(init) != "initialize")
    co_return std::unexpected(unexpected_message("initialize request", *first));
  out.send(result_message(init["id"], initialize_result(info)));

  const auto ex = co_await asio::this_coro::executor;
  Session session{info, tools, out, {0}, {}, {}};
  // Until the initialized notification, pings are answered and notifications
  // taken as in the session; anything else ends it.
  std::optional<ServeError> failed;
  for (;;) {
    auto read_next = read_line(reader);
    auto next = co_await std::move(read_next);
    if (!next) {
      failed = closed("initialized notification");
      break;
    }
    const Json message = parse_line(*next);
    if (is_notification(message) && method_of(message) == "notifications/initialized") break;
    if (!is_notification(message) && !(is_request(message) && method_of(message) == "ping")) {
      failed = unexpected_message("initialized notification", *next);
      break;
    }
    dispatch(session, ex, InputLine{std::move(*next)});
  }

  // One blocking-pool thread reads the session's input and hands each request
  // to the runtime, so no line waits for another's answer.
  if (!failed) {
    auto read_all = utils::run_blocking([&reader, &session, &ex] {
      while (auto line = reader.next()) dispatch(session, ex, *line);
    });
    co_await std::move(read_all);
  }
  // The answers under way use the session.
  asio::steady_timer timer(ex);
  while (session.in_flight > 0) {
    timer.expires_after(std::chrono::milliseconds(5));
    auto op = timer.async_wait(asio::use_awaitable);
    co_await std::move(op);
  }
  if (failed) co_return std::unexpected(std::move(*failed));
  co_return std::expected<void, ServeError>{};
}

}  // namespace zq::task_tool_server::mcp

/*
 * Carries a JSON-RPC conversation with a child process over its pipes. All copies of a Peer point
 * at one Shared. `request` puts a one-shot sender into its table under the id, writes the line and
 * waits; the reader coroutine sorts each incoming line, shows it to the owner's callback and only
 * then resolves the waiter with that id. When the reading ends for whatever reason, the reader
 * closes the table to new requests, releases those still in it and announces the ending last.
 */
#include "utils/net/jsonrpc_peer.h"

#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <limits>
#include <map>
#include <mutex>

#include "utils/async/async_mutex.h"
#include "utils/async/stream_lines.h"
#include "utils/process/pipe_lines.h"
#include "utils/text/text.h"

namespace zq::utils::jsonrpc {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Json = nlohmann::ordered_json;

// Held by every Peer copy, by the reader and by each write under way, so it lasts until the last
// of them is done. write_mutex is asynchronous because it stays held while a write is awaited;
// pending_mutex is a plain mutex and must not be held across a co_await.
struct Peer::Shared {
  Shared(Executor e, PipeWriter w, Options o) : ex(std::move(e)), writer(std::move(w)), options(o) {}
  const Executor ex;
  AsyncMutex write_mutex;
  PipeWriter writer;  // guarded by write_mutex
  const Options options;
  std::atomic<std::int64_t> next_id{1};
  std::mutex pending_mutex;
  // Shares the table's lock so that a request either gets into the table before the reader empties
  // it or sees that it came too late.
  bool stopped = false;                         // guarded by pending_mutex; set once the reader ended
  std::map<Id, OneShotSender<Answer>> pending;  // guarded by pending_mutex
};

namespace {

// Keeps the id's type: 7 is written as a number and "7" as a string, so the other side can echo
// back an id that still matches.
Json jsonrpc_id_json(const Id& id) {
  if (const auto* n = std::get_if<std::int64_t>(&id)) return *n;
  return std::get<std::string>(id);
}

std::optional<Id> jsonrpc_read_id(const Json& j) {
  // Has to come before the signed case, since nlohmann counts unsigned numbers as integers too.
  // Without the range check 9223372036854775808 would turn negative and could match a different
  // request.
  if (j.is_number_unsigned()) {
    if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return Id(static_cast<std::int64_t>(j.get<std::uint64_t>()));
  }
  if (j.is_number_integer()) return Id(j.get<std::int64_t>());
  if (j.is_string()) return Id(j.get<std::string>());
  // Null, fractions, booleans and the like are treated as if there were no id.
  return std::nullopt;
}

// "data" is optional and not looked at. An "error" member that fails this test does not make the
// line an error answer.
bool jsonrpc_is_error_object(const Json& j) {
  if (!j.is_object()) return false;
  auto code = j.find("code");
  auto message = j.find("message");
  return code != j.end() && code->is_number_integer() && message != j.end() && message->is_string();
}

using Incoming = std::variant<Request, Notification, Response, ErrorResponse>;

// Tried as request, notification, response, error; a line that fits none
// (text that is not JSON included) gives nothing.
std::optional<Incoming> jsonrpc_parse(std::string_view line, const Options& options) {
  // With exceptions off, bad text comes back as a discarded value. An array is refused as well, so
  // batches are not read as messages.
  Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  std::optional<Id> id;
  if (auto it = j.find("id"); it != j.end()) id = jsonrpc_read_id(*it);
  // The id decides between request and notification: {"id":null,"method":"x"} has no usable id and
  // becomes a notification. A "method" that is not a string is passed over, and the line may still
  // count as an answer.
  if (auto method = j.find("method"); method != j.end() && method->is_string()) {
    json::Value params;
    if (auto it = j.find("params"); it != j.end()) params = json::Value(std::move(*it));
    if (id) return Request{std::move(*id), method->get<std::string>(), std::move(params)};
    return Notification{method->get<std::string>(), std::move(params)};
  }
  if (!id) return std::nullopt;
  auto error = j.find("error");
  const bool is_error = error != j.end() && jsonrpc_is_error_object(*error);
  auto result = j.find("result");
  // For {"id":1,"result":5,"error":{"code":1,"message":"x"}} this gives the error if
  // error_before_result is set, otherwise the result 5. If "error" is malformed, a "result" beside
  // it wins either way.
  if (is_error && (options.error_before_result || result == j.end()))
    return ErrorResponse{std::move(*id), json::Value(std::move(*error))};
  if (result != j.end()) return Response{std::move(*id), json::Value(std::move(*result))};
  // Accepts {"id":1} as a null result, but not {"id":1,"error":"x"}: a malformed error must not
  // pass for success.
  if (options.bare_response_is_null && error == j.end()) return Response{std::move(*id), json::Value()};
  return std::nullopt;
}

// ordered_json writes keys in the order they were added, so the version leads and the callers'
// order of assignment is the order on the wire.
Json jsonrpc_message(const Options& options) {
  Json message = Json::object();
  if (options.write_version) message["jsonrpc"] = "2.0";
  return message;
}

// Takes `shared` by value, which keeps the writer alive while the coroutine is suspended. The text
// is made before the lock is taken, so a message that cannot be serialized, such as one with a
// string that is not UTF-8, fails without touching the pipe.
asio::awaitable<std::expected<void, SendError>> jsonrpc_write(std::shared_ptr<Peer::Shared> shared, Json message) {
  std::string line;
  line.reserve(128);
  try {
    line = message.dump();
  } catch (const Json::exception& e) {
    co_return std::unexpected(SendError{{}, e.what()});
  }
  // dump() without an indent escapes line breaks inside strings, so this is the only one in the
  // line.
  line += '\n';
  auto locking = shared->write_mutex.lock();
  // Held until the coroutine returns, so lines of concurrent senders cannot mix.
  auto guard = co_await std::move(locking);
  auto writing = shared->writer.write_all(std::move(line));
  auto written = co_await std::move(writing);
  if (!written) co_return std::unexpected(SendError{written.error(), written.error().message()});
  co_return std::expected<void, SendError>{};
}

// Taking the entry out makes the first answer count; a second one, or one for a request already
// given up, finds nothing and is ignored.
void jsonrpc_resolve(Peer::Shared& shared, const Id& id, Answer answer) {
  std::optional<OneShotSender<Answer>> waiter;
  {
    std::lock_guard lock(shared.pending_mutex);
    auto node = shared.pending.extract(id);
    if (!node.empty()) waiter.emplace(std::move(node.mapped()));
  }
  // Sent after the lock is released, because a woken request takes the same lock to remove its
  // entry.
  if (waiter) waiter->send(std::move(answer));
}

asio::awaitable<Answer> jsonrpc_await_answer(OneShotReceiver<Answer> receiver, CancellationToken cancel) {
  auto waiting = receiver.receive() || cancel.cancelled();
  auto got = co_await std::move(waiting);
  // Index 1 is the token, index 0 the receiver; the operator cancels whichever side lost.
  if (got.index() == 1) co_return std::unexpected(NoAnswer{NoAnswer::Kind::cancelled, {}, {}});
  auto& answer = std::get<0>(got);
  // Empty when the sender was destroyed unused, as happens when a newer request with the same id
  // replaces it.
  if (!answer) co_return std::unexpected(NoAnswer{NoAnswer::Kind::dropped, {}, {}});
  co_return std::move(*answer);
}

// Everything the reader task owns, in one object, so that it can be let go in one step before the
// ending is sent.
struct JsonRpcReader {
  std::shared_ptr<Peer::Shared> shared;
  PipeLines lines;
  std::shared_ptr<Callbacks> callbacks;
  CancellationToken cancel;
  OneShotSender<Ending> done;
};

// The parsed message holds its own copies of the text, so `raw` can be moved into the callback. A
// line that is not whole skips the parser.
asio::awaitable<Next> jsonrpc_dispatch(JsonRpcReader& reader, std::string raw, bool whole) {
  Peer peer(reader.shared);
  auto parsed = whole ? jsonrpc_parse(raw, reader.shared->options) : std::nullopt;
  if (!parsed) {
    auto calling = reader.callbacks->on_non_json(std::move(raw));
    co_return co_await std::move(calling);
  }
  if (auto* request = std::get_if<Request>(&*parsed)) {
    // Nothing is written back, so the other side gets no answer to a dropped request.
    if (reader.shared->options.drop_requests) {
      spdlog::debug("Dropping JSON-RPC request `{}`", request->method);
      co_return Next::go_on;
    }
    auto calling = reader.callbacks->on_request(std::move(peer), std::move(raw), std::move(*request));
    co_return co_await std::move(calling);
  }
  if (auto* notification = std::get_if<Notification>(&*parsed)) {
    auto calling = reader.callbacks->on_notification(std::move(peer), std::move(raw), std::move(*notification));
    co_return co_await std::move(calling);
  }
  if (auto* response = std::get_if<Response>(&*parsed)) {
    // Lent, not moved, because the result is still needed for the waiter afterwards.
    auto calling = reader.callbacks->on_response(std::move(peer), std::move(raw), *response);
    const Next next = co_await std::move(calling);
    // If the callback ends the reading instead, the waiter stays in the table and is released with
    // shutdown by jsonrpc_run_reader.
    if (next == Next::go_on) jsonrpc_resolve(*reader.shared, response->id, Answer(response->result));
    co_return next;
  }
  auto& error = std::get<ErrorResponse>(*parsed);
  auto calling = reader.callbacks->on_error(std::move(peer), std::move(raw), error);
  const Next next = co_await std::move(calling);
  if (next == Next::go_on)
    jsonrpc_resolve(*reader.shared, error.id,
                    std::unexpected(NoAnswer{NoAnswer::Kind::error_response, error.error, {}}));
  co_return next;
}

asio::awaitable<Ending> jsonrpc_read_lines(JsonRpcReader& reader) {
  std::string raw;
  for (;;) {
    // Checked on each round, so a child that keeps lines ready cannot hold off a cancellation.
    if (reader.cancel.is_cancelled()) co_return Ending{Ending::Kind::cancelled, {}};
    auto ready = reader.lines.poll(raw);
    if (!ready) co_return Ending{Ending::Kind::read_error, ready.error()};
    if (*ready == PipeLines::Ready::end) co_return Ending{Ending::Kind::output_ended, {}};
    if (*ready == PipeLines::Ready::wait) {
      auto waiting = reader.lines.readable() || reader.cancel.cancelled();
      auto got = co_await std::move(waiting);
      // If the token won instead, the next round's check ends the loop.
      if (got.index() == 0)
        if (auto& readable = std::get<0>(got); !readable) co_return Ending{Ending::Kind::read_error, readable.error()};
      continue;
    }
    // A line past the shared reader's bound is no message: its first piece is
    // handed on as output that is not JSON, and no later piece is read as a
    // message of its own.
    const auto part = reader.lines.part();
    if (part == PipeLines::Part::rest) continue;
    if (part == PipeLines::Part::first)
      spdlog::warn("A JSON-RPC line longer than {} bytes is not read as a message", kMaxLineBytes);
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.pop_back();
    // Blank lines reach no callback, not even on_non_json.
    if (raw.empty()) continue;
    // Output that is not UTF-8 is read with replacement characters, never the end of the run.
    if (!is_valid_utf8(raw)) raw = utf8_lossy(raw);
    // A callback that throws ends the reading as a failed one: left to
    // propagate, it would end the reader with no ending sent and every
    // waiting request held for ever.
    Next next = Next::fail;
    try {
      auto dispatching = jsonrpc_dispatch(reader, std::move(raw), part == PipeLines::Part::whole);
      next = co_await std::move(dispatching);
    } catch (const std::exception& e) {
      spdlog::error("A JSON-RPC line could not be handled: {}", e.what());
    }
    switch (next) {
      case Next::go_on:
        break;
      case Next::turn_over:
        co_return Ending{Ending::Kind::turn_over, {}};
      case Next::fail:
        co_return Ending{Ending::Kind::callback_error, {}};
    }
  }
}

// The order matters: close and empty the table, release the waiters, drop the reader, then report.
// Whoever receives the ending can rely on the earlier steps being done.
asio::awaitable<void> jsonrpc_run_reader(std::shared_ptr<JsonRpcReader> reader) {
  auto reading = jsonrpc_read_lines(*reader);
  const Ending ending = co_await std::move(reading);
  std::map<Id, OneShotSender<Answer>> waiting;
  {
    std::lock_guard lock(reader->shared->pending_mutex);
    reader->shared->stopped = true;
    // Swapped out so that the sends below run without the lock, which the released requests take
    // again on their way out.
    waiting.swap(reader->shared->pending);
  }
  for (auto& [id, waiter] : waiting) waiter.send(std::unexpected(NoAnswer{NoAnswer::Kind::shutdown, {}, {}}));
  // Moved out first, since the reset below destroys the reader that holds it.
  auto done = std::move(reader->done);
  reader.reset();  // our share of the callbacks, the output and the standard input
  done.send(ending);
}

}  // namespace

// String ids keep their quotes, so the integer 7 and the string "7" read differently.
std::string id_text(const Id& id) { return jsonrpc_id_json(id).dump(); }

// Checks the member again, since the struct can be filled by hand; gives an empty string when it
// is missing or not text.
std::string ErrorResponse::message() const {
  const auto& e = error.get();
  auto it = e.find("message");
  return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The reader gets a copy of the shared state and the returned Peer takes the original.
// `utils::spawn` is qualified because a plain `spawn` would mean this function.
std::pair<Peer, OneShotReceiver<Ending>> Peer::spawn(const Executor& ex, PipeWriter stdin_writer,
                                                     PipeReader stdout_reader, std::shared_ptr<Callbacks> callbacks,
                                                     CancellationToken cancel, Options options) {
  auto shared = std::make_shared<Shared>(ex, std::move(stdin_writer), options);
  auto [done, ending] = make_oneshot<Ending>();
  auto reader = std::make_shared<JsonRpcReader>(
      JsonRpcReader{shared, PipeLines(std::move(stdout_reader)), std::move(callbacks), std::move(cancel), std::move(done)});
  // The loop races its pipe against the token: on a multi-threaded runtime
  // the loser's cancellation must not run beside the winner's completion.
  utils::spawn(asio::make_strand(ex), jsonrpc_run_reader(std::move(reader)), "JSON-RPC reader");
  return {Peer(std::move(shared)), std::move(ending)};
}

const Executor& Peer::executor() const { return shared_->ex; }

// Gives the value before the increment. Ids the owner picks itself do not advance the counter.
std::int64_t Peer::next_request_id() const { return shared_->next_id.fetch_add(1); }

// The message is built during the call but written only once the result is awaited. The write has
// its own share of the state, so this Peer may be gone by then.
asio::awaitable<std::expected<void, SendError>> Peer::send_notification(std::string method,
                                                                        std::optional<json::Value> params) const {
  Json message = jsonrpc_message(shared_->options);
  message["method"] = std::move(method);
  // Absent params leave the key out; a null value is written as "params":null.
  if (params) message["params"] = params->get();
  return jsonrpc_write(shared_, std::move(message));
}

asio::awaitable<std::expected<void, SendError>> Peer::send_response(Id id, json::Value result) const {
  Json message = jsonrpc_message(shared_->options);
  // With id_last the line reads {"result":5,"id":1}, otherwise {"id":1,"result":5}.
  if (!shared_->options.id_last) message["id"] = jsonrpc_id_json(id);
  message["result"] = result.get();
  if (shared_->options.id_last) message["id"] = jsonrpc_id_json(id);
  return jsonrpc_write(shared_, std::move(message));
}

asio::awaitable<std::expected<void, SendError>> Peer::send_error_response(Id id, json::Value error) const {
  Json message = jsonrpc_message(shared_->options);
  if (!shared_->options.id_last) message["id"] = jsonrpc_id_json(id);
  // Passed on as given; its shape is the caller's concern.
  message["error"] = error.get();
  if (shared_->options.id_last) message["id"] = jsonrpc_id_json(id);
  return jsonrpc_write(shared_, std::move(message));
}

// Includes requests whose line is still being written, since they register first.
std::size_t Peer::waiting_requests() const {
  std::lock_guard lock(shared_->pending_mutex);
  return shared_->pending.size();
}

// Registers before writing, so even an immediate answer finds its waiter. Unlike the send
// functions this is itself a coroutine that reaches the state through `this`, so the Peer must
// outlive the wait.
asio::awaitable<Answer> Peer::request(Id id, std::string method, std::optional<json::Value> params,
                                      CancellationToken cancel) const {
  auto [sender, receiver] = make_oneshot<Answer>();
  // Takes this request's entry out of the table on every way out; a later
  // request of the same id that replaced it keeps its own.
  struct Unregister {
    Shared& shared;
    const Id& id;
    // A second handle on the same receiver, kept to recognise this request's own sender.
    OneShotReceiver<Answer> mine;
    ~Unregister() {
      std::lock_guard lock(shared.pending_mutex);
      auto it = shared.pending.find(id);
      // Say two requests use id 5: the second replaces the first one's sender, the first wakes as
      // dropped, and its cleanup finds a sender that does not feed it and leaves it alone.
      if (it != shared.pending.end() && it->second.feeds(mine)) shared.pending.erase(it);
    }
  } unregister{*shared_, id, receiver};
  bool stopped = false;
  {
    std::lock_guard lock(shared_->pending_mutex);
    stopped = shared_->stopped;
    // A request of the same id still waiting sees itself dropped.
    if (!stopped) shared_->pending.insert_or_assign(id, std::move(sender));
  }
  if (stopped) co_return std::unexpected(NoAnswer{NoAnswer::Kind::shutdown, {}, {}});
  Json message = jsonrpc_message(shared_->options);
  if (!shared_->options.id_last) message["id"] = jsonrpc_id_json(id);
  message["method"] = std::move(method);
  if (params) message["params"] = params->get();
  if (shared_->options.id_last) message["id"] = jsonrpc_id_json(id);
  // The token is not raced against the write, so it cannot cut a line in half; a cancellation
  // takes effect in the wait below.
  auto writing = jsonrpc_write(shared_, std::move(message));
  auto written = co_await std::move(writing);
  if (!written) co_return std::unexpected(NoAnswer{NoAnswer::Kind::write_failed, {}, std::move(written.error())});
  const auto ex = co_await asio::this_coro::executor;
  // Answer against cancellation, on a strand for the same reason as the reader.
  auto awaiting = asio::co_spawn(asio::make_strand(ex), jsonrpc_await_answer(std::move(receiver), std::move(cancel)),
                                 asio::use_awaitable);
  co_return co_await std::move(awaiting);
}

}  // namespace zq::utils::jsonrpc

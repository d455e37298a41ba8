// The JSON-RPC line peer over a child's standard streams: one compact JSON
// message per line each way, requests matched to their answers by id, and a
// reader task that hands every incoming line, in arrival order, to its
// owner's callbacks and awaits each before reading on. The dialects that use
// it differ only in `Options`; the meaning of methods is the owner's.
// Copies of a Peer share the standard input (each message is written whole
// under one asynchronous lock), the table of waiting requests (a std::mutex
// held for one table operation) and the atomic id counter. Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "utils/async/cancellation_token.h"
#include "utils/async/oneshot.h"
#include "utils/async/runtime.h"
#include "utils/json/value.h"
#include "utils/process/pipe_reader.h"
#include "utils/process/pipe_writer.h"

namespace zq::utils::jsonrpc {

// An integer id never equals a string id, whatever their texts.
using Id = std::variant<std::int64_t, std::string>;
std::string id_text(const Id& id);  // as it reads in JSON

struct Options {
  bool write_version = false;        // "jsonrpc": "2.0" in every message written
  bool error_before_result = false;  // a line with both "error" and "result" is an error
  bool drop_requests = false;        // requests from the other side are not passed on
  bool id_last = false;              // "id" written last: after a request's "method" and "params", an answer's "result" or "error"
  bool bare_response_is_null = false;  // an answer with an id but neither "result" nor "error" is a null result
};

struct Request {
  Id id;
  std::string method;
  json::Value params;  // null when absent
};
struct Notification {
  std::string method;
  json::Value params;  // null when absent
};
struct Response {
  Id id;
  json::Value result;
};
struct ErrorResponse {
  Id id;
  json::Value error;  // an object with "code" and "message", "data" optional
  std::string message() const;
};

// Why a write failed: the operating system's error, or the serializer's text.
struct SendError {
  std::error_code code;
  std::string text;
};

// Why a request got no result.
struct NoAnswer {
  enum class Kind { error_response, shutdown, dropped, cancelled, write_failed };
  Kind kind = Kind::shutdown;
  json::Value error;  // error_response: the error object
  SendError write;    // write_failed
};
using Answer = std::expected<json::Value, NoAnswer>;

// How the reader task ended.
struct Ending {
  enum class Kind { turn_over, output_ended, read_error, callback_error, cancelled };
  Kind kind = Kind::output_ended;
  std::error_code error;  // read_error: the read's failure
};

// What a callback tells the reader.
enum class Next { go_on, turn_over, fail };

class Peer;

// Implemented by the peer's owner. Awaited one at a time, in line order, on
// the reader task; a callback that waits holds up later lines. `raw` is the
// line without its line end.
class Callbacks {
 public:
  virtual ~Callbacks() = default;
  virtual boost::asio::awaitable<Next> on_request(Peer peer, std::string raw, Request request) = 0;
  // Its waiter is resolved only after this returned go_on.
  virtual boost::asio::awaitable<Next> on_response(Peer peer, std::string raw, const Response& response) = 0;
  virtual boost::asio::awaitable<Next> on_error(Peer peer, std::string raw, const ErrorResponse& error) = 0;
  virtual boost::asio::awaitable<Next> on_notification(Peer peer, std::string raw, Notification notification) = 0;
  // A line that is no message; of a line longer than kMaxLineBytes
  // (utils/async/stream_lines.h), which no message may be, only its first piece.
  virtual boost::asio::awaitable<Next> on_non_json(std::string raw) = 0;
};

class Peer {
 public:
  // Starts the reader on a strand of `ex` and returns at once; the receiver
  // gets how the reading ended, after every waiting request was released
  // with the shutdown outcome.
  static std::pair<Peer, OneShotReceiver<Ending>> spawn(const Executor& ex, PipeWriter stdin_writer,
                                                        PipeReader stdout_reader, std::shared_ptr<Callbacks> callbacks,
                                                        CancellationToken cancel, Options options = {});

  // Where the reader runs; tasks of the owner that use the peer go there too.
  const Executor& executor() const;

  // Requests registered and not yet answered, failed or given up.
  std::size_t waiting_requests() const;

  // 1, 2, 3, … never reused.
  std::int64_t next_request_id() const;

  // One line each; nothing waits for an answer.
  boost::asio::awaitable<std::expected<void, SendError>> send_notification(std::string method,
                                                                           std::optional<json::Value> params) const;
  boost::asio::awaitable<std::expected<void, SendError>> send_response(Id id, json::Value result) const;
  boost::asio::awaitable<std::expected<void, SendError>> send_error_response(Id id, json::Value error) const;

  // Registers `id`, writes the request and waits for its answer, the reader's
  // end or `cancel`, whichever comes first; no time limit. A request made
  // after the reader ended fails at once with shutdown. However it ends
  // (answered, cancelled, its write failed, its task destroyed), it leaves
  // the table of waiting requests.
  boost::asio::awaitable<Answer> request(Id id, std::string method, std::optional<json::Value> params,
                                         CancellationToken cancel) const;

  struct Shared;  // opaque outside the peer's own file
  explicit Peer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace zq::utils::jsonrpc

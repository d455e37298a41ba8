// A small blocking HTTP/1.1 and WebSocket client for tests over loopback:
// keep-alive requests, raw bytes with time limits (streams), and WebSocket
// frames including pings and the absence of a close frame. Requests carry
// the local API's token ("Authorization: Bearer …") unless they name an
// Authorization of their own or are made without credentials. One per thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What a client sends to prove it may call the API.
enum class Credentials { token, none };

// The token sent to `port`: the one remembered for it (a backend a test
// started as a program), else this process's own (servers in the process).
std::string api_token_for(std::uint16_t port);
// Thread-safe; a later call for the same port replaces the earlier one.
void remember_api_token(std::uint16_t port, std::string token);
// "Authorization: Bearer <token>\r\n" for requests written by hand.
std::string authorization_line(std::uint16_t port);

struct HttpReply {
  unsigned status = 0;
  HeaderList headers;
  std::string body;
  std::optional<std::string> header(std::string_view name) const;
};

class HttpClient {
 public:
  // Connects to 127.0.0.1:port; requests carry Host "127.0.0.1:port" unless
  // they name a Host of their own.
  explicit HttpClient(std::uint16_t port, Credentials credentials = Credentials::token);
  ~HttpClient();

  HttpReply request(std::string_view method, std::string_view target, HeaderList headers = {},
                    std::string body = {});
  HttpReply get(std::string_view target, HeaderList headers = {}) { return request("GET", target, std::move(headers)); }

  // Raw access for streamed replies: sends bytes, then reads what arrives
  // within `limit` (empty when nothing came, or the server closed).
  void send_raw(std::string_view bytes);
  std::string read_some(std::chrono::milliseconds limit);
  // Reads until `needle` has arrived; returns everything read (without it
  // when the limit passed or the connection ended first).
  std::string read_until(std::string_view needle, std::chrono::milliseconds limit);
  // True when the server has closed the connection (checked within `limit`).
  bool closed_by_server(std::chrono::milliseconds limit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

HttpReply http_get(std::uint16_t port, std::string_view target, HeaderList headers = {},
                   Credentials credentials = Credentials::token);

class WsClient {
 public:
  struct Event {
    enum class Kind { text, binary, ping, close_frame, ended, timeout };
    Kind kind;
    std::string data;
  };

  // Upgrades GET `target`; a refused upgrade yields the server's reply.
  static std::expected<WsClient, HttpReply> connect(std::uint16_t port, std::string_view target,
                                                    HeaderList headers = {},
                                                    Credentials credentials = Credentials::token);
  WsClient(WsClient&&) noexcept;
  ~WsClient();

  void send_text(std::string_view text);
  void send_binary(std::string_view bytes);
  // The next frame or event; pings are reported (and answered) one by one.
  Event next(std::chrono::milliseconds limit);
  // The same, answering and passing over pings; `limit` holds for the whole
  // wait, so a heartbeat cannot keep a frame that never comes waited for.
  Event next_after_pings(std::chrono::milliseconds limit);

 private:
  struct Impl;
  explicit WsClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zq::test

/*
 * Builds the common kinds of answer, setting the status, the headers and the matching body
 * alternative together. Text and JSON share one helper; an event stream keeps the default status
 * 200.
 */
#include "server/http/response.h"

#include <unistd.h>

namespace zq::server::http {

FileBody FileBody::from_open_file(int fd, std::uint64_t length) {
  FileBody body;
  body.length = length;
  // The deleter closes the descriptor when the last copy of the body goes, so the caller must not
  // close fd after handing it over.
  body.open_fd = std::shared_ptr<const int>(new int(fd), [](const int* p) {
    ::close(*p);
    delete p;
  });
  return body;
}

Response Response::empty(unsigned status) {
  // The body variant starts as its first alternative, an empty string.
  Response r;
  r.status = status;
  return r;
}

namespace {

Response typed(unsigned status, const char* content_type, std::string body) {
  Response r;
  r.status = status;
  r.headers.set("Content-Type", content_type);
  r.body = std::move(body);
  return r;
}

}  // namespace

Response Response::text(unsigned status, std::string body) {
  return typed(status, "text/plain; charset=utf-8", std::move(body));
}

Response Response::json(unsigned status, std::string body) { return typed(status, "application/json", std::move(body)); }

Response Response::sse(utils::BoxedStream<std::string> events, std::chrono::milliseconds keep_alive) {
  Response r;
  r.headers.set("Content-Type", "text/event-stream");
  r.headers.set("Cache-Control", "no-cache");
  r.body = SseBody{std::move(events), keep_alive};
  return r;
}

}  // namespace zq::server::http

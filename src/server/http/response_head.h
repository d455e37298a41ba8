// The wire form of a buffered answer on a HTTP/1.1 connection, written
// without a per-field allocation: status line, the handler's fields in order
// (fields of one name together), "Connection: close" when the connection
// ends, then Content-Length. The bytes are those Beast's serializer writes
// for the same answer; answers whose framing the handler set itself are left
// to Beast. Pure.
#pragma once

#include "server/http/headers.h"

#include <string>
#include <string_view>

namespace zq::server::http {

// Appends the head of an answer with `body_size` bytes of body to `out`;
// false (and `out` untouched) when the answer needs Beast's own handling: a
// Connection, Content-Length or Transfer-Encoding field from the handler, a
// status outside 100–999, or a body on a status that may not have one.
bool append_response_head(std::string& out, unsigned status, const Headers& headers, std::size_t body_size,
                          bool keep_alive);

}  // namespace zq::server::http

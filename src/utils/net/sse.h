// The client side of a server-sent event stream: bytes in any chunking turned
// into events by the HTML standard's rules (invalid UTF-8 decoded as U+FFFD,
// a leading byte-order mark dropped, CR, LF and CRLF line ends, comments,
// "data" lines joined by LF, an "id" holding NUL ignored, "retry" only when
// all digits). A block's id and retry are reported even without data; an
// unfinished block at the end is dropped. Owned by one task.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/text/text.h"

namespace zq::utils::sse {

struct Event {
  std::string event;                           // the "event" field; empty when not given
  std::optional<std::string> data;             // absent when the block had no data line
  std::optional<std::string> id;               // the block's id field, when it had one
  std::optional<std::chrono::milliseconds> retry;
  bool operator==(const Event&) const = default;
};

class Parser {
 public:
  // The events the bytes complete, in order.
  std::vector<Event> feed(std::string_view bytes);
  // At the end of the stream: what is left is an unfinished block, dropped.
  void finish() { decoder_.flush(); }

 private:
  void line(std::string_view text, std::vector<Event>& out);

  Utf8ChunkDecoder decoder_;
  std::string pending_;  // text of an unfinished line
  bool started_ = false;  // the byte-order mark check is done
  bool after_cr_ = false;  // the last line ended in CR: an LF first in the next text is its end
  Event block_;
  bool block_has_fields_ = false;
};

}  // namespace zq::utils::sse

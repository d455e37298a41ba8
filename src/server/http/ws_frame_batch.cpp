/*
 * Encodes texts and pings as WebSocket frames and lists the buffers that make up one gathered
 * write. Headers and short payloads gather in one string, while longer payloads stay with the
 * caller, and the list of pieces keeps both in sending order.
 */
#include "server/http/ws_frame_batch.h"

#include <algorithm>

namespace zq::server::http {

// A text of 10000 bytes becomes fragments of 4096, 4096 and 1808 bytes with first bytes 0x01, 0x00
// and 0x80. The loop runs at least once, so an empty text still sends one frame.
void WsFrameBatch::add_text(std::string_view text) {
  constexpr std::size_t kFragment = 4096;
  constexpr std::uint8_t kFin = 0x80, kText = 0x1, kContinuation = 0x0;
  std::uint8_t opcode = kText;
  do {
    const std::size_t n = std::min(text.size(), kFragment);
    add_frame((n == text.size() ? kFin : 0) | opcode, text.substr(0, n));
    text.remove_prefix(n);
    opcode = kContinuation;
  } while (!text.empty());
}

void WsFrameBatch::add_ping() { add_frame(0x89, {}); }

std::vector<boost::asio::const_buffer> WsFrameBatch::buffers() const {
  std::vector<boost::asio::const_buffer> out;
  out.reserve(pieces_.size());
  // Pieces hold offsets because the string may move as it grows; pointers are taken only here.
  for (const auto& p : pieces_)
    out.emplace_back(p.outside.empty() ? bytes_.data() + p.at : p.outside.data(),
                     p.outside.empty() ? p.size : p.outside.size());
  return out;
}

void WsFrameBatch::add_frame(std::uint8_t first, std::string_view payload) {
  const std::size_t at = bytes_.size();
  const std::uint64_t n = payload.size();
  bytes_.push_back(static_cast<char>(first));
  if (n <= 125) {
    bytes_.push_back(static_cast<char>(n));
  } else if (n <= 0xffff) {
    // 126 announces a two-byte length, high byte first: 300 is sent as 126, 0x01, 0x2c.
    bytes_.push_back(static_cast<char>(126));
    for (int shift = 8; shift >= 0; shift -= 8) bytes_.push_back(static_cast<char>((n >> shift) & 0xff));
  } else {
    bytes_.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) bytes_.push_back(static_cast<char>((n >> shift) & 0xff));
  }
  if (n < kCopyBelow) bytes_.append(payload);
  // A referred payload closes the current run of copied bytes, so the next header must start a new
  // piece to keep the order.
  if (pieces_.empty() || !pieces_.back().outside.empty()) pieces_.push_back({at, 0, {}});
  pieces_.back().size += bytes_.size() - at;
  if (n >= kCopyBelow) pieces_.push_back({0, 0, payload});
}

}  // namespace zq::server::http

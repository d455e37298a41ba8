// A batch of server WebSocket frames as beast would write them: unmasked,
// and a text over 4 KiB (beast's write buffer) cut into 4 KiB fragments, as
// beast's auto-fragmenting does. Headers and small payloads are copied
// together so that a batch of short frames is one buffer; larger payloads
// are referred to, and must outlive the write. Not thread-safe.
#pragma once

#include <boost/asio/buffer.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zq::server::http {

class WsFrameBatch {
 public:
  void add_text(std::string_view text);
  void add_ping();

  // Valid until the batch changes.
  std::vector<boost::asio::const_buffer> buffers() const;

 private:
  static constexpr std::size_t kCopyBelow = 1024;
  // Either bytes_[at, at + size) or a payload outside the batch.
  struct Piece {
    std::size_t at = 0;
    std::size_t size = 0;
    std::string_view outside;
  };

  void add_frame(std::uint8_t first, std::string_view payload);

  std::string bytes_;
  std::vector<Piece> pieces_;
};

}  // namespace zq::server::http

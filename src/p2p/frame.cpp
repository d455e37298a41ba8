/*
 * Turns frames into wire bytes and back, reporting failures as Codec errors. A reader passes the
 * first four bytes to frame_length, reads that many more, then hands those to decode; encode does
 * the sending side in one call.
 */
#include "p2p/frame.h"

#include <fmt/format.h>

namespace zq::p2p {

std::expected<std::vector<std::uint8_t>, P2pError> encode(const Frame& frame) {
  std::string body;
  body.reserve(128);
  try {
    utils::json::append_json(body, frame);
  } catch (const std::exception& e) {
    return std::unexpected(P2pError::Codec{e.what()});
  }
  const auto n = static_cast<std::uint32_t>(body.size());
  std::vector<std::uint8_t> out;
  out.reserve(kFramePrefixSize + body.size());
  // Most significant byte first: a 300-byte body gives 00 00 01 2C.
  out.push_back(static_cast<std::uint8_t>(n >> 24));
  out.push_back(static_cast<std::uint8_t>(n >> 16));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::expected<Frame, P2pError> decode(std::string_view body) {
  auto frame = utils::json::from_json<Frame>(body);
  if (!frame) return std::unexpected(P2pError::Codec{frame.error().to_string()});
  return std::move(*frame);
}

std::expected<std::uint32_t, P2pError> frame_length(const std::uint8_t (&prefix)[kFramePrefixSize]) {
  // Each byte is widened before its shift; as a promoted int, a first byte of 0x80 or more would
  // reach the sign bit.
  const std::uint32_t n = (std::uint32_t{prefix[0]} << 24) | (std::uint32_t{prefix[1]} << 16) |
                          (std::uint32_t{prefix[2]} << 8) | std::uint32_t{prefix[3]};
  if (n > kMaxFrameSize) return std::unexpected(P2pError::Codec{fmt::format("frame too large: {} bytes (max {})", n, kMaxFrameSize)});
  return n;
}

}  // namespace zq::p2p

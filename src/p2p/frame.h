// The frames peers exchange: a request, its response or an event, one JSON
// object tagged by "type" behind a 4-byte big-endian length on the wire.
// encode and decode are pure; thread-safe.
#pragma once

#include "p2p/p2p_error.h"
#include "utils/json/value.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zq::p2p {

// Largest JSON body a receiver accepts; the sender does not check it.
inline constexpr std::uint32_t kMaxFrameSize = 524'288;
inline constexpr std::size_t kFramePrefixSize = 4;

struct RequestFrame {
  std::uint64_t id = 0;
  std::string method;
  std::optional<utils::json::Value> params;

  static constexpr bool json_skip_absent = true;
  static constexpr std::array<std::string_view, 1> json_optional_keys{"params"};
  bool operator==(const RequestFrame&) const = default;
};
BOOST_DESCRIBE_STRUCT(RequestFrame, (), (id, method, params))

struct ResponseFrame {
  std::uint64_t id = 0;
  bool ok = false;
  std::optional<utils::json::Value> payload;
  std::optional<std::string> error;

  static constexpr bool json_skip_absent = true;
  static constexpr std::array<std::string_view, 2> json_optional_keys{"payload", "error"};
  bool operator==(const ResponseFrame&) const = default;
};
BOOST_DESCRIBE_STRUCT(ResponseFrame, (), (id, ok, payload, error))

struct EventFrame {
  std::string event;
  std::optional<utils::json::Value> payload;
  std::optional<std::uint64_t> seq;

  static constexpr bool json_skip_absent = true;
  static constexpr std::array<std::string_view, 2> json_optional_keys{"payload", "seq"};
  bool operator==(const EventFrame&) const = default;
};
BOOST_DESCRIBE_STRUCT(EventFrame, (), (event, payload, seq))

namespace frame_tag {
enum class Tag { req, res, event };
BOOST_DESCRIBE_ENUM(Tag, req, res, event)
}  // namespace frame_tag

struct Frame : std::variant<RequestFrame, ResponseFrame, EventFrame> {
  using variant::variant;
  using json_tag_type = frame_tag::Tag;
  static constexpr std::string_view json_tag_key = "type";
};

// The wire form: the JSON body's length as 4 big-endian bytes, then the body,
// in one buffer of exactly that size.
std::expected<std::vector<std::uint8_t>, P2pError> encode(const Frame& frame);
// One frame from its JSON body (the prefix already taken off).
std::expected<Frame, P2pError> decode(std::string_view body);

// The body length a prefix announces; a Codec error past kMaxFrameSize.
std::expected<std::uint32_t, P2pError> frame_length(const std::uint8_t (&prefix)[kFramePrefixSize]);

}  // namespace zq::p2p

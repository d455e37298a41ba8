/*
 * Pins the exact JSON text and length prefix that encode produces, and which bodies decode takes
 * or refuses. Frames are compared through their encoded text, so key order and left-out optionals
 * count as much as values. The size limit is tested apart, on bare prefixes, because only the
 * receiving side applies it.
 */
#include "p2p/frame.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace zq::p2p {
namespace {

std::string frame_body(const Frame& f) {
  auto wire = encode(f);
  EXPECT_TRUE(wire.has_value());
  return std::string(wire->begin() + kFramePrefixSize, wire->end());
}

// ordered_json keeps keys in the order written, which a comparison of encoded text depends on.
utils::json::Value json_value(const char* text) { return utils::json::Value(nlohmann::ordered_json::parse(text)); }

TEST(FrameCodec, WritesTypeFirstAndLeavesAbsentOptionalsOut) {
  struct Case {
    Frame frame;
    const char* json;
  };
  // The last row holds the largest 64-bit id, which a detour through a double or a signed integer
  // would change.
  const Case cases[] = {
      {RequestFrame{7, "health", std::nullopt}, R"({"type":"req","id":7,"method":"health"})"},
      {RequestFrame{1, "tasks.list", json_value(R"({"project_id":"x"})")},
       R"({"type":"req","id":1,"method":"tasks.list","params":{"project_id":"x"}})"},
      {ResponseFrame{7, true, json_value(R"({"status":"ok"})"), std::nullopt},
       R"({"type":"res","id":7,"ok":true,"payload":{"status":"ok"}})"},
      {ResponseFrame{8, false, std::nullopt, "missing project_id"},
       R"({"type":"res","id":8,"ok":false,"error":"missing project_id"})"},
      {ResponseFrame{9, true, std::nullopt, std::nullopt}, R"({"type":"res","id":9,"ok":true})"},
      {EventFrame{"channel.message", json_value("{}"), 3}, R"({"type":"event","event":"channel.message","payload":{},"seq":3})"},
      {RequestFrame{18446744073709551615ull, "m", std::nullopt}, R"({"type":"req","id":18446744073709551615,"method":"m"})"},
  };
  // Each row is checked in both directions; encoding the decoded frame again shows that decoding
  // lost nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(frame_body(c.frame), c.json);
    auto back = decode(c.json);
    ASSERT_TRUE(back.has_value()) << c.json << ": " << back.error().to_string();
    EXPECT_EQ(frame_body(*back), c.json);
  }
}

// The body has 39 bytes, so the wire form has 43, and only the last prefix byte is not zero.
TEST(FrameCodec, PrefixIsTheBigEndianBodyLength) {
  auto wire = encode(RequestFrame{7, "health", std::nullopt});
  ASSERT_TRUE(wire.has_value());
  const std::string body = R"({"type":"req","id":7,"method":"health"})";
  ASSERT_EQ(wire->size(), body.size() + 4);
  EXPECT_EQ((*wire)[0], 0);
  EXPECT_EQ((*wire)[1], 0);
  EXPECT_EQ((*wire)[2], 0);
  EXPECT_EQ((*wire)[3], body.size());
}

TEST(FrameCodec, DecodeAcceptsAndRefusesByTheRules) {
  struct Case {
    const char* body;
    bool ok;
  };
  // The accepted rows allow the tag in any position, unknown keys, null for an optional and spaces
  // around the object. The refused ones cover an unknown or absent tag, missing required keys,
  // wrong types, repeated keys, trailing text, and ids that are negative, fractional or one past
  // the 64-bit maximum.
  const Case cases[] = {
      {R"({"id":1,"method":"health","type":"req"})", true},  // tag last
      {R"({"type":"req","id":1,"method":"m","params":null})", true},
      {R"({"type":"event","event":"x","extra":1})", true},
      {R"({"type":"res","id":2,"ok":false,"payload":null,"error":null})", true},
      {R"({"type":"event","event":"x","seq":null})", true},
      {R"( {"type":"event","event":"x"} )", true},
      {"", false},
      {R"({"type":"ping"})", false},
      {R"({"id":1,"method":"m"})", false},
      {R"({"type":"req","id":-1,"method":"m"})", false},
      {R"({"type":"req","id":1.5,"method":"m"})", false},
      {R"({"type":"req","id":"1","method":"m"})", false},
      {R"({"type":"req","id":18446744073709551616,"method":"m"})", false},
      {R"({"type":"req","method":"m"})", false},
      {R"({"type":"res","id":1})", false},
      {R"({"type":"res","id":1,"ok":"yes"})", false},
      {R"({"type":"event"})", false},
      {R"({"type":"event","event":"x","seq":-3})", false},
      {R"({"type":"req","id":1,"id":2,"method":"m"})", false},
      {R"({"type":"req","type":"req","id":1,"method":"m"})", false},
      {R"({"type":"req","id":1,"method":"m"} x)", false},
      {R"({"type":"req","id":1,"method":7})", false},
  };
  for (const auto& c : cases) {
    auto f = decode(c.body);
    EXPECT_EQ(f.has_value(), c.ok) << c.body;
    if (!f) {
      EXPECT_TRUE(f.error().to_string().starts_with("codec error: ")) << f.error().to_string();
    }
  }
  // A null optional decodes to the same frame as an absent one, so the difference is not kept.
  auto with_null = decode(R"({"type":"req","id":1,"method":"m","params":null})");
  EXPECT_EQ(std::get<RequestFrame>(*with_null), (RequestFrame{1, "m", std::nullopt}));
}

TEST(FrameCodec, LengthLimitAppliesToThePrefixOnly) {
  // 0x00080000 is 8 * 65536 = 524288, exactly the limit and still accepted; one more is refused.
  const std::uint8_t at_limit[4] = {0x00, 0x08, 0x00, 0x00};
  const std::uint8_t over[4] = {0x00, 0x08, 0x00, 0x01};
  EXPECT_EQ(frame_length(at_limit).value(), kMaxFrameSize);
  EXPECT_EQ(frame_length(over).error().to_string(), "codec error: frame too large: 524289 bytes (max 524288)");

  // The encoder writes what it is given; only a receiver refuses it.
  auto big = encode(EventFrame{std::string(kMaxFrameSize, 'x'), std::nullopt, std::nullopt});
  ASSERT_TRUE(big.has_value());
  // The event name alone fills the limit and the JSON around it adds 27 bytes, so the wire form
  // has 524319.
  EXPECT_GT(big->size(), kMaxFrameSize + kFramePrefixSize);
}

}  // namespace
}  // namespace zq::p2p

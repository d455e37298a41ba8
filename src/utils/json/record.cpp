/*
 * Builds the key paths and error texts that the record readers share, and reads and writes UUIDs,
 * timestamps and free-form values. A reader reports a bad value through ReadContext::fail, which
 * throws with the path as it stands at that moment, so the code after a failed check runs only for
 * good input.
 */
#include "utils/json/record.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace zq::utils::json {

// Keys carry index -1 and array positions 0 or more. The segments items, 2, 0, id give
// "items[2][0].id"; a leading key gets no dot.
std::string ReadContext::path() const {
  std::string out;
  for (const auto& [key, index] : segments_) {
    if (index >= 0) {
      out += fmt::format("[{}]", index);
    } else {
      if (!out.empty()) out.push_back('.');
      out += key;
    }
  }
  return out;
}

void ReadContext::invalid_type(const Node& found, std::string_view expected) const {
  fail(fmt::format("invalid type: {}, expected {}", found.describe(), expected));
}

std::string_view integer_type_name(bool is_signed, std::size_t size) {
  switch (size) {
    case 1: return is_signed ? "i8" : "u8";
    case 2: return is_signed ? "i16" : "u16";
    case 4: return is_signed ? "i32" : "u32";
    default: return is_signed ? "i64" : "u64";
  }
}

std::string invalid_enum_message_for(std::string_view enum_name, std::string_view text) {
  return fmt::format("invalid value \"{}\" for enum {}", text, enum_name);
}

namespace detail {

// Holds pointers into object.members, so the object must outlive the list and stay unchanged.
// Order and repeats are kept, which lets read_members notice a duplicate field.
MemberList members_of(const Node& object) {
  MemberList out;
  out.reserve(object.members.size());
  for (const auto& member : object.members) out.push_back(&member);
  return out;
}

// With what "variant", found "x" and three choices this gives: unknown variant `x`, expected one
// of `a`, `b`, `c`.
std::string one_of_message(std::string_view what, std::string_view found,
                           const std::vector<std::string_view>& expected) {
  std::string out = fmt::format("unknown {} `{}`, ", what, found);
  if (expected.empty()) return out + fmt::format("there are no {}s", what);
  if (expected.size() == 1) return out + fmt::format("expected `{}`", expected[0]);
  if (expected.size() == 2) return out + fmt::format("expected `{}` or `{}`", expected[0], expected[1]);
  out += "expected one of ";
  for (std::size_t i = 0; i < expected.size(); ++i) out += fmt::format("{}`{}`", i ? ", " : "", expected[i]);
  return out;
}

}  // namespace detail

void Codec<Uuid>::write(Writer& w, const Uuid& v) { w.string(v.to_string()); }

Uuid Codec<Uuid>::read(const Node& n, ReadContext& ctx) {
  if (n.kind != Node::Kind::string) ctx.invalid_type(n, "a UUID string");
  auto u = Uuid::parse(n.string);
  // fail throws, so an empty result is not dereferenced below.
  if (!u) ctx.fail(fmt::format("invalid value: string \"{}\", expected a UUID", n.string));
  return *u;
}

void Codec<Timestamp>::write(Writer& w, const Timestamp& v) { w.string(format_rfc3339(v)); }

Timestamp Codec<Timestamp>::read(const Node& n, ReadContext& ctx) {
  if (n.kind != Node::Kind::string) ctx.invalid_type(n, "an RFC 3339 timestamp string");
  // The flag comes from any enclosing record that demands zones, not just the nearest one; both
  // parsers report failure with the same message.
  auto t = ctx.times_need_zone() ? parse_rfc3339(n.string) : parse_timestamp(n.string);
  if (!t) ctx.fail(fmt::format("invalid value: string \"{}\", expected an RFC 3339 timestamp", n.string));
  return *t;
}

void Codec<Node>::write(Writer& w, const Node& v) {
  switch (v.kind) {
    case Node::Kind::null: w.null(); return;
    case Node::Kind::boolean: w.boolean(v.boolean); return;
    case Node::Kind::integer: w.integer(v.integer); return;
    case Node::Kind::unsigned_integer: w.unsigned_integer(v.unsigned_integer); return;
    case Node::Kind::floating: w.number(v.floating); return;
    case Node::Kind::string: w.string(v.string); return;
    case Node::Kind::array:
      w.begin_array();
      // Calls this same function again, one call per nesting level, so stack use grows with the
      // depth of the tree.
      for (const auto& item : v.items) write(w, item);
      w.end_array();
      return;
    case Node::Kind::object:
      w.begin_object();
      for (const auto& [key, item] : v.members) {
        w.key(key);
        write(w, item);
      }
      w.end_object();
      return;
  }
}

void Codec<nlohmann::ordered_json>::write(Writer& w, const nlohmann::ordered_json& v) {
  w.json(v);
}

// Takes a node of any kind, so the context goes unused; a repeated member keeps its last value,
// unlike in Codec<Node>.
nlohmann::ordered_json Codec<nlohmann::ordered_json>::read(const Node& n, ReadContext&) { return to_ordered(n); }

}  // namespace zq::utils::json

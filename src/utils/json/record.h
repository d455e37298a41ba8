// The JSON forms of records. A record is a plain struct declared once with
// BOOST_DESCRIBE_STRUCT; its writer and strict reader are derived from that:
//   - keys in field order, base records flattened first, every key written,
//     absent optional values as null, compact;
//   - a member named `type_` is the key "type" (one trailing underscore is dropped);
//   - readers ignore unknown keys and fail on a missing required key, a repeated
//     key, a wrong type or an unknown enumeration text, naming the key path.
// A record may tune its form with static members:
//   json_optional_keys     keys that may be missing (they keep their member initialiser);
//   json_as_array          written and read as a positional array;
//   json_reads_array       written as an object, read from a positional array too,
//                          whose trailing json_optional_keys may be left off;
//   json_struct_name       type errors say "expected struct <name>" instead of "a map";
//   json_array_says_fewer  an array form longer than the record fails "invalid length
//                          <n>, expected fewer elements in array";
//   json_skip_absent       absent optional members are left out when writing;
//   json_skip_absent_keys  the same for the listed keys only;
//   json_flatten           members (records) whose keys are written in the member's
//                          place in the same object; on reading they get every key
//                          the record's own members did not take;
//   json_aliases           {second name, key} pairs: the second name reads as the key,
//                          and giving both is a duplicate.
// Enumerations are `enum class`es declared with BOOST_DESCRIBE_ENUM whose
// enumerators are spelled as their texts (again minus a trailing underscore),
// or that specialise `TextCodec` (EnumTextTable: any texts, second spellings).
// A record may also refuse timestamps without a zone (json_times_need_zone
// below). An enumeration for which `constexpr bool json_reads_unit_object(E)` (found by
// argument-dependent lookup) answers true also reads the one-member object
// {"TEXT": null}.
// The same texts name map keys (`std::map<E, T>`) and union tags.
// Unions are types derived from std::variant that name a tag enumeration
// `json_tag_type` whose enumerator i names alternative i: externally tagged
// ({"TAG": payload}), or with `json_tag_key` internally tagged by that key,
// written first and read wherever it stands, beside the alternative's keys,
// or with `json_tag_key` and `json_content_key` adjacently tagged
// ({"type": "TAG", "content": payload}, both keys required, in either order);
// `json_union_name` names an adjacently tagged union in its type errors.
// An internally tagged union with `json_reads_array` also reads
// [tag, fields in order...] and a tag given as the alternative's position;
// with `json_other_index` every other tag text or position past the last
// reads as that alternative (whose own keys are then read as usual).
// An alternative without fields skips whatever follows its tag. A tag
// enumeration spelled by CatchAllText (catch_all_text.h) makes the last
// alternative the form of every unknown tag text.
// Other shapes specialise `Codec<T>`. Everything here is pure; thread-safe.
#pragma once

#include "utils/json/node.h"
#include "utils/json/writer.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <concepts>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zq::utils::json {

// A reader's failure: where (a key path such as "repos[1].name", empty for the
// document itself) and what ("missing field `name`").
struct ReadError {
  std::string path;
  std::string message;
  std::string to_string() const { return path.empty() ? message : path + ": " + message; }
};

// Where a reader is in the document; failures throw internally and come out
// of `from_json` as a ReadError.
class ReadContext {
 public:
  struct Failure {
    ReadError error;
  };
  [[noreturn]] void fail(std::string message) const { throw Failure{ReadError{path(), std::move(message)}}; }
  [[noreturn]] void invalid_type(const Node& found, std::string_view expected) const;
  std::string path() const;

  void push_key(std::string_view key) { segments_.emplace_back(std::string(key), -1); }
  void push_index(std::size_t i) { segments_.emplace_back(std::string(), static_cast<long>(i)); }
  void pop() { segments_.pop_back(); }

  // Whether a timestamp must carry its zone ("Z" or an offset): set while a
  // record that asks for it, and everything inside it, is read.
  bool times_need_zone() const { return times_need_zone_; }
  class ZonedTimes {
   public:
    ZonedTimes(ReadContext& ctx, bool on) : ctx_(ctx), before_(ctx.times_need_zone_) {
      ctx.times_need_zone_ = before_ || on;
    }
    ~ZonedTimes() { ctx_.times_need_zone_ = before_; }
    ZonedTimes(const ZonedTimes&) = delete;
    ZonedTimes& operator=(const ZonedTimes&) = delete;

   private:
    ReadContext& ctx_;
    bool before_;
  };

 private:
  std::vector<std::pair<std::string, long>> segments_;
  bool times_need_zone_ = false;
};

// Primary template: described records and enums; specialised below and by
// callers for every other shape.
template <class T, class Enable = void>
struct Codec;

// A value that distinguishes a missing key, an explicit null and a value, for
// update bodies where "leave as is" and "clear" differ.
template <class T>
class TriState {
 public:
  TriState() = default;
  static TriState null() {
    TriState t;
    t.state_ = State::null;
    return t;
  }
  TriState(T v) : state_(State::value), value_(std::move(v)) {}

  bool is_absent() const { return state_ == State::absent; }
  bool is_null() const { return state_ == State::null; }
  bool has_value() const { return state_ == State::value; }
  const T& value() const { return *value_; }
  // nullopt for absent and null alike.
  const std::optional<T>& as_optional() const { return value_; }

  bool operator==(const TriState&) const = default;

 private:
  enum class State { absent, null, value } state_ = State::absent;
  std::optional<T> value_;
};

// A key that may be left out but, when given, is read as T itself: null is
// refused unless T takes it (a free-form JSON value), for update bodies whose
// fields cannot be cleared.
template <class T>
struct Omittable : std::optional<T> {
  using std::optional<T>::optional;
  using std::optional<T>::operator=;
  Omittable(std::optional<T> v) : std::optional<T>(std::move(v)) {}
};

namespace detail {

constexpr std::string_view strip_underscore(std::string_view name) {
  return !name.empty() && name.back() == '_' ? name.substr(0, name.size() - 1) : name;
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_optional<TriState<T>> : std::true_type {};
template <class T>
struct is_optional<Omittable<T>> : std::true_type {};

// Fields that may be missing from the input: optionals, and the keys a record
// lists in `static constexpr std::array json_optional_keys` (they keep their
// default-initialised value).
template <class R>
constexpr bool may_be_missing(std::string_view key) {
  if constexpr (requires { R::json_optional_keys; }) {
    for (auto k : R::json_optional_keys)
      if (k == key) return true;
  }
  return false;
}

template <class R>
constexpr bool as_array() {
  if constexpr (requires { R::json_as_array; }) return R::json_as_array;
  return false;
}

// Records for which `constexpr bool json_times_need_zone(const R*)` (found by
// argument-dependent lookup, so one declaration can serve a namespace)
// answers true refuse a timestamp without its zone, however deep inside.
template <class R>
constexpr bool times_need_zone() {
  if constexpr (requires { json_times_need_zone(static_cast<const R*>(nullptr)); })
    return json_times_need_zone(static_cast<const R*>(nullptr));
  return false;
}

template <class R>
constexpr bool reads_array() {
  if constexpr (requires { R::json_reads_array; }) return R::json_reads_array;
  return false;
}

// Whether the member with that key is left out when absent.
template <class R>
constexpr bool skip_absent(std::string_view key) {
  if constexpr (requires { R::json_skip_absent; })
    if (R::json_skip_absent) return true;
  if constexpr (requires { R::json_skip_absent_keys; }) {
    for (auto k : R::json_skip_absent_keys)
      if (k == key) return true;
  }
  return false;
}

template <class R>
constexpr bool is_flattened(std::string_view key) {
  if constexpr (requires { R::json_flatten; }) {
    for (auto k : R::json_flatten)
      if (k == key) return true;
  }
  return false;
}

template <class R>
constexpr bool has_flattened() {
  if constexpr (requires { R::json_flatten; }) return !R::json_flatten.empty();
  return false;
}

// Whether an input key names the member `key`, by its name or its second name.
template <class R>
constexpr bool names_key(std::string_view key, std::string_view input) {
  if (input == key) return true;
  if constexpr (requires { R::json_aliases; }) {
    for (const auto& [alias, target] : R::json_aliases)
      if (target == key && alias == input) return true;
  }
  return false;
}

// The key of a described member.
template <class D>
constexpr std::string_view key_of() {
  return strip_underscore(D::name);
}

// Whether every key a record's tuning lists is one of its members' keys, so
// that a misspelt key fails the build instead of being ignored.
template <class R>
constexpr bool tuning_names_members() {
  using Members = boost::describe::describe_members<R, boost::describe::mod_public | boost::describe::mod_inherited>;
  const auto is_member = [](std::string_view key) {
    bool found = false;
    boost::mp11::mp_for_each<Members>([&](auto D) { found = found || key_of<decltype(D)>() == key; });
    return found;
  };
  bool ok = true;
  if constexpr (requires { R::json_optional_keys; })
    for (auto k : R::json_optional_keys) ok = ok && is_member(k);
  if constexpr (requires { R::json_skip_absent_keys; })
    for (auto k : R::json_skip_absent_keys) ok = ok && is_member(k);
  if constexpr (requires { R::json_flatten; })
    for (auto k : R::json_flatten) ok = ok && is_member(k);
  if constexpr (requires { R::json_aliases; })
    for (const auto& [alias, key] : R::json_aliases) ok = ok && is_member(key) && !is_member(alias);
  return ok;
}

// The members of one object a record reads: all of them, or those its own
// keys left for a flattened member.
using MemberList = std::vector<const std::pair<std::string, Node>*>;

MemberList members_of(const Node& object);

template <class T>
bool is_absent(const T& v) {
  // A TriState's explicit null is written: it means "clear", not "leave".
  if constexpr (requires { v.is_absent(); }) return v.is_absent();
  else if constexpr (requires { v.has_value(); }) return !v.has_value();
  else return false;
}

// How type and length errors name the record.
template <class R>
std::string expected_record(std::string_view fallback) {
  if constexpr (requires { R::json_struct_name; }) return "struct " + std::string(R::json_struct_name);
  else return std::string(fallback);
}

std::string one_of_message(std::string_view what, std::string_view found,
                           const std::vector<std::string_view>& expected);

}  // namespace detail

// ---- enumerations -----------------------------------------------------------

template <class E>
  requires std::is_enum_v<E>
constexpr std::string_view enum_to_text(E e) {
  std::string_view out;
  boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto D) {
    if (D.value == e) out = detail::strip_underscore(D.name);
  });
  return out;
}

template <class E>
  requires std::is_enum_v<E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
  std::optional<E> out;
  boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto D) {
    if (!out && detail::strip_underscore(D.name) == text) out = D.value;
  });
  return out;
}

template <class E>
  requires std::is_enum_v<E>
std::vector<std::string_view> enum_texts() {
  std::vector<std::string_view> out;
  boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>(
      [&](auto D) { out.push_back(detail::strip_underscore(D.name)); });
  return out;
}

// The unqualified type name of an enumeration, for messages.
template <class E>
std::string_view enum_name();

std::string invalid_enum_message_for(std::string_view enum_name, std::string_view text);

// "invalid value \"x\" for enum TaskStatus": a stored text that is no value.
template <class E>
std::string invalid_enum_message(std::string_view text) {
  return invalid_enum_message_for(enum_name<E>(), text);
}

// ---- texts of enumerations and object keys -------------------------------------

// How a value is spelled as a JSON string, an object key or a union tag.
// Specialise it before the first use of the type in a record.
template <class T, class Enable = void>
struct TextCodec;

template <class T>
concept has_text_codec = requires(std::string_view s, ReadContext& ctx) { TextCodec<T>::from_text(s, ctx); };

template <>
struct TextCodec<std::string> {
  static std::string_view to_text(const std::string& v) { return v; }
  static std::string from_text(std::string_view text, ReadContext&) { return std::string(text); }
};

template <class E>
struct TextCodec<E, std::enable_if_t<boost::describe::has_describe_enumerators<E>::value>> {
  static std::string_view to_text(E e) { return enum_to_text(e); }
  static E from_text(std::string_view text, ReadContext& ctx) {
    if (auto e = enum_from_text<E>(text)) return *e;
    ctx.fail(detail::one_of_message("variant", text, enum_texts<E>()));
  }
};

// One spelling of an enumerator; a second spelling is read, never written.
template <class E>
struct EnumText {
  E value;
  std::string_view text;
  bool second = false;
};

// The TextCodec of an enumeration spelled by a table: texts that are no
// identifiers ("read-only") or second spellings. An unknown text fails listing
// every spelling in table order. `Table` is a namespace-scope constexpr
// std::array of EnumText<E>.
template <class E, const auto& Table>
struct EnumTextTable {
  static constexpr std::string_view to_text(E e) {
    for (const auto& t : Table)
      if (t.value == e && !t.second) return t.text;
    return {};
  }
  static E from_text(std::string_view text, ReadContext& ctx) {
    for (const auto& t : Table)
      if (t.text == text) return t.value;
    std::vector<std::string_view> all;
    for (const auto& t : Table) all.push_back(t.text);
    ctx.fail(detail::one_of_message("variant", text, all));
  }
};

// ---- entry points -------------------------------------------------------------

template <class T>
void write(Writer& w, const T& value) {
  Codec<T>::write(w, value);
}

template <class T>
void append_json(std::string& out, const T& value) {
  Writer w(out);
  write(w, value);
}

template <class T>
std::string to_json(const T& value) {
  std::string out;
  append_json(out, value);
  return out;
}

// The keys and values `to_json` writes, in the same order, as an in-memory value.
template <class T, class J = nlohmann::ordered_json>
J to_ordered_json(const T& value) {
  J out;
  Writer w(out);
  write(w, value);
  return out;
}

template <class T>
T read(const Node& node, ReadContext& ctx) {
  return Codec<T>::read(node, ctx);
}

template <class T>
std::expected<T, ReadError> from_node(const Node& node) {
  ReadContext ctx;
  try {
    return read<T>(node, ctx);
  } catch (ReadContext::Failure& f) {
    return std::unexpected(std::move(f.error));
  }
}

template <class T>
std::expected<T, ReadError> from_json(std::string_view text) {
  auto node = parse(text);
  if (!node) return std::unexpected(ReadError{"", std::move(node.error())});
  return from_node<T>(*node);
}

template <class T>
std::expected<T, ReadError> from_ordered_json(const nlohmann::ordered_json& value) {
  return from_node<T>(from_ordered(value));
}

// A value from its text alone (a query-string value, a path segment).
template <class T>
std::expected<T, ReadError> from_text(std::string_view text) {
  ReadContext ctx;
  try {
    return TextCodec<T>::from_text(text, ctx);
  } catch (ReadContext::Failure& f) {
    return std::unexpected(std::move(f.error));
  }
}

// ---- codecs of plain values ------------------------------------------------------

template <>
struct Codec<bool> {
  static void write(Writer& w, bool v) { w.boolean(v); }
  static bool read(const Node& n, ReadContext& ctx) {
    if (n.kind != Node::Kind::boolean) ctx.invalid_type(n, "a boolean");
    return n.boolean;
  }
};

std::string_view integer_type_name(bool is_signed, std::size_t size);

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static void write(Writer& w, I v) {
    if constexpr (std::is_signed_v<I>) w.integer(v);
    else w.unsigned_integer(v);
  }
  static I read(const Node& n, ReadContext& ctx) {
    const std::string_view expected = integer_type_name(std::is_signed_v<I>, sizeof(I));
    if (n.kind == Node::Kind::unsigned_integer) {
      if (n.unsigned_integer > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
        ctx.fail("invalid value: " + n.describe() + ", expected " + std::string(expected));
      return static_cast<I>(n.unsigned_integer);
    }
    if (n.kind == Node::Kind::integer) {
      if constexpr (std::is_unsigned_v<I>) {
        ctx.fail("invalid value: " + n.describe() + ", expected " + std::string(expected));
      } else {
        if (n.integer < static_cast<std::int64_t>(std::numeric_limits<I>::min()))
          ctx.fail("invalid value: " + n.describe() + ", expected " + std::string(expected));
        return static_cast<I>(n.integer);
      }
    }
    ctx.invalid_type(n, expected);
  }
};

template <>
struct Codec<double> {
  static void write(Writer& w, double v) { w.number(v); }
  static double read(const Node& n, ReadContext& ctx) {
    switch (n.kind) {
      case Node::Kind::floating: return n.floating;
      case Node::Kind::integer: return static_cast<double>(n.integer);
      case Node::Kind::unsigned_integer: return static_cast<double>(n.unsigned_integer);
      default: ctx.invalid_type(n, "f64");
    }
  }
};

// Read as a 64-bit number and narrowed; written widened, so 0.3f goes out
// as 0.30000001192092896.
template <>
struct Codec<float> {
  static void write(Writer& w, float v) { w.number(static_cast<double>(v)); }
  static float read(const Node& n, ReadContext& ctx) { return static_cast<float>(Codec<double>::read(n, ctx)); }
};

template <>
struct Codec<std::string> {
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static std::string read(const Node& n, ReadContext& ctx) {
    if (n.kind != Node::Kind::string) ctx.invalid_type(n, "a string");
    return n.string;
  }
};

template <>
struct Codec<std::monostate> {
  static void write(Writer& w, std::monostate) { w.null(); }
  static std::monostate read(const Node& n, ReadContext& ctx) {
    if (!n.is_null()) ctx.invalid_type(n, "unit");
    return {};
  }
};

template <>
struct Codec<Uuid> {
  static void write(Writer& w, const Uuid& v);
  static Uuid read(const Node& n, ReadContext& ctx);
};

template <>
struct Codec<Timestamp> {
  static void write(Writer& w, const Timestamp& v);
  static Timestamp read(const Node& n, ReadContext& ctx);
};

// A parsed value kept as read, repeated keys and member order included.
template <>
struct Codec<Node> {
  static void write(Writer& w, const Node& v);
  static Node read(const Node& n, ReadContext&) { return n; }
};

// Free-form JSON values.
template <>
struct Codec<nlohmann::ordered_json> {
  static void write(Writer& w, const nlohmann::ordered_json& v);
  static nlohmann::ordered_json read(const Node& n, ReadContext& ctx);
};

template <class T>
struct Codec<std::optional<T>> {
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) Codec<T>::write(w, *v);
    else w.null();
  }
  static std::optional<T> read(const Node& n, ReadContext& ctx) {
    if (n.is_null()) return std::nullopt;
    return Codec<T>::read(n, ctx);
  }
};

// Written like an optional; an absent TriState is written as null too.
template <class T>
struct Codec<TriState<T>> {
  static void write(Writer& w, const TriState<T>& v) {
    if (v.has_value()) Codec<T>::write(w, v.value());
    else w.null();
  }
  static TriState<T> read(const Node& n, ReadContext& ctx) {
    if (n.is_null()) return TriState<T>::null();
    return TriState<T>(Codec<T>::read(n, ctx));
  }
};

// Written like an optional; read as T, null included.
template <class T>
struct Codec<Omittable<T>> {
  static void write(Writer& w, const Omittable<T>& v) {
    if (v) Codec<T>::write(w, *v);
    else w.null();
  }
  static Omittable<T> read(const Node& n, ReadContext& ctx) { return Omittable<T>(Codec<T>::read(n, ctx)); }
};

template <class T>
struct Codec<std::vector<T>> {
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& item : v) Codec<T>::write(w, item);
    w.end_array();
  }
  static std::vector<T> read(const Node& n, ReadContext& ctx) {
    if (n.kind != Node::Kind::array) ctx.invalid_type(n, "a sequence");
    std::vector<T> out;
    out.reserve(n.items.size());
    for (std::size_t i = 0; i < n.items.size(); ++i) {
      ctx.push_index(i);
      out.push_back(Codec<T>::read(n.items[i], ctx));
      ctx.pop();
    }
    return out;
  }
};

// Keys spelled by TextCodec: texts, or enumerations. A repeated key keeps its
// last value.
template <class K, class T>
struct Codec<std::map<K, T>, std::enable_if_t<has_text_codec<K>>> {
  static void write(Writer& w, const std::map<K, T>& v) {
    w.begin_object();
    for (const auto& [k, item] : v) {
      w.key(TextCodec<K>::to_text(k));
      Codec<T>::write(w, item);
    }
    w.end_object();
  }
  static std::map<K, T> read(const Node& n, ReadContext& ctx) {
    if (n.kind != Node::Kind::object) ctx.invalid_type(n, "a map");
    std::map<K, T> out;
    for (const auto& [k, item] : n.members) {
      K key = TextCodec<K>::from_text(k, ctx);
      ctx.push_key(k);
      out.insert_or_assign(std::move(key), Codec<T>::read(item, ctx));
      ctx.pop();
    }
    return out;
  }
};

// ---- enumerations ----------------------------------------------------------------

namespace detail {

template <class E>
constexpr bool reads_unit_object() {
  if constexpr (requires { json_reads_unit_object(E{}); }) return json_reads_unit_object(E{});
  return false;
}

}  // namespace detail

template <class E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E> && has_text_codec<E>>> {
  static void write(Writer& w, E v) { w.string(TextCodec<E>::to_text(v)); }
  static E read(const Node& n, ReadContext& ctx) {
    if constexpr (detail::reads_unit_object<E>())
      if (n.kind == Node::Kind::object && n.members.size() == 1) return read_unit_object(n.members.front(), ctx);
    if (n.kind != Node::Kind::string) ctx.invalid_type(n, "a string");
    return TextCodec<E>::from_text(n.string, ctx);
  }

 private:
  // {"TEXT": null}: the enumerator written as a variant without payload.
  static E read_unit_object(const std::pair<std::string, Node>& member, ReadContext& ctx) {
    const E e = TextCodec<E>::from_text(member.first, ctx);
    ctx.push_key(member.first);
    if (!member.second.is_null()) ctx.invalid_type(member.second, "unit variant");
    ctx.pop();
    return e;
  }
};

// ---- described records --------------------------------------------------------------

template <class R>
struct Codec<R, std::enable_if_t<boost::describe::has_describe_members<R>::value &&
                                 !std::is_union_v<R>>> {
  using Members = boost::describe::describe_members<R, boost::describe::mod_public |
                                                           boost::describe::mod_inherited>;
  static_assert(!(detail::as_array<R>() && detail::has_flattened<R>()), "an array form has no flattened members");
  static_assert(detail::tuning_names_members<R>(), "a json_ tuning lists a key the record does not have");

  static void write(Writer& w, const R& r) {
    if constexpr (detail::as_array<R>()) {
      w.begin_array();
      boost::mp11::mp_for_each<Members>([&](auto D) { json::write(w, r.*D.pointer); });
      w.end_array();
    } else {
      w.begin_object();
      write_members(w, r);
      w.end_object();
    }
  }

  // The keys and values without the braces, for a record flattened into another.
  static void write_members(Writer& w, const R& r) {
    boost::mp11::mp_for_each<Members>([&](auto D) {
      constexpr std::string_view key = detail::key_of<decltype(D)>();
      if constexpr (detail::is_flattened<R>(key)) {
        Codec<std::remove_cvref_t<decltype(r.*D.pointer)>>::write_members(w, r.*D.pointer);
      } else {
        if constexpr (detail::skip_absent<R>(key))
          if (detail::is_absent(r.*D.pointer)) return;
        w.key(key);
        json::write(w, r.*D.pointer);
      }
    });
  }

  static R read(const Node& n, ReadContext& ctx) {
    const ReadContext::ZonedTimes zoned(ctx, detail::times_need_zone<R>());
    if constexpr (detail::as_array<R>()) return read_array(n, ctx);
    if constexpr (detail::reads_array<R>())
      if (n.kind == Node::Kind::array) return read_array(n, ctx);
    if (n.kind != Node::Kind::object) ctx.invalid_type(n, detail::expected_record<R>("a map"));
    return read_members(detail::members_of(n), ctx);
  }

  // Reads from the members of an object (the whole object, or the keys left
  // for a flattened record); keys it does not know are ignored.
  static R read_members(const detail::MemberList& members, ReadContext& ctx) {
    const ReadContext::ZonedTimes zoned(ctx, detail::times_need_zone<R>());
    R r{};
    constexpr std::size_t count = boost::mp11::mp_size<Members>::value;
    std::array<bool, count> seen{};
    detail::MemberList rest;
    for (const auto* member : members) {
      const auto& [input, value] = *member;
      bool taken = false;
      std::size_t index = 0;
      boost::mp11::mp_for_each<Members>([&](auto D) {
        std::size_t i = index++;
        constexpr std::string_view key = detail::key_of<decltype(D)>();
        if constexpr (!detail::is_flattened<R>(key)) {
          if (taken || !detail::names_key<R>(key, input)) return;
          taken = true;
          if (seen[i]) ctx.fail("duplicate field `" + std::string(key) + "`");
          seen[i] = true;
          ctx.push_key(input);
          r.*D.pointer = json::read<std::remove_cvref_t<decltype(r.*D.pointer)>>(value, ctx);
          ctx.pop();
        }
      });
      if (!taken && detail::has_flattened<R>()) rest.push_back(member);
    }
    std::size_t index = 0;
    boost::mp11::mp_for_each<Members>([&](auto D) {
      std::size_t i = index++;
      using F = std::remove_cvref_t<decltype(r.*D.pointer)>;
      constexpr std::string_view key = detail::key_of<decltype(D)>();
      if constexpr (detail::is_flattened<R>(key)) {
        r.*D.pointer = Codec<F>::read_members(rest, ctx);
      } else if (!seen[i] && !detail::is_optional<F>::value && !detail::may_be_missing<R>(key)) {
        ctx.fail("missing field `" + std::string(key) + "`");
      }
    });
    return r;
  }

  // Elements in field order; trailing elements whose keys may be missing can
  // be left off, more elements than fields fail. `first` is the index of
  // items[0] in the array (1 when a union's tag stands before them).
  static R read_items(std::span<const Node> items, std::size_t first, ReadContext& ctx) {
    constexpr std::size_t count = boost::mp11::mp_size<Members>::value;
    const auto bad_length = [&] {
      const std::string elements = std::to_string(count) + (count == 1 ? " element" : " elements");
      ctx.fail("invalid length " + std::to_string(items.size()) + ", expected " +
               (detail::reads_array<R>() ? detail::expected_record<R>("a sequence") + " with " + elements
                                         : elements + " in sequence"));
    };
    const ReadContext::ZonedTimes zoned(ctx, detail::times_need_zone<R>());
    if (items.size() > count) {
      if constexpr (requires { R::json_array_says_fewer; })
        ctx.fail("invalid length " + std::to_string(items.size()) + ", expected fewer elements in array");
      bad_length();
    }
    R r{};
    std::size_t index = 0;
    boost::mp11::mp_for_each<Members>([&](auto D) {
      std::size_t i = index++;
      if (i >= items.size()) {
        if (!detail::may_be_missing<R>(detail::key_of<decltype(D)>())) bad_length();
        return;
      }
      ctx.push_index(first + i);
      r.*D.pointer = json::read<std::remove_cvref_t<decltype(r.*D.pointer)>>(items[i], ctx);
      ctx.pop();
    });
    return r;
  }

 private:
  static R read_array(const Node& n, ReadContext& ctx) {
    if (n.kind != Node::Kind::array) ctx.invalid_type(n, "a sequence");
    return read_items(n.items, 0, ctx);
  }
};

// ---- tagged unions -----------------------------------------------------------------

namespace detail {

template <class... A>
std::variant<A...> variant_base(const std::variant<A...>&);

template <class U>
concept tagged_union = requires(const U& u) {
  typename U::json_tag_type;
  variant_base(u);
};

template <class Tag>
constexpr bool tag_count_fits(std::size_t alternatives) {
  if constexpr (boost::describe::has_describe_enumerators<Tag>::value)
    return boost::mp11::mp_size<boost::describe::describe_enumerators<Tag>>::value == alternatives;
  return true;
}

template <class U>
constexpr bool adjacently_tagged() {
  return requires { U::json_content_key; };
}

template <class U>
constexpr bool internally_tagged() {
  return requires { U::json_tag_key; } && !adjacently_tagged<U>();
}

}  // namespace detail

template <class U>
struct Codec<U, std::enable_if_t<detail::tagged_union<U>>> {
  using Variant = decltype(detail::variant_base(std::declval<const U&>()));
  using Tag = typename U::json_tag_type;
  static constexpr std::size_t count = std::variant_size_v<Variant>;
  static_assert(detail::tag_count_fits<Tag>(count), "one tag per alternative");

  static void write(Writer& w, const U& u) {
    const Variant& v = u;
    w.begin_object();
    if constexpr (detail::adjacently_tagged<U>()) {
      w.key(U::json_tag_key);
      w.string(tag_text(v.index()));
      w.key(U::json_content_key);
      std::visit([&](const auto& alt) { json::write(w, alt); }, v);
    } else if constexpr (detail::internally_tagged<U>()) {
      w.key(U::json_tag_key);
      w.string(tag_text(v.index()));
      std::visit([&](const auto& alt) { Codec<std::remove_cvref_t<decltype(alt)>>::write_members(w, alt); }, v);
    } else {
      w.key(tag_text(v.index()));
      std::visit([&](const auto& alt) { json::write(w, alt); }, v);
    }
    w.end_object();
  }

  static U read(const Node& n, ReadContext& ctx) {
    if constexpr (detail::adjacently_tagged<U>()) return read_adjacent(n, ctx);
    else if constexpr (detail::internally_tagged<U>()) return read_internal(n, ctx);
    else return read_external(n, ctx);
  }

 private:
  static std::string_view tag_text(std::size_t index) { return TextCodec<Tag>::to_text(static_cast<Tag>(index)); }

  static std::size_t tag_index(std::string_view text, ReadContext& ctx) {
    return static_cast<std::size_t>(TextCodec<Tag>::from_text(text, ctx));
  }

  // {"TAG": payload}; a bare "TAG" names a variant without its payload.
  static U read_external(const Node& n, ReadContext& ctx) {
    if (n.kind == Node::Kind::string) {
      const std::size_t index = tag_index(n.string, ctx);
      boost::mp11::mp_with_index<count>(index, [&](auto I) {
        using Alt = std::variant_alternative_t<I, Variant>;
        ctx.fail("invalid type: unit variant, expected " + detail::expected_record<Alt>("a map"));
      });
    }
    if (n.kind != Node::Kind::object) ctx.invalid_type(n, "a map with a single key");
    if (n.members.size() != 1) ctx.fail("invalid value: map, expected map with a single key");
    const auto& [name, payload] = n.members.front();
    const std::size_t index = tag_index(name, ctx);
    ctx.push_key(name);
    U out = read_alternative(index, [&](auto alt) { return json::read<typename decltype(alt)::type>(payload, ctx); });
    ctx.pop();
    return out;
  }

  // The tag key may stand anywhere among the alternative's keys.
  static U read_internal(const Node& n, ReadContext& ctx) {
    if constexpr (detail::reads_array<U>())
      if (n.kind == Node::Kind::array) return read_internal_array(n, ctx);
    if (n.kind != Node::Kind::object) ctx.invalid_type(n, "internally tagged enum");
    const Node* tag = nullptr;
    detail::MemberList rest;
    for (const auto& member : n.members) {
      if (member.first != U::json_tag_key) {
        rest.push_back(&member);
        continue;
      }
      if (tag) ctx.fail("duplicate field `" + std::string(U::json_tag_key) + "`");
      tag = &member.second;
    }
    if (!tag) ctx.fail("missing field `" + std::string(U::json_tag_key) + "`");
    ctx.push_key(U::json_tag_key);
    const std::size_t index = internal_tag_index(*tag, ctx);
    ctx.pop();
    return read_alternative(index,
                            [&](auto alt) { return Codec<typename decltype(alt)::type>::read_members(rest, ctx); });
  }

  // [tag, the alternative's fields in order...].
  static U read_internal_array(const Node& n, ReadContext& ctx) {
    if (n.items.empty()) ctx.fail("invalid length 0, expected a tag and its fields");
    ctx.push_index(0);
    const std::size_t index = internal_tag_index(n.items.front(), ctx);
    ctx.pop();
    const auto fields = std::span<const Node>(n.items).subspan(1);
    return read_alternative(index, [&](auto alt) {
      using Alt = typename decltype(alt)::type;
      if constexpr (boost::mp11::mp_empty<typename Codec<Alt>::Members>::value) return Alt{};
      else return Codec<Alt>::read_items(fields, 1, ctx);
    });
  }

  // A text, or with json_reads_array also the alternative's position; with
  // json_other_index, other texts and positions past the last choose that one.
  static std::size_t internal_tag_index(const Node& tag, ReadContext& ctx) {
    if constexpr (detail::reads_array<U>()) {
      if (tag.kind == Node::Kind::unsigned_integer) {
        if (tag.unsigned_integer < count) return static_cast<std::size_t>(tag.unsigned_integer);
        if constexpr (requires { U::json_other_index; }) return U::json_other_index;
        ctx.fail("invalid value: " + tag.describe() + ", expected variant index 0 <= i < " + std::to_string(count));
      }
    }
    if (tag.kind != Node::Kind::string) ctx.invalid_type(tag, "variant identifier");
    if constexpr (requires { U::json_other_index; }) {
      static_assert(U::json_other_index < count);
      const auto known = enum_from_text<Tag>(tag.string);
      return known ? static_cast<std::size_t>(*known) : U::json_other_index;
    }
    return tag_index(tag.string, ctx);
  }

  static U read_adjacent(const Node& n, ReadContext& ctx) {
    if (n.kind != Node::Kind::object) {
      if constexpr (requires { U::json_union_name; })
        ctx.invalid_type(n, "adjacently tagged enum " + std::string(U::json_union_name));
      else
        ctx.invalid_type(n, "adjacently tagged enum");
    }
    const Node* tag = nullptr;
    const Node* content = nullptr;
    for (const auto& [key, value] : n.members) {
      const Node** slot = key == U::json_tag_key ? &tag : key == U::json_content_key ? &content : nullptr;
      if (!slot) continue;
      if (*slot) ctx.fail("duplicate field `" + key + "`");
      *slot = &value;
    }
    if (!tag) ctx.fail("missing field `" + std::string(U::json_tag_key) + "`");
    if (!content) ctx.fail("missing field `" + std::string(U::json_content_key) + "`");
    ctx.push_key(U::json_tag_key);
    if (tag->kind != Node::Kind::string) ctx.invalid_type(*tag, "variant identifier");
    const std::size_t index = tag_index(tag->string, ctx);
    ctx.pop();
    ctx.push_key(U::json_content_key);
    U out = read_alternative(index, [&](auto alt) { return json::read<typename decltype(alt)::type>(*content, ctx); });
    ctx.pop();
    return out;
  }

  // `read` is given the std::type_identity of the alternative at `index`.
  template <class F>
  static U read_alternative(std::size_t index, F&& read) {
    return boost::mp11::mp_with_index<count>(index, [&](auto I) {
      return U(std::in_place_index<I>, read(std::type_identity<std::variant_alternative_t<I, Variant>>{}));
    });
  }
};

template <class E>
std::string_view enum_name() {
  // "std::string_view ...::enum_name() [with E = zq::db::TaskStatus; ...]"
  std::string_view f = __PRETTY_FUNCTION__;
  auto start = f.find("E = ") + 4;
  auto end = f.find_first_of(";]", start);
  auto full = f.substr(start, end - start);
  if (auto colon = full.rfind("::"); colon != std::string_view::npos) full.remove_prefix(colon + 2);
  return full;
}

}  // namespace zq::utils::json

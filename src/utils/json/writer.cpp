#include "utils/json/writer.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <utility>

#include "utils/json/node.h"
#include "utils/json/plain_bytes.h"
#include "utils/text/text.h"

namespace zq::utils::json {

namespace {

// Whether `v` held a byte from 0x80 up, which the caller must still check.
bool append_escaped_utf8(std::string& out, std::string_view v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::uint64_t high = 0;
  std::size_t run = 0;  // start of the pending run of bytes that need no escape
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Eight at a time through long plain runs: a streamed text is written whole on each of its replaces.
    for (std::uint64_t w; v.size() - i >= 8 && !has_special_byte(w = eight_bytes(v.data() + i)); i += 8) high |= w;
    if (i == v.size()) break;
    auto c = static_cast<unsigned char>(v[i]);
    high |= c;
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(v.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
    }
  }
  out.append(v.data() + run, v.size() - run);
  out.push_back('"');
  return (high & kEachHighBit) != 0;
}

void assign_valid_utf8(std::string& out, std::string_view v) {
  if (is_valid_utf8(v)) out.assign(v);
  else out = utf8_lossy(v);
}

std::string valid_utf8(std::string_view v) {
  std::string out;
  assign_valid_utf8(out, v);
  return out;
}

// Replaces invalid UTF-8 in the strings and keys of a value, as the text form does.
void make_valid_utf8(nlohmann::ordered_json& v) {
  if (v.is_string()) {
    auto& s = v.get_ref<std::string&>();
    if (!is_valid_utf8(s)) s = utf8_lossy(s);
  } else if (v.is_array()) {
    for (auto& item : v) make_valid_utf8(item);
  } else if (v.is_object()) {
    bool keys_valid = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      keys_valid = keys_valid && is_valid_utf8(it.key());
      make_valid_utf8(it.value());
    }
    if (keys_valid) return;
    auto fixed = nlohmann::ordered_json::object();
    for (auto it = v.begin(); it != v.end(); ++it) fixed[valid_utf8(it.key())] = std::move(it.value());
    v = std::move(fixed);
  }
}

// What dump() writes of `v`, with U+FFFD for bytes that are no UTF-8, but
// with texts escaped a run at a time rather than a byte at a time: entry
// metadata often holds a streamed message's whole text.
void append_dumped(std::string& out, const nlohmann::ordered_json& v) {
  using T = nlohmann::ordered_json::value_t;
  switch (v.type()) {
    case T::null: out += "null"; return;
    case T::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case T::number_integer: fmt::format_to(std::back_inserter(out), "{}", v.get<std::int64_t>()); return;
    case T::number_unsigned: fmt::format_to(std::back_inserter(out), "{}", v.get<std::uint64_t>()); return;
    case T::string: append_escaped(out, v.get_ref<const std::string&>()); return;
    case T::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        if (!std::exchange(first, false)) out.push_back(',');
        append_dumped(out, item);
      }
      out.push_back(']');
      return;
    }
    case T::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!std::exchange(first, false)) out.push_back(',');
        append_escaped(out, it.key());
        out.push_back(':');
        append_dumped(out, it.value());
      }
      out.push_back('}');
      return;
    }
    default:  // floating point numbers (the library's own shortest form), binary, discarded
      out += v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
}

}  // namespace

void append_escaped(std::string& out, std::string_view v) {
  // Bytes that are no UTF-8 (file names, query values) would make the whole
  // reply unreadable as JSON. Plain ASCII, the common case, takes one pass;
  // other text is checked after, and written again when it was no UTF-8.
  const auto at = out.size();
  if (!append_escaped_utf8(out, v) || is_valid_utf8(v)) return;
  out.resize(at);
  append_escaped_utf8(out, utf8_lossy(v));
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_->push_back(',');
    first_.back() = false;
  }
}

// Children are appended in place, so only the innermost open container grows.
void Writer::put(nlohmann::ordered_json&& v) {
  if (open_.empty()) {
    *value_ = std::move(v);
    return;
  }
  auto& parent = *open_.back();
  if (parent.is_array()) parent.push_back(std::move(v));
  else parent[key_] = std::move(v);
}

void Writer::open(nlohmann::ordered_json&& container) {
  nlohmann::ordered_json* placed = value_;
  if (!open_.empty()) {
    auto& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(container));
      placed = &parent.back();
    } else {
      placed = &(parent[key_] = std::move(container));
    }
  } else {
    *value_ = std::move(container);
  }
  open_.push_back(placed);
}

void Writer::begin_object() {
  if (value_) return open(nlohmann::ordered_json::object());
  before_value();
  out_->push_back('{');
  first_.push_back(true);
}

void Writer::end_object() {
  if (value_) return open_.pop_back();
  first_.pop_back();
  out_->push_back('}');
}

void Writer::begin_array() {
  if (value_) return open(nlohmann::ordered_json::array());
  before_value();
  out_->push_back('[');
  first_.push_back(true);
}

void Writer::end_array() {
  if (value_) return open_.pop_back();
  first_.pop_back();
  out_->push_back(']');
}

void Writer::key(std::string_view name) {
  if (value_) {
    assign_valid_utf8(key_, name);  // in place: a key per member
    return;
  }
  if (!first_.back()) out_->push_back(',');
  first_.back() = false;
  append_escaped(*out_, name);
  out_->push_back(':');
  after_key_ = true;
}

void Writer::null() {
  if (value_) return put(nullptr);
  before_value();
  *out_ += "null";
}

void Writer::boolean(bool v) {
  if (value_) return put(v);
  before_value();
  *out_ += v ? "true" : "false";
}

void Writer::integer(std::int64_t v) {
  if (value_) return put(v);
  before_value();
  fmt::format_to(std::back_inserter(*out_), "{}", v);
}

void Writer::unsigned_integer(std::uint64_t v) {
  if (value_) return put(v);
  before_value();
  fmt::format_to(std::back_inserter(*out_), "{}", v);
}

void Writer::number(double v) {
  if (!std::isfinite(v)) return null();
  if (value_) return put(v);
  before_value();
  auto start = out_->size();
  fmt::format_to(std::back_inserter(*out_), "{}", v);
  // Keep a float a float when read back: 1.0 is written "1.0", not "1".
  if (out_->find_first_of(".eEn", start) == std::string::npos) *out_ += ".0";
}

void Writer::string(std::string_view v) {
  if (value_) return put(valid_utf8(v));
  before_value();
  append_escaped(*out_, v);
}

void Writer::raw(std::string_view json) {
  if (value_) {
    auto parsed = parse_ordered(json);
    return put(parsed ? std::move(*parsed) : nlohmann::ordered_json());
  }
  before_value();
  *out_ += json;
}

void Writer::json(const nlohmann::ordered_json& v) {
  if (value_) {
    auto copy = v;
    make_valid_utf8(copy);
    return put(std::move(copy));
  }
  before_value();
  append_dumped(*out_, v);
}

}  // namespace zq::utils::json

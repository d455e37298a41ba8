#include "utils/json/writer.h"

#include <fmt/format.h>

#include <cmath>

#include "utils/text.h"

namespace zq::utils::json {

namespace {

void append_escaped_utf8(std::string& out, std::string_view v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of bytes that need no escape
  for (std::size_t i = 0; i < v.size(); ++i) {
    auto c = static_cast<unsigned char>(v[i]);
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
}

}  // namespace

void append_escaped(std::string& out, std::string_view v) {
  // Bytes that are no UTF-8 (file names, query values) would make the whole
  // reply unreadable as JSON.
  if (is_valid_utf8(v)) append_escaped_utf8(out, v);
  else append_escaped_utf8(out, utf8_lossy(v));
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  first_.push_back(true);
}

void Writer::end_object() {
  first_.pop_back();
  out_.push_back('}');
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  first_.push_back(true);
}

void Writer::end_array() {
  first_.pop_back();
  out_.push_back(']');
}

void Writer::key(std::string_view name) {
  if (!first_.back()) out_.push_back(',');
  first_.back() = false;
  append_escaped(out_, name);
  out_.push_back(':');
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void Writer::integer(std::int64_t v) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", v);
}

void Writer::unsigned_integer(std::uint64_t v) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", v);
}

void Writer::number(double v) {
  if (!std::isfinite(v)) return null();
  before_value();
  auto start = out_.size();
  fmt::format_to(std::back_inserter(out_), "{}", v);
  // Keep a float a float when read back: 1.0 is written "1.0", not "1".
  if (out_.find_first_of(".eEn", start) == std::string::npos) out_ += ".0";
}

void Writer::string(std::string_view v) {
  before_value();
  append_escaped(out_, v);
}

void Writer::raw(std::string_view json) {
  before_value();
  out_ += json;
}

}  // namespace zq::utils::json

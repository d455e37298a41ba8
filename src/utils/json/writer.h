// A compact streaming JSON writer that appends straight into a caller's buffer
// (no intermediate document), or builds the same keys in the same order as an
// in-memory value. Not thread-safe; one writer per reply.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zq::utils::json {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(&out) {}
  // Builds `out` instead of text; strings holding invalid UTF-8 get U+FFFD as
  // they would in text, so the value can always be dumped.
  explicit Writer(nlohmann::ordered_json& out) : value_(&out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Object member name; the next value call writes its value.
  void key(std::string_view name);

  void null();
  void boolean(bool v);
  void integer(std::int64_t v);
  void unsigned_integer(std::uint64_t v);
  // Non-finite numbers have no JSON form and are written as null.
  void number(double v);
  void string(std::string_view v);
  // Already-encoded JSON, written as one value.
  void raw(std::string_view json);
  // A free-form value, written as one value.
  void json(const nlohmann::ordered_json& v);

 private:
  void before_value();
  void put(nlohmann::ordered_json&& v);
  void open(nlohmann::ordered_json&& container);

  std::string* out_ = nullptr;
  // The value target: the document, the containers still open (innermost
  // last; each stays in place while it is open, as only it grows) and the
  // name the next value takes in an object.
  nlohmann::ordered_json* value_ = nullptr;
  std::vector<nlohmann::ordered_json*> open_;
  std::string key_;
  // One entry per open container: true until its first element is written.
  std::vector<bool> first_;
  bool after_key_ = false;
};

// Appends `v` as a quoted JSON string: quotes, backslashes and control
// characters escaped, each invalid UTF-8 sequence replaced by U+FFFD, other
// bytes as they are.
void append_escaped(std::string& out, std::string_view v);

}  // namespace zq::utils::json

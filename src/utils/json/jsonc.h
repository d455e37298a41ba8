// JSON with comments, read leniently and edited without losing the author's
// layout: comments, white space, trailing commas and property order survive
// an edit, and an unchanged document renders byte for byte as it was read.
// Accepted beyond JSON: // and /* */ comments, trailing or missing commas,
// single-quoted strings, unquoted property names, hexadecimal numbers and a
// leading "+". Plain values; a Document is not thread-safe.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zq::utils::jsonc {

struct Value;

class Document {
 public:
  // Fails with a message naming the line and column; nesting deeper than
  // json::kMaxDepth is refused.
  static std::expected<Document, std::string> parse(std::string_view text);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The document's value; nothing when the text holds only comments and space.
  std::optional<nlohmann::ordered_json> value() const;

  // Makes the root an object (any other root is replaced by an empty one) and,
  // when `update` is an object, merges it in: properties missing from `update`
  // are removed, changed values are replaced in place (keeping the comments
  // around them), objects are merged recursively and new properties appended.
  void merge_root(const nlohmann::ordered_json& update);

  std::string render() const;

 private:
  Document();

  std::string prefix_;  // comments and space before the root value
  std::unique_ptr<Value> root_;
  std::string suffix_;
  std::string indent_unit_;  // the document's own indentation step
};

// The value of a lenient JSON text; nothing when it holds no value.
std::expected<std::optional<nlohmann::ordered_json>, std::string> parse(std::string_view text);

}  // namespace zq::utils::jsonc

// The results of the Cursor agent's tool calls that the normalizer reads:
// an edit's result (read with its call) and the shell and MCP results (kept
// raw by the call, read from a copy when it completes). Every record with
// named keys also reads from a positional array, which may leave its
// optional members off the end. Read only; plain values.
#pragma once

#include "utils/json/record.h"
#include "utils/json/value.h"

#include <boost/describe.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zq::executors::agents::cursor_agent {

struct CursorEditSuccessResult {
  std::string path;
  std::optional<std::string> resultForModel;
  std::optional<std::uint64_t> linesAdded;
  std::optional<std::uint64_t> linesRemoved;
  std::optional<std::string> diffString;
  std::optional<std::string> afterFullFileContent;
  static constexpr std::array json_optional_keys{std::string_view("resultForModel"), std::string_view("linesAdded"),
      std::string_view("linesRemoved"), std::string_view("diffString"), std::string_view("afterFullFileContent")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorEditSuccessResult";
};
BOOST_DESCRIBE_STRUCT(CursorEditSuccessResult, (),
                      (path, resultForModel, linesAdded, linesRemoved, diffString, afterFullFileContent))

// Any other object, its members kept (a repeated key keeps its last value).
struct CursorEditUnknownResult {
  utils::json::Value members;
};

// {"success": {...}} or any other object; anything else does not read
// ("data did not match any variant of untagged enum CursorEditResult").
struct CursorEditResult : std::variant<CursorEditSuccessResult, CursorEditUnknownResult> {
  using variant::variant;
};

struct CursorShellOutcome {
  std::optional<std::string> stdout_;
  std::optional<std::string> stderr_;
  std::optional<std::int32_t> exitCode;
  static constexpr std::array json_optional_keys{std::string_view("stdout"), std::string_view("stderr"),
      std::string_view("exitCode")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorShellOutcome";
};
BOOST_DESCRIBE_STRUCT(CursorShellOutcome, (), (stdout_, stderr_, exitCode))

struct CursorShellWrappedResult {
  std::optional<CursorShellOutcome> success;
  std::optional<CursorShellOutcome> failure;
  static constexpr std::array json_optional_keys{std::string_view("success"), std::string_view("failure")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorShellWrappedResult";
};
BOOST_DESCRIBE_STRUCT(CursorShellWrappedResult, (), (success, failure))

// The wrapped form, the bare outcome, or the value as given, tried in that
// order; an object holding neither `success` nor `failure` skips the wrapped
// form, which would otherwise take it with both parts absent.
struct CursorShellResult : std::variant<CursorShellWrappedResult, CursorShellOutcome, utils::json::Value> {
  using variant::variant;
  static CursorShellResult read(const utils::json::Node& value);
  // The wrapped form's success part, else its failure part; the bare
  // outcome; nothing for a raw value.
  std::optional<CursorShellOutcome> into_outcome() &&;
};

struct CursorMcpTextInner {
  std::string text;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorMcpTextInner";
};
BOOST_DESCRIBE_STRUCT(CursorMcpTextInner, (), (text))

struct CursorMcpContentItem {
  std::optional<CursorMcpTextInner> text;
  static constexpr std::array json_optional_keys{std::string_view("text")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorMcpContentItem";
};
BOOST_DESCRIBE_STRUCT(CursorMcpContentItem, (), (text))

struct CursorMcpOutcome {
  std::optional<std::vector<CursorMcpContentItem>> content;
  std::optional<bool> isError;
  static constexpr std::array json_optional_keys{std::string_view("content"), std::string_view("isError")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorMcpOutcome";
};
BOOST_DESCRIBE_STRUCT(CursorMcpOutcome, (), (content, isError))

struct CursorMcpWrappedResult {
  std::optional<CursorMcpOutcome> success;
  std::optional<CursorMcpOutcome> failure;
  static constexpr std::array json_optional_keys{std::string_view("success"), std::string_view("failure")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorMcpWrappedResult";
};
BOOST_DESCRIBE_STRUCT(CursorMcpWrappedResult, (), (success, failure))

// Read as CursorShellResult is.
struct CursorMcpResult : std::variant<CursorMcpWrappedResult, CursorMcpOutcome, utils::json::Value> {
  using variant::variant;
  static CursorMcpResult read(const utils::json::Node& value);
  // The texts of the outcome's items that have one, joined by a blank line;
  // nothing without an outcome, content or any text. `isError` is not used.
  std::optional<std::string> into_markdown() &&;
};

}  // namespace zq::executors::agents::cursor_agent

template <>
struct zq::utils::json::Codec<zq::executors::agents::cursor_agent::CursorEditResult> {
  static executors::agents::cursor_agent::CursorEditResult read(const Node& n, ReadContext& ctx);
};

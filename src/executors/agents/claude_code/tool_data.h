// One tool call reported by Claude Code or Amp: its name and input, typed by
// tool or kept whole as Unknown. It has no object of its own on the wire: its
// `name` and `input` sit in the enclosing content item or line, so it is read
// from the entries that record leaves over and written into it. A typed call
// writes `name` (its first tool name) and `input`; Unknown writes exactly its
// kept entries. Also the two small records the log processor reads on their
// own. Plain values.
#pragma once

#include "executors/agents/claude_code/tool_input.h"
#include "utils/json/record.h"
#include "utils/json/value.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace zq::executors::agents::claude_code {

// Key to JSON value; a repeated key keeps its last value.
using JsonEntries = std::map<std::string, utils::json::Value>;

// Every entry of a call that no typed variant reads.
struct UnknownToolCall {
  JsonEntries data;
  bool operator==(const UnknownToolCall&) const = default;
};

struct ClaudeToolData
    : std::variant<tool_input::TodoWrite, tool_input::Task, tool_input::Glob, tool_input::LS, tool_input::Read,
                   tool_input::Bash, tool_input::Grep, tool_input::ExitPlanMode, tool_input::Edit,
                   tool_input::MultiEdit, tool_input::Write, tool_input::NotebookEdit, tool_input::WebFetch,
                   tool_input::WebSearch, tool_input::Oracle, tool_input::Mermaid, tool_input::CodebaseSearchAgent,
                   tool_input::UndoEdit, tool_input::TodoRead, UnknownToolCall> {
  using variant::variant;
  using TodoWrite = tool_input::TodoWrite;
  using Task = tool_input::Task;
  using Glob = tool_input::Glob;
  using LS = tool_input::LS;
  using Read = tool_input::Read;
  using Bash = tool_input::Bash;
  using Grep = tool_input::Grep;
  using ExitPlanMode = tool_input::ExitPlanMode;
  using Edit = tool_input::Edit;
  using MultiEdit = tool_input::MultiEdit;
  using Write = tool_input::Write;
  using NotebookEdit = tool_input::NotebookEdit;
  using WebFetch = tool_input::WebFetch;
  using WebSearch = tool_input::WebSearch;
  using Oracle = tool_input::Oracle;
  using Mermaid = tool_input::Mermaid;
  using CodebaseSearchAgent = tool_input::CodebaseSearchAgent;
  using UndoEdit = tool_input::UndoEdit;
  using TodoRead = tool_input::TodoRead;
  using Unknown = UnknownToolCall;

  // The typed variant's own name ("Read" also for a call read as "read"); for
  // Unknown its kept `name` when that is a string, else "unknown".
  std::string_view get_name() const;
};

// A call's input taken whole, null when absent; also read from [input].
struct ClaudeToolWithInput {
  utils::json::Value input;

  static constexpr std::array json_optional_keys{std::string_view("input")};
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(ClaudeToolWithInput, (), (input))

// Amp's shell result, found as JSON in a tool result's text; also read from
// [output, exitCode].
struct AmpBashResult {
  std::string output;
  std::int32_t exitCode = 0;

  static constexpr std::array json_optional_keys{std::string_view("output")};
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(AmpBashResult, (), (output, exitCode))

}  // namespace zq::executors::agents::claude_code

template <>
struct zq::utils::json::Codec<zq::executors::agents::claude_code::ClaudeToolData> {
  using ClaudeToolData = zq::executors::agents::claude_code::ClaudeToolData;
  // As an object of its own.
  static void write(Writer& w, const ClaudeToolData& d);
  static ClaudeToolData read(const Node& n, ReadContext& ctx);
  // Inside the enclosing record's object. Reading entries never fails.
  static void write_members(Writer& w, const ClaudeToolData& d);
  static ClaudeToolData read_members(const detail::MemberList& members, ReadContext& ctx);
};

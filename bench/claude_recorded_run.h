// A recorded Claude Code run of 100,000 stream-JSON lines, shared by the
// benchmarks of the line reader and of the log processor. Built once; read-only.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

namespace zq::bench {

// 100,000 lines in the mix of a long run: per turn the partial-message events
// of a streamed answer, the whole assistant message with a tool call, the
// user line with its result, now and then a tool approval; a result at the end.
inline const std::vector<std::string>& recorded_run() {
  // Builds the run on the first call and hands out the same vector afterwards, so benchmarks pay
  // for it once and can compare results line for line. Each turn appends its lines in the order a
  // session would print them, tied together by a message id and a tool id made from the turn
  // number. Nothing is random: the same 100,000 lines come out in every process. Whole turns are
  // added until the list is long enough, then it is cut to leave room for the closing result line.
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    const std::string session = "9f1c2e4a-7b3d-4c55-8e21-0a9b8c7d6e5f";
    // In the literals passed to fmt::format, doubled braces stand for one JSON brace and a lone
    // pair is a placeholder. Literals not used as a format string have single braces.
    out.push_back(fmt::format(
        R"({{"type":"system","subtype":"init","cwd":"/home/dev/repo","session_id":"{}","tools":["Task","Bash","Glob",)"
        R"("Grep","Read","Edit","Write","TodoWrite","WebFetch","mcp__zelqo__list_tasks"],"mcp_servers":[{{"name":)"
        R"("zelqo","status":"connected"}}],"model":"claude-sonnet","permissionMode":"default","slash_commands":)"
        R"(["compact","review","init"],"apiKeySource":"none","output_style":"default","agents":["general-purpose"],)"
        R"("plugins":[],"uuid":"u-0"}})",
        session));
    const std::string output(1500, 'x');
    // A turn adds 21 lines, or 22 with an approval request, so ten turns add 211. The bound is
    // tested only between turns, so the last turn can run past it.
    for (int turn = 0; out.size() < 100'000 - 1; ++turn) {
      const std::string msg = fmt::format("msg_{:06}", turn);
      const std::string tool = fmt::format("toolu_{:06}", turn);
      // Wraps a body in the stream-event envelope. The body is an argument, not a format string,
      // so its braces need no doubling. The uuid uses the list's size before the push, which is
      // the line's own index: the first event is ev-1, after the init line at 0.
      const auto event = [&](const std::string& body) {
        out.push_back(fmt::format(R"({{"type":"stream_event","event":{},"session_id":"{}","parent_tool_use_id":null,)"
                                  R"("uuid":"ev-{}"}})",
                                  body, session, out.size()));
      };
      event(fmt::format(R"({{"type":"message_start","message":{{"model":"claude-sonnet","id":"{}","type":"message",)"
                        R"("role":"assistant","content":[],"stop_reason":null,"stop_sequence":null,"usage":)"
                        R"({{"input_tokens":4,"cache_creation_input_tokens":2048,"cache_read_input_tokens":18000,)"
                        R"("output_tokens":1,"service_tier":"standard"}}}}}})",
                        msg));
      event(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
      // The text holds an escaped quote, a brace inside a string and a dash outside ASCII, so a
      // reader cannot get by on counting braces or bytes.
      for (int d = 0; d < 12; ++d)
        event(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Looking at the )"
              R"(failing test — the parser drops the last \"}\" of a block"}})");
      event(R"({"type":"content_block_stop","index":0})");
      // The streamed tool block opens with an empty input and closes without any delta; the
      // arguments appear only in the whole assistant message below.
      event(fmt::format(R"({{"type":"content_block_start","index":1,"content_block":{{"type":"tool_use","id":"{}",)"
                        R"("name":"Bash","input":{{}}}}}})",
                        tool));
      event(R"({"type":"content_block_stop","index":1})");
      event(R"({"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":)"
            R"({"input_tokens":4,"cache_creation_input_tokens":2048,"cache_read_input_tokens":18000,)"
            R"("output_tokens":212}})");
      event(R"({"type":"message_stop"})");
      std::string call;
      // Four tools take turns: turn 0 runs Bash, 1 Read, 2 Edit and 3 the task-list tool, then
      // turn 4 is Bash again. Each `call` is a fragment without outer braces, spliced in after the
      // tool's id. In the raw literals `\n` stays a JSON escape, so the record remains on one
      // line.
      switch (turn % 4) {
        case 0: call = R"("name":"Bash","input":{"command":"cargo test -p parser","description":"Run the tests"})"; break;
        case 1: call = R"("name":"Read","input":{"file_path":"/home/dev/repo/src/parser/lexer.rs"})"; break;
        case 2:
          call = R"("name":"Edit","input":{"file_path":"/home/dev/repo/src/parser/lexer.rs","old_string":)"
                 R"("    if depth == 0 {\n        break;\n    }","new_string":"    if depth == 0 {\n        )"
                 R"(tokens.push(Token::Close);\n        break;\n    }"})";
          break;
        default: call = R"("name":"mcp__zelqo__list_tasks","input":{"project_id":"p-1","status":"todo"})";
      }
      out.push_back(fmt::format(
          R"({{"type":"assistant","message":{{"model":"claude-sonnet","id":"{}","type":"message","role":"assistant",)"
          R"("content":[{{"type":"text","text":"Looking at the failing test, the parser drops the last brace. )"
          R"(Let me check."}},{{"type":"tool_use","id":"{}",{}}}],"stop_reason":null,"stop_sequence":null,"usage":)"
          R"({{"input_tokens":4,"output_tokens":212}}}},"parent_tool_use_id":null,"session_id":"{}","uuid":"as-{}"}})",
          msg, tool, call, session, turn));
      if (turn % 10 == 0)
        out.push_back(fmt::format(
            R"({{"type":"control_request","request_id":"req-{}","request":{{"subtype":"can_use_tool","tool_name":)"
            R"("Bash","input":{{"command":"cargo test -p parser"}},"permission_suggestions":[{{"type":"addRules",)"
            R"("rules":[{{"toolName":"Bash","ruleContent":"cargo test:*"}}],"behavior":"allow","destination":)"
            R"("localSettings"}}],"tool_use_id":"{}"}}}})",
            turn, tool));
      // Tool results come in two shapes, a plain string on odd turns and a list with one text
      // block on even ones, so both are read equally often. Either carries the same 1,500
      // characters.
      const std::string content =
          turn % 2 ? fmt::format(R"("{}")", output)
                   : fmt::format(R"([{{"type":"text","text":"{}"}}])", output);
      // Carries the tool id of this turn's call, which is what links the result to it.
      out.push_back(fmt::format(
          R"({{"type":"user","message":{{"role":"user","content":[{{"tool_use_id":"{}","type":"tool_result",)"
          R"("content":{},"is_error":false}}]}},"parent_tool_use_id":null,"session_id":"{}","uuid":"us-{}",)"
          R"("tool_use_result":{{"stdout":"ok","stderr":"","interrupted":false}}}})",
          tool, content, session, turn));
    }
    // Turn 4739 starts at 99,994 lines and ends at 100,015, so this drops 16 and leaves that turn
    // with only its first five events. The result line then makes exactly 100,000.
    out.resize(100'000 - 1);
    out.push_back(fmt::format(
        R"({{"type":"result","subtype":"success","is_error":false,"duration_ms":812345,"duration_api_ms":790000,)"
        R"("num_turns":2900,"result":"All tests pass.","session_id":"{}","total_cost_usd":12.5,"usage":)"
        R"({{"input_tokens":12000,"cache_creation_input_tokens":90000,"cache_read_input_tokens":5000000,)"
        R"("output_tokens":400000,"service_tier":"standard"}},"modelUsage":{{"claude-sonnet":{{"inputTokens":12000,)"
        R"("contextWindow":200000,"costUSD":12.5}}}},"permission_denials":[],"uuid":"r-1"}})",
        session));
    return out;
  }();
  return lines;
}

}  // namespace zq::bench

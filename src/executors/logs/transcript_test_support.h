// Test helpers for the golden transcripts of the log normalizers: a fixture
// file read whole, the output cut into chunks at awkward places, and what a
// normalizer pushed into a store, one line per message.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/msg_store.h"

namespace zq::executors::logs::test {

inline std::string read_transcript_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What was pushed, one line per message: the patch's operations as compact
// JSON, "session_id <id>" or "message_id <id>".
inline std::string pushed_by_normalizer(const utils::MsgStore& store) {
  std::string out;
  for (const auto& msg : store.get_history()) {
    if (const auto* patch = msg.as<utils::LogMsg::JsonPatch>()) out += patch->operations->dump() + "\n";
    else if (const auto* session = msg.as<utils::LogMsg::SessionId>()) out += "session_id " + session->id + "\n";
    else if (const auto* message = msg.as<utils::LogMsg::MessageId>()) out += "message_id " + message->id + "\n";
  }
  return out;
}

inline std::vector<std::string> transcript_chunks(const std::string& text, std::size_t size) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size(); at += size) out.push_back(text.substr(at, size));
  return out;
}

// Every line feed arrives at the start of the next chunk.
inline std::vector<std::string> cut_before_line_feeds(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (auto at = text.find('\n', 1); at != std::string::npos; at = text.find('\n', at + 1)) {
    out.push_back(text.substr(start, at - start));
    start = at;
  }
  out.push_back(text.substr(start));
  return out;
}

using TranscriptChunker = std::function<std::vector<std::string>(const std::string&)>;

inline const std::vector<std::pair<const char*, TranscriptChunker>>& transcript_chunkings() {
  static const std::vector<std::pair<const char*, TranscriptChunker>> chunkings = {
      {"whole", [](const std::string& t) { return std::vector<std::string>{t}; }},
      {"bytes", [](const std::string& t) { return transcript_chunks(t, 1); }},
      {"sevens", [](const std::string& t) { return transcript_chunks(t, 7); }},
      {"line feeds late", cut_before_line_feeds},
  };
  return chunkings;
}

}  // namespace zq::executors::logs::test

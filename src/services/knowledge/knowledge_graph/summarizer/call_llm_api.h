// The one call to the OpenAI-compatible chat-completions provider: one prompt
// under a fixed system instruction, one attempt, the first choice's text
// back. A fresh connection per call; nothing is kept, logged or retried.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>

#include "services/knowledge/knowledge_graph/summarizer/llm_config.h"

namespace zq::services::knowledge_graph::summarizer {

// Waits on the blocking pool for at most two minutes. The error is one of
// "HTTP request failed: …", "LLM API error <status>: <body>", "Response parse
// error: …" and "No content in LLM response"; it never holds the key.
boost::asio::awaitable<std::expected<std::string, std::string>> call_llm_api(LlmConfig config, std::string prompt);

// The request's JSON body, keys in the order the provider documents.
std::string chat_completions_body(const LlmConfig& config, const std::string& prompt);

}  // namespace zq::services::knowledge_graph::summarizer

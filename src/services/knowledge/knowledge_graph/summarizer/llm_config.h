// The settings of the chat-completions provider that writes the knowledge
// graph's summaries. A request carries them whole (all six keys); without
// them the defaults hold, whose empty key the routes refuse. Plain value.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <string>

namespace zq::services::knowledge_graph::summarizer {

struct LlmConfig {
  std::string provider = "dashscope";
  std::string model = "qwen-plus";
  std::string base_url = default_base_url();
  std::string api_key;  // goes only into the Authorization header
  std::uint32_t max_tokens = 500;
  float temperature = 0.3F;

  // The provider's OpenAI-compatible address, a build setting.
  static std::string default_base_url();

  // Also read as an array of the six values in order.
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(LlmConfig, (), (provider, model, base_url, api_key, max_tokens, temperature))

}  // namespace zq::services::knowledge_graph::summarizer

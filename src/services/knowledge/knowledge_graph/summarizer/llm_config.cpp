/*
 * Gives LlmConfig's base_url its default from the build macro ZQ_LLM_DEFAULT_BASE_URL.
 */
#include "services/knowledge/knowledge_graph/summarizer/llm_config.h"

namespace zq::services::knowledge_graph::summarizer {

std::string LlmConfig::default_base_url() { return ZQ_LLM_DEFAULT_BASE_URL; }

}  // namespace zq::services::knowledge_graph::summarizer

// The batch summary prompts of a PageIndex build (one for file summaries, one
// for symbol summaries, one for the module description), the split of large
// symbol batches, and the tolerant parsers of the model's answers: every
// answer gives exactly as many summaries as were asked for, "(no summary)"
// standing in for each missing one. Pure; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq::services::knowledge_graph::pageindex {

inline constexpr std::string_view kNoSummary = "(no summary)";

struct PrefixBatchItem {
  std::size_t position = 0;  // of the file node in the caller's list
  std::string file_path;
  std::string contents;
};

struct SymbolBatchItem {
  std::size_t position = 0;
  std::string file_path;
  std::vector<std::pair<std::string, std::optional<std::string>>> symbols;  // label, signature
};

std::string build_batch_prefix_summary_prompt(std::string_view module_name, const std::vector<PrefixBatchItem>& items);
std::string build_batch_symbols_summary_prompt(std::string_view module_name, const std::vector<SymbolBatchItem>& items);
std::string build_doc_description_prompt(std::string_view module_id, std::string_view file_lines);

// Consecutive runs of items whose estimated prompt stays within 80000 bytes.
std::vector<std::vector<SymbolBatchItem>> split_into_sub_batches(const std::vector<SymbolBatchItem>& items);

std::vector<std::string> parse_batch_prefix_response(std::string_view answer, std::size_t count);
std::vector<std::vector<std::string>> parse_batch_symbols_response(std::string_view answer,
                                                                   const std::vector<std::size_t>& counts);

std::string clean_llm_text(std::string_view text);

// An answer that must be JSON, trimmed, without its leading "```json" and
// "```" markers and its trailing "```" ones.
std::string_view strip_answer_fences(std::string_view answer);

}  // namespace zq::services::knowledge_graph::pageindex

/*
 * Builds the prompts that ask a model for summaries and turns its answers back into lists of a
 * fixed length. The builders number files from 1 by their position in the list they are given, and
 * the parsers look up the same numbers, so an answer has to be parsed with the counts of the very
 * batch that was sent. An answer of the wrong shape does not raise an error: the places it cannot
 * fill get kNoSummary.
 */
#include "services/knowledge/knowledge_graph/pageindex/prompts.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "services/knowledge/code_chunker/chunker.h"
#include "utils/text/text.h"

namespace zq::services::knowledge_graph::pageindex {

namespace {

constexpr std::string_view prompts_fence = "```";
// In bytes. The cost estimate and the symbols prompt both use it and must agree, or batches would
// be sized for text that is not sent.
constexpr std::size_t prompts_signature_max = 200;
constexpr std::size_t prompts_batch_limit = 80000;

std::string_view prompts_trim(std::string_view s) { return utils::trim_whitespace(s); }

// Removes repeated pieces, not just one. `piece` must not be empty: every text starts with the
// empty string, so the loop would not end.
std::string_view prompts_strip_start(std::string_view s, std::string_view piece) {
  while (s.starts_with(piece)) s.remove_prefix(piece.size());
  return s;
}

std::string_view prompts_strip_end(std::string_view s, std::string_view piece) {
  while (s.ends_with(piece)) s.remove_suffix(piece.size());
  return s;
}

// Estimates the bytes a file adds to the prompt, with flat allowances for headings and numbering.
// A 20-byte path with one 30-byte label and a 500-byte signature costs 120 + 40 + 220 = 380, as
// the signature is capped at 200.
std::size_t prompts_file_cost(const SymbolBatchItem& item) {
  std::size_t cost = item.file_path.size() + 100;
  for (const auto& [label, signature] : item.symbols) {
    cost += label.size() + 10;
    if (signature) cost += 20 + std::min(signature->size(), prompts_signature_max);
  }
  return cost;
}

// One JSON object (nothing around it); nothing when the text is not one.
std::optional<nlohmann::json> prompts_object(std::string_view text) {
  // With exceptions turned off, bad JSON comes back as a discarded value. Words before or after
  // the object also make the parse fail.
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

}  // namespace

// The longer "```json" has to go before the bare fence, otherwise "json" would stay in front of
// the text. The result is a view into `answer`, which must outlive it.
std::string_view strip_answer_fences(std::string_view answer) {
  auto s = prompts_trim(answer);
  s = prompts_strip_start(s, "```json");
  s = prompts_strip_start(s, prompts_fence);
  s = prompts_strip_end(s, prompts_fence);
  return prompts_trim(s);
}

std::string build_batch_prefix_summary_prompt(std::string_view module_name, const std::vector<PrefixBatchItem>& items) {
  std::string sections;
  for (std::size_t k = 0; k < items.size(); ++k)
    sections += fmt::format("\n=== FILE {} : {} ===\nContents:\n{}\n", k + 1, items[k].file_path, items[k].contents);
  // Doubled braces print as single ones. File contents go in as arguments, so braces in source
  // code are not read as format fields.
  return fmt::format(
      "Summarize each source file below in one sentence (20-50 words). Focus on its role in the module.\n\n"
      "Module: {}\n{}\nIMPORTANT: Write all summaries in English.\n"
      "Reply in JSON format as an object keyed by file number (1-based). Each value is the one-sentence summary:\n"
      "{{\"1\": \"summary of file 1\", \"2\": \"summary of file 2\"}}\n\n"
      "Return ONLY the JSON object, no other text.",
      module_name, sections);
}

std::string build_batch_symbols_summary_prompt(std::string_view module_name,
                                               const std::vector<SymbolBatchItem>& items) {
  std::string sections;
  for (std::size_t k = 0; k < items.size(); ++k) {
    sections += fmt::format("\n=== FILE {} : {} ===\nSymbols:\n", k + 1, items[k].file_path);
    const auto& symbols = items[k].symbols;
    for (std::size_t j = 0; j < symbols.size(); ++j) {
      // Symbol numbers start again at 1 in each file. The answer carries no symbol numbers, only
      // an array, so its order is what ties a summary to its symbol.
      sections += fmt::format("{}. {}\n", j + 1, symbols[j].first);
      if (const auto& signature = symbols[j].second) {
        // The cut falls on a character boundary, so a signature may keep slightly fewer than 200
        // bytes but never ends in half a character.
        if (signature->size() > prompts_signature_max)
          sections += fmt::format("   Signature: {}...\n",
                                  utils::truncate_to_char_boundary(*signature, prompts_signature_max));
        else
          sections += fmt::format("   Signature: {}\n", *signature);
      }
    }
  }
  return fmt::format(
      "You are analyzing code symbols across multiple files in a module. For each file listed below, write a brief "
      "PURPOSE summary (15-40 words) for each of its symbols.\n\n"
      "IMPORTANT: The summary must describe WHAT the symbol does and WHY it exists \u2014 do NOT just restate the "
      "function name or signature. Focus on the symbol's role, behavior, or business logic.\n\n"
      "Module: {}\n{}\nIMPORTANT: Write all summaries in English.\n"
      "Reply in JSON format as an object keyed by file number (1-based). Each value is an array of summary strings "
      "matching the symbols in that file:\n"
      "{{\"1\": [\"summary for symbol 1\", \"summary for symbol 2\"], \"2\": [\"summary for symbol 1\"]}}\n\n"
      "Return ONLY the JSON object, no other text.",
      module_name, sections);
}

std::string build_doc_description_prompt(std::string_view module_id, std::string_view file_lines) {
  // `file_lines` is inserted as it is, so the caller supplies its layout and line breaks.
  return fmt::format(
      "You are analyzing a code module. Generate a concise description (100-200 chars) of what this module does.\n\n"
      "Module: {}\nFiles:\n{}\n\n"
      "IMPORTANT: Write the description in English.\n"
      "Reply with ONLY the description text, no JSON, no quotes, no extra formatting.",
      module_id, file_lines);
}

std::vector<std::vector<SymbolBatchItem>> split_into_sub_batches(const std::vector<SymbolBatchItem>& items) {
  if (items.empty()) return {};
  // 600 is the allowance for the fixed text of the prompt.
  std::size_t total = 600;
  for (const auto& item : items) total += prompts_file_cost(item);
  if (total <= prompts_batch_limit) return {items};
  std::vector<std::vector<SymbolBatchItem>> batches;
  std::vector<SymbolBatchItem> current;
  std::size_t estimate = 600;
  for (const auto& item : items) {
    auto cost = prompts_file_cost(item);
    // Files keep their order and are never divided; one that is too large by itself gets its own
    // batch. Costs of 50000, 30000 and 10000 give two batches: 50600 + 30000 passes 80000, so the
    // second file opens a new batch, which the third joins.
    if (!current.empty() && estimate + cost > prompts_batch_limit) {
      batches.push_back(std::move(current));
      // A moved-from vector has no guaranteed content, so it is cleared before it is filled again.
      current.clear();
      estimate = 500;
    }
    current.push_back(item);
    estimate += cost;
  }
  // `items` is not empty here and the loop adds the current file after any split, so the last
  // batch has at least one file.
  batches.push_back(std::move(current));
  return batches;
}

std::vector<std::string> parse_batch_prefix_response(std::string_view answer, std::size_t count) {
  auto cleaned = strip_answer_fences(answer);
  auto object = prompts_object(cleaned);
  // A single value that is not text rejects the whole object. An empty object passes and gives
  // kNoSummary throughout.
  bool all_text = object && std::all_of(object->begin(), object->end(), [](const auto& v) { return v.is_string(); });
  std::vector<std::string> summaries;
  if (all_text) {
    for (std::size_t k = 1; k <= count; ++k) {
      auto it = object->find(std::to_string(k));
      summaries.push_back(it != object->end() ? clean_llm_text(it->template get<std::string>())
                                              : std::string(kNoSummary));
    }
    return summaries;
  }
  // Without a usable object the answer is read as one summary per non-blank line, in file order.
  std::vector<std::string> lines;
  for (auto line : code_chunker::split_lines(cleaned))
    if (!prompts_trim(line).empty()) lines.push_back(clean_llm_text(line));
  // With too few lines there is no telling which file was left out, so no line is assigned at all.
  // Surplus lines are cut from the end.
  if (lines.size() < count) return std::vector<std::string>(count, std::string(kNoSummary));
  lines.resize(count);
  return lines;
}

std::vector<std::vector<std::string>> parse_batch_symbols_response(std::string_view answer,
                                                                   const std::vector<std::size_t>& counts) {
  auto object = prompts_object(strip_answer_fences(answer));
  // The check covers the whole answer: one file whose value is not an array of strings leaves all
  // files with kNoSummary.
  bool valid = object && std::all_of(object->begin(), object->end(), [](const auto& v) {
                 return v.is_array() && std::all_of(v.begin(), v.end(), [](const auto& s) { return s.is_string(); });
               });
  std::vector<std::vector<std::string>> files;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    std::vector<std::string> summaries;
    if (valid) {
      if (auto it = object->find(std::to_string(k + 1)); it != object->end())
        for (const auto& s : *it) summaries.push_back(s.template get<std::string>());
    }
    // Cuts or pads to the number of symbols sent: for 3 symbols, two summaries get one kNoSummary
    // added, and five lose the last two.
    summaries.resize(counts[k], std::string(kNoSummary));
    files.push_back(std::move(summaries));
  }
  return files;
}

// Quotes come off before fences, so a fenced text inside quotes loses both. The result is a copy
// and does not depend on `text`, unlike that of strip_answer_fences.
std::string clean_llm_text(std::string_view text) {
  auto s = prompts_trim(text);
  while (s.starts_with('"')) s.remove_prefix(1);
  while (s.ends_with('"')) s.remove_suffix(1);
  s = prompts_strip_start(s, prompts_fence);
  s = prompts_strip_end(s, prompts_fence);
  return std::string(prompts_trim(s));
}

}  // namespace zq::services::knowledge_graph::pageindex

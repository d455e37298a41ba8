// The file and module summary prompts and the readers of the model's answers.
// Pure.
#pragma once

#include <boost/describe.hpp>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq::services::knowledge_graph::summarizer {

struct FileSummary {
  std::string file_path;
  std::string summary;  // never empty
  std::vector<std::string> keywords;
  std::string role;
};
BOOST_DESCRIBE_STRUCT(FileSummary, (), (file_path, summary, keywords, role))

struct ModuleSummary {
  std::string module_id;
  std::string summary;  // never empty
  std::vector<std::string> keywords;
  std::vector<std::string> core_files;
  std::string api_summary;
  std::string dependency_summary;
};
BOOST_DESCRIBE_STRUCT(ModuleSummary, (), (module_id, summary, keywords, core_files, api_summary, dependency_summary))

std::string build_file_summary_prompt(std::string_view file_path, std::string_view module_name,
                                      std::string_view skeleton);
// `files`: (path, summary) pairs, one line each.
std::string build_module_summary_prompt(std::string_view module_id, std::string_view module_type,
                                        const std::vector<std::pair<std::string, std::string>>& files);

// Code fences are taken off; the error is "JSON parse error: …" or "Empty
// summary in LLM response".
std::expected<FileSummary, std::string> parse_file_summary_response(std::string_view file_path,
                                                                    std::string_view answer);
std::expected<ModuleSummary, std::string> parse_module_summary_response(std::string_view module_id,
                                                                        std::string_view answer);

}  // namespace zq::services::knowledge_graph::summarizer

// The knowledge graph's summary tables (`kg_file_summaries`,
// `kg_module_summaries`, `kg_keywords`): the row records, the values written
// and every query on them. A workspace is its directory text compared exactly.
// `keywords` and `core_files` are JSON array text, kept and shown as strings.
// Records are plain values; the queries hold no state.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "db/pool.h"
#include "db/row.h"

namespace zq::db::models {

struct KgFileSummaryUpsert {
  std::string file_path;
  std::string workspace_dir;
  std::string summary;
  std::string keywords;  // JSON array text
  std::string role;
  std::string code_skeleton_hash;
  std::string llm_model;
};

struct KgModuleSummaryUpsert {
  std::string module_id;
  std::string workspace_dir;
  std::string summary;
  std::string keywords;    // JSON array text
  std::string core_files;  // JSON array text
  std::optional<std::string> api_summary{};         // absent: NULL
  std::optional<std::string> dependency_summary{};  // absent: NULL
};

struct KgKeywordInsert {
  std::string workspace_dir;
  std::string keyword;
  std::string target_type;  // "file" or "module"
  std::string target_id;
  double relevance = 1.0;
};

struct KgFileSummary {
  std::string file_path;
  std::string workspace_dir;
  std::string summary;
  std::string keywords;
  std::string role;
  std::string code_skeleton_hash;
  std::string llm_model;
  std::string generated_at;

  static std::expected<void, DbError> upsert(Executor ex, const KgFileSummaryUpsert& v);
  // By `file_path`, byte order.
  static std::expected<std::vector<KgFileSummary>, DbError> find_by_workspace(Executor ex, std::string_view workspace);
  static std::expected<std::optional<std::string>, DbError> find_skeleton_hash(Executor ex, std::string_view workspace,
                                                                               std::string_view file_path);
  static std::expected<std::optional<KgFileSummary>, DbError> find(Executor ex, std::string_view workspace,
                                                                   std::string_view file_path);
  static std::expected<std::int64_t, DbError> delete_by_workspace(Executor ex, std::string_view workspace);
};
BOOST_DESCRIBE_STRUCT(KgFileSummary, (),
                      (file_path, workspace_dir, summary, keywords, role, code_skeleton_hash, llm_model, generated_at))

struct KgModuleSummary {
  std::string module_id;
  std::string workspace_dir;
  std::string summary;
  std::string keywords;
  std::string core_files;
  std::optional<std::string> api_summary;
  std::optional<std::string> dependency_summary;
  std::string generated_at;

  static std::expected<void, DbError> upsert(Executor ex, const KgModuleSummaryUpsert& v);
  static std::expected<std::optional<KgModuleSummary>, DbError> find(Executor ex, std::string_view workspace,
                                                                     std::string_view module_id);
  // By `module_id`.
  static std::expected<std::vector<KgModuleSummary>, DbError> find_by_workspace(Executor ex,
                                                                                std::string_view workspace);
  static std::expected<std::int64_t, DbError> delete_by_workspace(Executor ex, std::string_view workspace);
};
BOOST_DESCRIBE_STRUCT(KgModuleSummary, (),
                      (module_id, workspace_dir, summary, keywords, core_files, api_summary, dependency_summary,
                       generated_at))

struct KgKeyword {
  std::int64_t id = 0;
  std::string workspace_dir;
  std::string keyword;
  std::string target_type;
  std::string target_id;
  double relevance = 0;

  // In one transaction, all or nothing; an existing (workspace, keyword,
  // target) row only gets the new relevance and keeps its id. The number of
  // entries written, repeats included.
  static std::expected<std::int64_t, DbError> insert_batch(const Pool& pool, const std::vector<KgKeywordInsert>& rows);
  static std::expected<std::int64_t, DbError> delete_for_target(Executor ex, std::string_view workspace,
                                                                std::string_view target_type,
                                                                std::string_view target_id);
  // LIKE "%text%" with the text's own % and _ as wildcards (ASCII case
  // ignored), highest relevance first, at most 20.
  static std::expected<std::vector<KgKeyword>, DbError> search(Executor ex, std::string_view workspace,
                                                               std::string_view text);
  static std::expected<std::int64_t, DbError> delete_by_workspace(Executor ex, std::string_view workspace);
};
BOOST_DESCRIBE_STRUCT(KgKeyword, (), (id, workspace_dir, keyword, target_type, target_id, relevance))

struct KgStatus {
  std::int64_t file_summaries_count = 0;
  std::int64_t module_summaries_count = 0;
  std::int64_t keywords_count = 0;
  std::optional<std::string> last_updated;  // newest file summary

  // Four separate reads; a failing one counts 0 (or none), so this never fails.
  static KgStatus for_workspace(Executor ex, std::string_view workspace);
};
BOOST_DESCRIBE_STRUCT(KgStatus, (), (file_summaries_count, module_summaries_count, keywords_count, last_updated))

}  // namespace zq::db::models

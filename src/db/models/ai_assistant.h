// Assistants (table `ai_assistants`): the stored row, its insert and update
// bodies and their queries. The texts that hold JSON are passed through
// unparsed; ids and times are the database's text. Records are plain values;
// the queries hold no state.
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

namespace zq::db::models {

// Absent fields stay absent here; `AiAssistant::create` applies the defaults.
struct CreateAiAssistant {
  std::string name;
  std::optional<std::string> goal{};
  std::optional<std::string> persona{};
  std::optional<std::string> responsibilities_json{};
  std::optional<std::string> capabilities_json{};
  std::optional<std::string> executor_profile_id{};
  std::optional<std::string> llm_model{};
  std::optional<bool> enabled{};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CreateAiAssistant";
};
BOOST_DESCRIBE_STRUCT(CreateAiAssistant, (),
                      (name, goal, persona, responsibilities_json, capabilities_json, executor_profile_id, llm_model,
                       enabled))

// An absent field keeps the stored value; an empty text overwrites.
struct UpdateAiAssistant {
  std::optional<std::string> name{};
  std::optional<std::string> goal{};
  std::optional<std::string> persona{};
  std::optional<std::string> responsibilities_json{};
  std::optional<std::string> capabilities_json{};
  std::optional<std::string> executor_profile_id{};
  std::optional<std::string> llm_model{};
  std::optional<bool> enabled{};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "UpdateAiAssistant";
};
BOOST_DESCRIBE_STRUCT(UpdateAiAssistant, (),
                      (name, goal, persona, responsibilities_json, capabilities_json, executor_profile_id, llm_model,
                       enabled))

struct AiAssistant {
  std::string id;  // 32 lower-case hex digits
  std::string name;
  std::string goal;
  std::string persona;
  std::string responsibilities_json;  // JSON array text, written as a string
  std::string capabilities_json;      // likewise
  std::string executor_profile_id;    // an agent name such as "CLAUDE_CODE"; not checked here
  std::string llm_model;
  bool enabled = true;
  std::string created_at;
  std::string updated_at;

  // Newest first.
  static std::expected<std::vector<AiAssistant>, DbError> find_all(Executor ex);
  static std::expected<std::optional<AiAssistant>, DbError> find_by_id(Executor ex, std::string_view id);
  static std::expected<AiAssistant, DbError> create(Executor ex, const CreateAiAssistant& data);
  // Reads, then writes all eight values in a second statement (the last
  // writer wins on every column); none, and nothing written, for no row.
  static std::expected<std::optional<AiAssistant>, DbError> update(Executor ex, std::string_view id,
                                                                   const UpdateAiAssistant& data);
  // Rows deleted (0 or 1). The runs, memories and approvals go with it and
  // its tasks lose their `assistant_id`, through the table's references.
  static std::expected<std::uint64_t, DbError> delete_(Executor ex, std::string_view id);
};
BOOST_DESCRIBE_STRUCT(AiAssistant, (),
                      (id, name, goal, persona, responsibilities_json, capabilities_json, executor_profile_id,
                       llm_model, enabled, created_at, updated_at))

}  // namespace zq::db::models

// Droid's configuration of one profile variant (the "DROID" payload of a
// CodingAgent; the contract in agent_config.h) with its enumerations:
// "autonomy" always written, a missing one read as "skip-permissions-unsafe",
// a null one failing; no approval handle. Also Droid's executor: one turn
// per process ("droid exec"), the whole prompt on standard input, no MCP
// preparation, and the normalizing of its output (log_processor.cpp).
#pragma once

#include "executors/agent_config.h"
#include "utils/json/record.h"

#include <boost/describe.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zq::executors::agents::droid {

enum class Autonomy { normal, low, medium, high, skip_permissions_unsafe };
inline constexpr std::array<utils::json::EnumText<Autonomy>, 5> kAutonomyTexts{{
    {Autonomy::normal, "normal"},
    {Autonomy::low, "low"},
    {Autonomy::medium, "medium"},
    {Autonomy::high, "high"},
    {Autonomy::skip_permissions_unsafe, "skip-permissions-unsafe"},
}};

enum class ReasoningEffortLevel { none, dynamic, off, low, medium, high };
BOOST_DESCRIBE_ENUM(ReasoningEffortLevel, none, dynamic, off, low, medium, high)

}  // namespace zq::executors::agents::droid

template <>
struct zq::utils::json::TextCodec<zq::executors::agents::droid::Autonomy>
    : EnumTextTable<zq::executors::agents::droid::Autonomy, zq::executors::agents::droid::kAutonomyTexts> {};

namespace zq::executors::agents::droid {

struct Droid {
  AppendPrompt append_prompt;
  std::optional<bool> sdd;
  Autonomy autonomy = Autonomy::skip_permissions_unsafe;
  std::optional<std::string> model;
  std::optional<ReasoningEffortLevel> reasoning_effort;
  CmdOverrides cmd;

  static constexpr std::string_view json_struct_name = "Droid";
  static constexpr std::array json_optional_keys{std::string_view("append_prompt"), std::string_view("autonomy")};
  static constexpr std::array json_skip_absent_keys{std::string_view("sdd"), std::string_view("model"),
                                                    std::string_view("reasoning_effort")};
  static constexpr std::array json_flatten{std::string_view("cmd")};

  // "mcp.json" in ~/.factory.
  std::optional<std::filesystem::path> default_mcp_config_path() const;
  // "INSTALLATION_FOUND" when that file or ~/.factory/settings.json exists, or
  // `droid` is on PATH (looked up as a launch looks it up).
  boost::asio::awaitable<AvailabilityInfo> get_availability_info() const;

  // executor.cpp. "droid exec --output-format stream-json", the autonomy's
  // arguments, "--model" and "--reasoning-effort" with their values when set,
  // then the profile's overrides.
  std::expected<CommandBuilder, CommandBuildError> build_command_builder() const;
  // Starts Droid with the composed prompt (spawn_with_prompt); no exit
  // signal, no token.
  StartResult spawn(std::filesystem::path current_dir, std::string prompt, ExecutionEnv env) const;
  // The same with "--session-id" and the id after every other argument; the
  // reset point is not used.
  StartResult spawn_follow_up(std::filesystem::path current_dir, std::string prompt, std::string session_id,
                              std::optional<std::string> reset_to_message_id, ExecutionEnv env) const;
  // log_processor.cpp: the JSON lines of standard output and the cleaned
  // lines of standard error, as two tasks on `ex` sharing one index provider
  // that starts after the store's entries.
  void normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                      const utils::Executor& ex) const;

  bool operator==(const Droid&) const = default;
};
BOOST_DESCRIBE_STRUCT(Droid, (), (append_prompt, sdd, autonomy, model, reasoning_effort, cmd))

}  // namespace zq::executors::agents::droid

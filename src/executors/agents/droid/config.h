// Droid's configuration of one profile variant (the "DROID" payload of a
// CodingAgent) with its enumerations. JSON: "append_prompt" and "autonomy"
// always, "sdd", "model" and "reasoning_effort" only when set, then the
// command overrides; a missing "autonomy" reads as "skip-permissions-unsafe",
// a null one fails; errors name "struct Droid". No approval handle. Also
// Droid's executor: one turn per process ("droid exec"), the whole prompt on
// standard input, no MCP preparation, and the normalizing of its output
// (log_processor.cpp). A plain value; thread-safe to read.
#pragma once

#include "executors/append_prompt.h"
#include "executors/availability.h"
#include "executors/cmd_overrides.h"
#include "executors/command_builder.h"
#include "executors/execution_env.h"
#include "executors/executor_error.h"
#include "executors/spawned_child.h"
#include "utils/json/record.h"
#include "utils/runtime.h"

#include <boost/asio/awaitable.hpp>
#include <boost/describe.hpp>

#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zq::utils {
class MsgStore;
}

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
  boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn(std::filesystem::path current_dir,
                                                                           std::string prompt,
                                                                           ExecutionEnv env) const;
  // The same with "--session-id" and the id after every other argument; the
  // reset point is not used.
  boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_follow_up(
      std::filesystem::path current_dir, std::string prompt, std::string session_id,
      std::optional<std::string> reset_to_message_id, ExecutionEnv env) const;
  // log_processor.cpp: the JSON lines of standard output and the cleaned
  // lines of standard error, as two tasks on `ex` sharing one index provider
  // that starts after the store's entries; returns at once.
  void normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                      const utils::Executor& ex) const;

  bool operator==(const Droid&) const = default;
};
BOOST_DESCRIBE_STRUCT(Droid, (), (append_prompt, sdd, autonomy, model, reasoning_effort, cmd))

}  // namespace zq::executors::agents::droid

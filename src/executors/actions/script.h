// The action that runs a user's or a repository's script (setup, clean-up,
// archive, development server, tool installation) in the user's shell or in
// python3, once the workspace's security policy allows its text. An immutable
// value; spawn is safe from any runtime thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe.hpp>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "executors/execution_env.h"
#include "executors/executor_error.h"
#include "executors/spawned_child.h"

namespace zq::executors {

class ExecutorApprovalService;

enum class ScriptRequestLanguage { Bash, Python };
BOOST_DESCRIBE_ENUM(ScriptRequestLanguage, Bash, Python)

// Why the script runs; named in the security gate's log lines only.
enum class ScriptContext { SetupScript, CleanupScript, ArchiveScript, DevServer, ToolInstallScript };
BOOST_DESCRIBE_ENUM(ScriptContext, SetupScript, CleanupScript, ArchiveScript, DevServer, ToolInstallScript)

struct ScriptRequest {
  std::string script;  // handed to the interpreter unchanged, as one argument
  ScriptRequestLanguage language = ScriptRequestLanguage::Bash;
  ScriptContext context = ScriptContext::SetupScript;
  std::optional<std::string> working_dir;  // below the workspace directory

  // Judged by the policy of `current_dir` (the workspace directory, whatever
  // `working_dir` says); a script it does not allow starts nothing and fails
  // with SecurityBlocked. The approvals handle is not used. The child leads
  // its own group, reads /dev/null and ends the run when it exits.
  boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn(
      std::filesystem::path current_dir, std::shared_ptr<ExecutorApprovalService> approvals, ExecutionEnv env) const;

  bool operator==(const ScriptRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(ScriptRequest, (), (script, language, context, working_dir))

}  // namespace zq::executors

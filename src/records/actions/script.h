// The action that runs a user's or a repository's script (setup, clean-up,
// archive, development server, tool installation) in the user's shell or in
// python3. Starting it, once the workspace's security policy allows its text,
// is the executors' (executors/actions/script.h). Plain value; thread-safe to
// share read-only.
#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string>

namespace zq::executors {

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

  bool operator==(const ScriptRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(ScriptRequest, (), (script, language, context, working_dir))

}  // namespace zq::executors

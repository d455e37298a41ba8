/*
 * Builds the actions that install command-line tools and log in to them, as Bash scripts for a
 * process to run later, and adds ~/.local/bin to the user's shell configuration. Codex gets a
 * single login script made from its resolved command; Cursor and the GitHub CLI each get an
 * install script with a login script chained behind it. Apart from the shell configuration, which
 * is written directly, nothing is installed or changed here.
 */
#include "server/routes/task_attempts/setup_actions.h"

#include <fmt/format.h>

#include <ranges>

#include "executors/agents/codex/base_command.h"
#include "executors/command_builder.h"
#include "utils/fs/fd_io.h"
#include "utils/fs/file_replace.h"
#include "utils/process/shell.h"
#include "utils/process/shell_words.h"
#include "utils/text/text.h"

namespace zq::server::routes::task_attempts {

namespace {

// Used both in the shell configuration and in the Cursor login script. $HOME and $PATH stay
// unexpanded for the shell that reads the line. If the text changes, files holding the old line no
// longer match and get the new one as well.
constexpr std::string_view kPathLine = R"(export PATH="$HOME/.local/bin:$PATH")";

executors::ExecutorAction tool_script(std::string script) {
  return executors::ExecutorAction(executors::ScriptRequest{.script = std::move(script),
                                                            .language = executors::ScriptRequestLanguage::Bash,
                                                            .context = executors::ScriptContext::ToolInstallScript,
                                                            .working_dir = std::nullopt});
}

// Sets the next action of `first`, replacing one it already had, so `first` should be a single
// action.
executors::ExecutorAction then(executors::ExecutorAction first, executors::ExecutorAction second) {
  first.next_action = std::make_unique<executors::ExecutorAction>(std::move(second));
  return first;
}

// The program's path and its arguments come from overrides and the Node.js
// install: a blank or a shell character in them must stay part of the word.
std::expected<std::string, executors::CommandBuildError> quoted_command(const executors::ResolvedCommand& command) {
  std::string script;
  auto add = [&](std::string_view word) -> bool {
    auto quoted = utils::shell_quote(word);
    if (!quoted) return false;
    // Blanks go between words only: for the first word the script is still empty.
    if (!script.empty()) script += ' ';
    script += *quoted;
    return true;
  };
  if (!add(utils::utf8_lossy(command.executable.native())))
    return std::unexpected(executors::CommandBuildError::quote_error("the program path holds a NUL byte"));
  for (const auto& arg : command.args)
    if (!add(arg)) return std::unexpected(executors::CommandBuildError::quote_error("an argument holds a NUL byte"));
  return script;
}

// The installer runs with the user's rights: only an https address, and curl
// held to https for every redirect too.
bool is_https_address(std::string_view address) {
  constexpr std::string_view scheme = "https://";
  return address.starts_with(scheme) && address.size() > scheme.size() && address[scheme.size()] != '/';
}

// Compares whole lines, the last one too when it has no newline. A line that is commented out,
// indented or ends in a carriage return doesn't match.
bool has_line(std::string_view text, std::string_view wanted) {
  for (auto line : std::views::split(text, '\n'))
    if (std::string_view(line.begin(), line.end()) == wanted) return true;
  return false;
}

}  // namespace

// Overrides are applied to the base command with its "login" parameter before it is split into
// parts. The program is then resolved, so the script names the path found here and does not search
// for it again. Each step's failure ends the setup with its own error.
boost::asio::awaitable<std::expected<executors::ExecutorAction, ApiError>> codex_setup(
    executors::agents::codex::Codex codex) {
  auto builder = executors::apply_overrides(executors::CommandBuilder(std::string(executors::agents::codex::kCodexBaseCommand)).params({"login"}),
                                            codex.cmd);
  if (!builder) co_return std::unexpected(ApiError(std::move(builder.error())));
  auto parts = builder->build();
  if (!parts) co_return std::unexpected(ApiError(executors::ExecutorError::command_build(std::move(parts.error()))));
  auto resolving = executors::CommandParts::resolve(std::move(*parts));
  auto resolved = co_await std::move(resolving);
  if (!resolved) co_return std::unexpected(ApiError(std::move(resolved.error())));
  auto script = quoted_command(*resolved);
  if (!script) co_return std::unexpected(ApiError(executors::ExecutorError::command_build(std::move(script.error()))));
  co_return tool_script(std::move(*script));
}

// Written here rather than by the install script: the script security gate
// judges any write outside the workspace as one needing approval.
std::expected<void, std::string> add_local_bin_to_shell_path() {
  const auto file = utils::UnixShell::current_shell().config_file();
  // A shell without a known configuration file is no error; there is just nothing to write.
  if (!file) return {};
  auto content = utils::read_file(*file);
  // Has to stop here: the file is later replaced as a whole, so going on with empty content would
  // lose what the user has in it.
  if (!content) return std::unexpected(fmt::format("Failed to read {}: {}", file->string(), content.error().message()));
  // Makes repeated calls harmless: the line is added once.
  if (has_line(*content, kPathLine)) return {};
  // Without this the new line would be glued to an unfinished last one: "alias a=b" would become
  // "alias a=bexport PATH=…".
  if (!content->empty() && content->back() != '\n') content->push_back('\n');
  *content += kPathLine;
  content->push_back('\n');
  // Keeps the file's permissions, and writes through a link, so a configuration file linked from
  // elsewhere stays a link.
  auto written = utils::replace_file(*file, *content, {.keep_mode = true, .follow_symlinks = true});
  if (!written) return std::unexpected(std::string(written.error().what()));
  return {};
}

// The address ends up in a shell command, so it must pass the https check and also be quotable. An
// installed cursor-agent skips the download, and the login follows either way.
std::expected<executors::ExecutorAction, executors::ExecutorError> cursor_setup(std::string_view installer) {
  const auto quoted_installer = utils::shell_quote(installer);
  if (!is_https_address(installer) || !quoted_installer)
    return std::unexpected(executors::ExecutorError::security_blocked(
        "The Cursor CLI installer address must be an https URL: " + std::string(installer)));
  std::string install = "#!/bin/bash\n"
                        "set -e\n"
                        "if ! command -v cursor-agent &> /dev/null; then\n"
                        "    echo \"Installing Cursor CLI...\"\n"
                        "    curl --proto '=https' --tlsv1.2 -fsSL " +
                        *quoted_installer +
                        " | bash\n"
                        "    echo \"Installation complete!\"\n"
                        "else\n"
                        "    echo \"Cursor CLI already installed\"\n"
                        "fi";
  // The login runs in a shell of its own that sees no PATH change made by the installer and, being
  // non-interactive, doesn't read the user's configuration; so it sets the path itself.
  return then(tool_script(std::move(install)),
              tool_script("#!/bin/bash\nset -e\n" + std::string(kPathLine) + "\ncursor-agent login\n"));
}

boost::asio::awaitable<std::expected<executors::ExecutorAction, executors::ExecutorError>> gh_cli_setup(
    services::setup::ExecutableLookup find) {
  // Looked up before any script is built, so a machine without Homebrew gets a clear error at once
  // instead of a script that fails halfway.
  auto finding = find("brew");
  if (auto brew = co_await std::move(finding); !brew)
    co_return std::unexpected(executors::ExecutorError::executable_not_found("brew"));
  // The login script turns gh's prompts off and gives the choices as flags: sign-in through the
  // browser, https for git, and no SSH key upload.
  co_return then(tool_script("#!/bin/bash\n"
                             "set -e\n"
                             "if ! command -v gh &> /dev/null; then\n"
                             "    echo \"Installing GitHub CLI...\"\n"
                             "    brew install gh\n"
                             "    echo \"Installation complete!\"\n"
                             "else\n"
                             "    echo \"GitHub CLI already installed\"\n"
                             "fi"),
                 tool_script("#!/bin/bash\n"
                             "set -e\n"
                             "export GH_PROMPT_DISABLED=1\n"
                             "gh auth login --web --git-protocol https --skip-ssh-key\n"));
}

}  // namespace zq::server::routes::task_attempts

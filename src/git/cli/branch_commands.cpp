// Branches, remotes, merge bases, fetches and pushes. Network commands never
// prompt for credentials and classify their failures.
#include "git/cli/git_cli.h"
#include "git/cli/output_parsers.h"
#include "git/validation.h"
#include "utils/text/redact.h"
#include "utils/text/text.h"

namespace zq::git {
namespace {

const GitEnv kNoPrompt{{"GIT_TERMINAL_PROMPT", "0"}};

template <class Check>
CliResult<void> require(Check&& result) {
  if (!result) return std::unexpected(GitCliError::command_failed(result.error()));
  return {};
}

CliResult<void> done(CliResult<std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

}  // namespace

CliResult<std::string> GitCli::merge_base(const fs::path& repo, std::string_view a, std::string_view b) const {
  if (auto ok = require(check_revision_argument(a)); !ok) return std::unexpected(ok.error());
  if (auto ok = require(check_revision_argument(b)); !ok) return std::unexpected(ok.error());
  auto fork = git(repo, {"merge-base", "--fork-point", "--end-of-options", std::string(a), std::string(b)});
  auto plain = git(repo, {"merge-base", "--end-of-options", std::string(a), std::string(b)});
  if (!plain) return std::unexpected(std::move(plain.error()));
  return std::string(utils::trim_whitespace(fork ? *fork : *plain));
}

CliResult<std::vector<CliBranch>> GitCli::list_all_branches(const fs::path& repo) const {
  auto out = git(repo, {"branch", "-a", "--sort=-committerdate",
                        "--format=%(refname:short)|%(committerdate:unix)|%(HEAD)"});
  if (!out) return std::unexpected(std::move(out.error()));
  return parse_branch_listing(*out);
}

CliResult<std::vector<RemoteEntry>> GitCli::list_remotes(const fs::path& repo) const {
  auto out = git(repo, {"remote", "-v"});
  if (!out) return std::unexpected(std::move(out.error()));
  auto remotes = parse_remote_listing(*out);
  for (auto& r : remotes) r.url = utils::strip_urls_userinfo_in_text(r.url);
  return remotes;
}

CliResult<std::string> GitCli::get_remote_url(const fs::path& repo, std::string_view remote) const {
  if (auto ok = require(check_remote_argument(remote)); !ok) return std::unexpected(ok.error());
  auto out = git(repo, {"remote", "get-url", "--end-of-options", std::string(remote)});
  if (!out) return std::unexpected(std::move(out.error()));
  return utils::strip_urls_userinfo_in_text(utils::trim_whitespace(*out));
}

CliResult<bool> GitCli::check_remote_branch_exists(const fs::path& repo, std::string_view remote,
                                                   std::string_view branch) const {
  if (auto ok = require(check_remote_argument(remote)); !ok) return std::unexpected(ok.error());
  if (auto ok = require(check_branch_argument(branch)); !ok) return std::unexpected(ok.error());
  auto out = git_with_env(repo, {"ls-remote", "--heads", "--end-of-options", std::string(remote),
                                 "refs/heads/" + std::string(branch)},
                          kNoPrompt);
  if (!out) return std::unexpected(classify_cli_error(std::move(out.error())));
  return !utils::trim_whitespace(*out).empty();
}

CliResult<void> GitCli::fetch_with_refspec(const fs::path& repo, std::string_view remote,
                                           std::string_view refspec) const {
  if (auto ok = require(check_remote_argument(remote)); !ok) return std::unexpected(ok.error());
  if (auto ok = require(check_remote_argument(refspec)); !ok) return std::unexpected(ok.error());
  auto out = git_with_env(repo, {"fetch", "--end-of-options", std::string(remote), std::string(refspec)}, kNoPrompt);
  if (!out) return std::unexpected(classify_cli_error(std::move(out.error())));
  return {};
}

CliResult<void> GitCli::push(const fs::path& repo, std::string_view remote, std::string_view branch,
                             bool force) const {
  if (auto ok = require(check_remote_argument(remote)); !ok) return std::unexpected(ok.error());
  if (auto ok = require(check_branch_argument(branch)); !ok) return std::unexpected(ok.error());
  std::string b(branch);
  std::string refspec = (force ? "+" : "") + ("refs/heads/" + b + ":refs/heads/" + b);
  auto out = git_with_env(repo, {"push", "--end-of-options", std::string(remote), refspec}, kNoPrompt);
  if (!out) return std::unexpected(classify_cli_error(std::move(out.error())));
  return {};
}

CliResult<void> GitCli::update_ref(const fs::path& repo, std::string_view ref, std::string_view value) const {
  if (auto ok = require(check_reference_argument(ref)); !ok) return std::unexpected(ok.error());
  if (auto ok = require(check_revision_argument(value)); !ok) return std::unexpected(ok.error());
  return done(git(repo, {"update-ref", "--end-of-options", std::string(ref), std::string(value)}));
}

CliResult<void> GitCli::delete_branch(const fs::path& repo, std::string_view branch) const {
  if (auto ok = require(check_branch_argument(branch)); !ok) return std::unexpected(ok.error());
  return done(git(repo, {"branch", "-D", "--end-of-options", std::string(branch)}));
}

}  // namespace zq::git

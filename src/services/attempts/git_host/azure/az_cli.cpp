/*
 * Turns pull-request operations into az command lines and maps the JSON that comes back to the
 * shared pull-request and comment types. An operation builds its arguments, passes them through
 * run(), which checks them and starts az, then parses the output into the Az structs and converts
 * those. Values such as branch names and titles are first written to private files, which have to
 * exist until run() returns. A failure at one step is returned at once as a CliError, and the
 * later steps are skipped. URL helpers find the organization in both Azure host forms and compare
 * remote addresses.
 */
#include "services/attempts/git_host/azure/az_cli.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "services/attempts/git_host/cli_output.h"
#include "services/attempts/git_host/cli_runner.h"
#include "services/attempts/git_host/decimal.h"
#include "services/attempts/git_host/private_files.h"
#include "utils/text/redact.h"
#include "utils/text/text.h"

namespace zq::services::git_host {
namespace {

namespace fs = std::filesystem;

// ---- az's JSON output --------------------------------------------------------------

struct AzRepoProject {
  std::string id;
  std::string name;
};
// Lists the fields for generic code to find by name, here and for the structs below. A field that
// is not listed stays invisible to such code, and the member names are spelled like the JSON keys
// for the same reason.
BOOST_DESCRIBE_STRUCT(AzRepoProject, (), (id, name))

struct AzRepoListItem {
  std::string id;
  std::string name;
  AzRepoProject project;
  std::string remoteUrl;
  // An entry without this address cannot match an SSH remote, even if its HTTPS address names the
  // same repository.
  std::optional<std::string> sshUrl;
};
BOOST_DESCRIBE_STRUCT(AzRepoListItem, (), (id, name, project, remoteUrl, sshUrl))

struct AzRepository {
  std::optional<std::string> webUrl;
};
BOOST_DESCRIBE_STRUCT(AzRepository, (), (webUrl))

struct AzCommit {
  std::optional<std::string> commitId;
};
BOOST_DESCRIBE_STRUCT(AzCommit, (), (commitId))

struct AzPrResponse {
  std::int64_t pullRequestId = 0;
  // Left out counts as "active", so the pull request is then reported as open.
  std::optional<std::string> status;
  std::optional<std::string> closedDate;
  std::optional<AzRepository> repository;
  std::optional<AzCommit> lastMergeCommit;
};
BOOST_DESCRIBE_STRUCT(AzPrResponse, (), (pullRequestId, status, closedDate, repository, lastMergeCommit))

struct AzAuthor {
  std::optional<std::string> displayName;
};
BOOST_DESCRIBE_STRUCT(AzAuthor, (), (displayName))

struct AzThreadComment {
  std::optional<std::int64_t> id;
  std::optional<AzAuthor> author;
  std::optional<std::string> content;
  std::optional<std::string> publishedDate;
  // "system" marks entries that are dropped when threads are flattened; a missing type is kept.
  std::optional<std::string> commentType;
};
BOOST_DESCRIBE_STRUCT(AzThreadComment, (), (id, author, content, publishedDate, commentType))

struct AzFilePosition {
  std::optional<std::int64_t> line;
};
BOOST_DESCRIBE_STRUCT(AzFilePosition, (), (line))

struct AzThreadContext {
  std::optional<std::string> filePath;
  // Gives the line of a review comment. Without it the comment keeps its path and has no line.
  std::optional<AzFilePosition> rightFileStart;
};
BOOST_DESCRIBE_STRUCT(AzThreadContext, (), (filePath, rightFileStart))

struct AzThread {
  // A thread without this list adds nothing to the result.
  std::optional<std::vector<AzThreadComment>> comments;
  std::optional<AzThreadContext> threadContext;
};
BOOST_DESCRIBE_STRUCT(AzThread, (), (comments, threadContext))

struct AzThreadsResponse {
  std::vector<AzThread> value;
};
BOOST_DESCRIBE_STRUCT(AzThreadsResponse, (), (value))

// ---- running az ----------------------------------------------------------------------

bool az_auth_failure(std::optional<int>, std::string_view lower_err) {
  // One marker anywhere in the text is enough, and the exit code plays no part. The search is
  // case-sensitive and expects lower-cased text, so a new marker has to be written in lower case.
  for (std::string_view marker :
       {"az login", "not logged in", "authentication", "unauthorized", "credentials", "please run 'az login'"})
    if (lower_err.find(marker) != std::string_view::npos) return true;
  return false;
}

constexpr CliTool kAz{"az", az_auth_failure, "Running Azure CLI command: {} {}"};

// Whether az would replace (part of) the argument by a file's contents.
bool az_would_expand(std::string_view arg) {
  // Two forms count: "@f" and "--x=@f". Only the first "=" is looked at, so "a=b=@f" passes as
  // plain text, its part after that sign being "b=@f".
  if (arg.starts_with('@')) return true;
  const auto eq = arg.find('=');
  return eq != std::string_view::npos && arg.substr(eq + 1).starts_with('@');
}

// "--flag=@FILE" for a new file of `files` holding the value and a line feed, which az drops.
CliResult<std::string> file_flag(PrivateFiles& files, std::string_view flag, std::string_view value) {
  // The file belongs to the caller's PrivateFiles, not to the returned flag. The caller must
  // therefore keep that object alive until az has finished reading.
  auto file = files.add(std::string(value) + "\n", "value");
  if (!file) return std::unexpected(std::move(file.error()));
  return fmt::format("{}=@{}", flag, file->string());
}

// `file_args` are ours ("--x=@FILE"); every other argument must be one az takes as written.
CliResult<std::string> run(const std::vector<std::string>& args, const std::optional<fs::path>& cwd = std::nullopt,
                           const std::vector<std::size_t>& file_args = {}) {
  // Exemption goes by position in args, not by content, so an outside value that happens to look
  // like one of our file flags is still refused. The check covers the whole list before the
  // command is started.
  for (std::size_t i = 0; i < args.size(); ++i)
    if (az_would_expand(args[i]) && std::ranges::find(file_args, i) == file_args.end())
      return std::unexpected(CliError::failed(utils::strip_urls_userinfo_in_text(
          "Refusing to pass an argument that az would read as a file name: " + args[i])));
  return run_cli(kAz, args, cwd);
}

std::vector<std::string_view> split_slash(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto slash = text.find('/');
    pieces.push_back(text.substr(0, slash));
    if (slash == std::string_view::npos) return pieces;
    text.remove_prefix(slash + 1);
  }
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::optional<std::string> org_url_of(std::string_view remote_url) {
  const auto pieces = split_slash(remote_url);
  if (contains(remote_url, kAzureDevOpsHost)) {
    const auto host = std::ranges::find_if(pieces, [](std::string_view p) { return contains(p, kAzureDevOpsHost); });
    if (host == pieces.end() || host + 1 == pieces.end()) return std::nullopt;
    return fmt::format("https://{}/{}", kAzureDevOpsHost, *(host + 1));
  }
  if (contains(remote_url, kAzureLegacyHostSuffix)) {
    const auto host =
        std::ranges::find_if(pieces, [](std::string_view p) { return contains(p, kAzureLegacyHostSuffix); });
    // No end check is needed: the suffix has no slash in it, so when the whole URL contains it,
    // one of the pieces does too.
    return "https://" + std::string(*host);
  }
  return std::nullopt;
}

PullRequestInfo az_pr_to_info(const AzPrResponse& r) {
  PullRequestInfo info;
  info.number = r.pullRequestId;
  if (r.repository && r.repository->webUrl)
    info.url = fmt::format("{}/pullrequest/{}", *r.repository->webUrl, r.pullRequestId);
  else
    info.url = fmt::format("pullrequest/{}", r.pullRequestId);
  // Lower-cased first, so "Completed" and "completed" both mean merged. A status outside the three
  // known words becomes unknown instead of failing the whole call.
  const std::string status = utils::to_lower_unicode(r.status.value_or("active"));
  info.status = status == "active"      ? MergeStatus::open
                : status == "completed" ? MergeStatus::merged
                : status == "abandoned" ? MergeStatus::closed
                                        : MergeStatus::unknown;
  // Filled from the closing date whatever the status is, so an abandoned pull request carries a
  // time here as well. A date that cannot be parsed leaves it empty.
  if (r.closedDate) info.merged_at = utils::parse_timestamp(*r.closedDate);
  if (r.lastMergeCommit) info.merge_commit_sha = r.lastMergeCommit->commitId;
  return info;
}

CliResult<PullRequestInfo> parse_pr_response(const std::string& out) {
  auto r = read_cli_json<AzPrResponse>(out, "Failed to parse PR response");
  if (!r) return std::unexpected(std::move(r.error()));
  return az_pr_to_info(*r);
}

// Path and line belong to the thread, so they are worked out once and copied to all of its
// comments. Whether there is a path decides the kind of comment produced.
std::vector<UnifiedPrComment> flatten_threads(const AzThreadsResponse& threads) {
  std::vector<UnifiedPrComment> out;
  for (const auto& thread : threads.value) {
    if (!thread.comments) continue;
    std::optional<std::string> path;
    std::optional<std::int64_t> line;
    if (thread.threadContext) {
      path = thread.threadContext->filePath;
      if (thread.threadContext->rightFileStart) line = thread.threadContext->rightFileStart->line;
    }
    for (const auto& c : *thread.comments) {
      if (c.commentType == "system") continue;
      std::string author = c.author && c.author->displayName ? *c.author->displayName : std::string("unknown");
      std::string body = c.content.value_or("");
      std::optional<utils::Timestamp> published;
      if (c.publishedDate) published = utils::parse_timestamp(*c.publishedDate);
      // A missing or unreadable date becomes the current time, so that the comment still has a
      // place in the sorted list, after those with past dates.
      const utils::Timestamp created_at = published.value_or(utils::now_utc());
      const std::int64_t id = c.id.value_or(0);
      // The two kinds hold the id differently: as a number in a review comment, as text in a
      // general one. A missing id is 0 in both.
      if (path)
        out.push_back(UnifiedPrComment{PrReviewComment{id, std::move(author), std::nullopt, std::move(body), created_at,
                                                       std::nullopt, *path, line, std::nullopt, std::nullopt}});
      else
        out.push_back(UnifiedPrComment{
            PrComment{std::to_string(id), std::move(author), std::nullopt, std::move(body), created_at, std::nullopt}});
    }
  }
  // Comments were gathered thread by thread, so they need one sort across all threads.
  sort_comments(out);
  return out;
}


}  // namespace

std::string normalize_remote_url(std::string_view url) {
  std::string s = utils::to_lower_unicode(url);
  if (s.starts_with("ssh://")) s.erase(0, 6);
  while (s.ends_with('/')) s.pop_back();
  while (s.ends_with(".git")) s.resize(s.size() - 4);
  return s;
}

bool remote_urls_match(std::string_view a, std::string_view b) {
  return normalize_remote_url(utils::strip_urls_userinfo_in_text(a)) ==
         normalize_remote_url(utils::strip_urls_userinfo_in_text(b));
}

std::optional<std::pair<std::string, std::int64_t>> AzCli::parse_pr_url(std::string_view url) {
  const std::string lower = utils::to_lower_unicode(url);
  // Split from the URL as given, not from the lower-cased copy, so the organization keeps its
  // case. It also means that the "pullrequest" piece has to be in lower case to be found.
  const auto pieces = split_slash(url);
  const auto is_pr = [](std::string_view p) { return p == "pullrequest"; };
  if (contains(lower, kAzureDevOpsHost) && contains(lower, "/pullrequest/")) {
    const auto pr = std::ranges::find_if(pieces, is_pr);
    if (pr != pieces.end() && pr + 1 != pieces.end()) {
      // The whole piece has to be a number: "12" and "-3" are accepted, "12x" and the empty piece
      // after a trailing slash are not, and end the parse with nullopt.
      const auto number = parse_i64(*(pr + 1));
      if (!number) return std::nullopt;
      const auto host = std::ranges::find_if(pieces, [](std::string_view p) { return contains(p, kAzureDevOpsHost); });
      if (host != pieces.end() && host + 1 != pieces.end()) return std::pair(std::string(*(host + 1)), *number);
    }
  }
  if (contains(lower, kAzureLegacyHostSuffix) && contains(lower, "/pullrequest/")) {
    for (std::string_view host : pieces) {
      if (!host.ends_with(kAzureLegacyHostSuffix)) continue;
      const auto pr = std::ranges::find_if(pieces, is_pr);
      if (pr == pieces.end() || pr + 1 == pieces.end()) continue;
      const auto number = parse_i64(*(pr + 1));
      if (!number) return std::nullopt;
      // The organization is the host without its suffix: "org.visualstudio.com" gives "org".
      return std::pair(std::string(host.substr(0, host.size() - kAzureLegacyHostSuffix.size())), *number);
    }
  }
  return std::nullopt;
}

CliResult<AzureRepoInfo> AzCli::get_repo_info(const fs::path& repo_path, const std::string& remote_url) const {
  // Runs inside the repository because --detect lets az take the organization from the git remotes
  // there.
  auto out = run({"repos", "list", "--detect", "true", "--output", "json"}, repo_path);
  if (!out) return std::unexpected(std::move(out.error()));
  auto list = read_cli_json<std::vector<AzRepoListItem>>(*out, "Failed to parse repos list");
  if (!list) return std::unexpected(std::move(list.error()));
  // Chooses which of an entry's two addresses is compared. An SSH remote is never held against the
  // HTTPS address, nor the other way round.
  const bool ssh = remote_url.starts_with("git@") || remote_url.starts_with("ssh://");
  const auto match = std::ranges::find_if(*list, [&](const AzRepoListItem& item) {
    // SSH URLs are compared as given: their user part is part of the address.
    if (ssh) return item.sshUrl && normalize_remote_url(*item.sshUrl) == normalize_remote_url(remote_url);
    return remote_urls_match(item.remoteUrl, remote_url);
  });
  if (match == list->end())
    return std::unexpected(CliError::unexpected_output(
        utils::strip_urls_userinfo_in_text("No repo found matching remote URL: " + remote_url)));
  // Uses the entry's HTTPS address even when the SSH one matched, so org_url_of has one kind of
  // URL to deal with.
  auto org_url = org_url_of(match->remoteUrl);
  if (!org_url)
    return std::unexpected(CliError::unexpected_output(
        utils::strip_urls_userinfo_in_text("Could not extract organization URL from: " + match->remoteUrl)));
  // All five fields are strings filled by position, so swapped values would still compile. The
  // order is that of AzureRepoInfo: a name comes before its id.
  AzureRepoInfo info{*org_url, match->project.name, match->project.id, match->name, match->id};
  spdlog::debug("{}", utils::strip_urls_userinfo_in_text(fmt::format(
                          "Got Azure DevOps repo info: org_url='{}', project='{}' ({}), repo='{}' ({})", info.org_url,
                          info.project_name, info.project_id, info.repo_name, info.repo_id)));
  return info;
}

CliResult<std::vector<UnifiedPrComment>> AzCli::get_pr_threads(const std::string& org_url,
                                                               const std::string& project_id,
                                                               const std::string& repo_id, std::int64_t number) const {
  // The three route parameters are separate arguments after their flag. Since the ids follow an
  // "=", an id starting with "@" makes run() refuse the call.
  auto out = run({"devops", "invoke", "--area", "git", "--resource", "pullRequestThreads", "--route-parameters",
                  "project=" + project_id, "repositoryId=" + repo_id, "pullRequestId=" + std::to_string(number),
                  "--organization", org_url, "--api-version", "7.0", "--output", "json"});
  if (!out) return std::unexpected(std::move(out.error()));
  auto threads = read_cli_json<AzThreadsResponse>(*out, "Failed to parse threads");
  if (!threads) return std::unexpected(std::move(threads.error()));
  return flatten_threads(*threads);
}

CliResult<std::vector<PullRequestInfo>> AzCli::list_prs_for_branch(const std::string& org_url,
                                                                   const std::string& project_name,
                                                                   const std::string& repo_name,
                                                                   const std::string& branch) const {
  auto files = PrivateFiles::create();
  if (!files) return std::unexpected(std::move(files.error()));
  auto source = file_flag(*files, "--source-branch", branch);
  if (!source) return std::unexpected(std::move(source.error()));
  // The 9 is the index of *source in this list, counted from 0. An argument added or removed
  // before it must change that number, or run() refuses the branch flag. Status "all" brings in
  // merged and abandoned pull requests as well as open ones.
  auto out = run({"repos", "pr", "list", "--organization", org_url, "--project", project_name, "--repository",
                  repo_name, *source, "--status", "all", "--output", "json"},
                 std::nullopt, {9});
  if (!out) return std::unexpected(std::move(out.error()));
  auto list = read_cli_json<std::vector<AzPrResponse>>(*out, "Failed to parse PR list");
  if (!list) return std::unexpected(std::move(list.error()));
  std::vector<PullRequestInfo> prs;
  prs.reserve(list->size());
  for (const auto& p : *list) prs.push_back(az_pr_to_info(p));
  return prs;
}

CliResult<PullRequestInfo> AzCli::view_pr(const std::string& pr_url) const {
  const auto parsed = parse_pr_url(pr_url);
  if (!parsed)
    return std::unexpected(CliError::unexpected_output(
        utils::strip_urls_userinfo_in_text("Could not parse Azure DevOps PR URL: " + pr_url)));
  const std::string org_url = fmt::format("https://{}/{}", kAzureDevOpsHost, parsed->first);
  auto out = run({"repos", "pr", "show", "--id", std::to_string(parsed->second), "--organization", org_url, "--output",
                  "json"});
  if (!out) return std::unexpected(std::move(out.error()));
  return parse_pr_response(*out);
}

CliResult<PullRequestInfo> AzCli::create_pr(const CreatePrRequest& request, const std::string& org_url,
                                            const std::string& project_name, const std::string& repo_name) const {
  // Has to live until run() has returned, as the arguments name files that belong to it.
  auto files = PrivateFiles::create();
  if (!files) return std::unexpected(std::move(files.error()));
  std::vector<std::string> args{"repos", "pr", "create", "--organization", org_url, "--project", project_name,
                                "--repository", repo_name};
  std::vector<std::size_t> file_args;
  const auto add_file = [&](std::string_view flag, std::string_view value) -> CliResult<void> {
    auto arg = file_flag(*files, flag, value);
    if (!arg) return std::unexpected(std::move(arg.error()));
    // Taken before the push, so it is the index the new argument will get. The fixed part has 9
    // entries, so the source branch is 9, the target 10, the title 11 and a body 12.
    file_args.push_back(args.size());
    args.push_back(std::move(*arg));
    return {};
  };
  // Points at the request's strings instead of copying them; the request outlives the loop. A
  // value that cannot be written ends the call before az starts.
  const std::pair<std::string_view, const std::string*> values[] = {
      {"--source-branch", &request.head_branch}, {"--target-branch", &request.base_branch}, {"--title", &request.title}};
  for (const auto& [flag, value] : values)
    if (auto step = add_file(flag, *value); !step) return std::unexpected(std::move(step.error()));
  // An empty body counts as present and goes through a file. A missing one is sent as the flag
  // followed by an empty argument, so --description is passed either way.
  if (request.body) {
    if (auto step = add_file("--description", *request.body); !step) return std::unexpected(std::move(step.error()));
  } else {
    args.emplace_back("--description");
    args.emplace_back();
  }
  args.insert(args.end(), {"--output", "json"});
  // A draft setting that was not given counts as false.
  if (request.draft.value_or(false)) args.emplace_back("--draft");
  auto out = run(args, std::nullopt, file_args);
  if (!out) return std::unexpected(std::move(out.error()));
  return parse_pr_response(*out);
}

}  // namespace zq::services::git_host

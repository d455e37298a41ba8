/*
 * Builds the argument lists for gh, runs them through run_cli and converts the replies into the
 * provider-neutral records. Most commands ask for JSON, which read_cli_json turns into the private
 * Gh structs before the fields are moved or mapped across; creation prints plain text and goes
 * through parse_pr_create_text instead. get_repo_info comes first in practice for the methods
 * taking a GitHubRepoInfo, as it supplies owner, name and host. Every call blocks, and the first
 * error ends the method and is returned as it is.
 */
#include "services/attempts/git_host/github/gh_cli.h"

#include <fmt/format.h>

#include <array>

#include "services/attempts/git_host/cli_output.h"
#include "services/attempts/git_host/cli_runner.h"
#include "services/attempts/git_host/decimal.h"
#include "services/attempts/git_host/private_files.h"
#include "utils/text/text.h"

namespace zq::services::git_host {
namespace {

namespace fs = std::filesystem;
using utils::Timestamp;

// ---- gh's JSON output ------------------------------------------------------------

struct GhRepoOwner {
  std::string login;
};
// The described member names are the JSON keys, so in all these structs they follow gh's spelling
// and cannot be renamed freely. They must also agree with the field list each command passes to
// --json.
BOOST_DESCRIBE_STRUCT(GhRepoOwner, (), (login))

struct GhRepoViewResponse {
  GhRepoOwner owner;
  std::string name;
  // Read only to derive the host for GitHubRepoInfo.
  std::string url;
};
BOOST_DESCRIBE_STRUCT(GhRepoViewResponse, (), (owner, name, url))

struct GhPrListExtendedResponse {
  std::int64_t number = 0;
  std::string url;
  std::string title;
  std::string headRefName;
  std::string baseRefName;
  static constexpr std::array json_optional_keys{std::string_view("title")};
};
BOOST_DESCRIBE_STRUCT(GhPrListExtendedResponse, (), (number, url, title, headRefName, baseRefName))

struct GhMergeCommit {
  // Both this and the mergeCommit that holds it are optional; if either is missing, the resulting
  // record has no commit hash.
  std::optional<std::string> oid;
};
BOOST_DESCRIBE_STRUCT(GhMergeCommit, (), (oid))

struct GhPrResponse {
  std::int64_t number = 0;
  std::string url;
  std::string state;
  std::optional<Timestamp> mergedAt;
  std::optional<GhMergeCommit> mergeCommit;
  // An absent state pairs with pr_response_to_info, which reads an empty string as OPEN.
  static constexpr std::array json_optional_keys{std::string_view("state")};
};
BOOST_DESCRIBE_STRUCT(GhPrResponse, (), (number, url, state, mergedAt, mergeCommit))

struct GhUserLogin {
  std::optional<std::string> login;
};
BOOST_DESCRIBE_STRUCT(GhUserLogin, (), (login))

struct GhCommentResponse {
  std::string id;
  std::optional<GhUserLogin> author;
  std::string authorAssociation;
  std::string body;
  // When no time is given, the conversion puts the current time in its place.
  std::optional<Timestamp> createdAt;
  std::string url;
  static constexpr std::array json_optional_keys{std::string_view("authorAssociation"), std::string_view("body"),
                                                 std::string_view("url")};
};
BOOST_DESCRIBE_STRUCT(GhCommentResponse, (), (id, author, authorAssociation, body, createdAt, url))

struct GhCommentsWrapper {
  std::vector<GhCommentResponse> comments;
};
BOOST_DESCRIBE_STRUCT(GhCommentsWrapper, (), (comments))

struct GhReviewCommentResponse {
  // These records come from the REST interface through gh api, hence the numeric id, the
  // snake_case keys and user in place of author.
  std::int64_t id = 0;
  std::optional<GhUserLogin> user;
  std::string body;
  std::optional<Timestamp> created_at;
  std::string html_url;
  std::string path;
  std::optional<std::int64_t> line;
  std::optional<std::string> side;
  std::string diff_hunk;
  std::string author_association;
  static constexpr std::array json_optional_keys{std::string_view("body"), std::string_view("html_url"),
                                                 std::string_view("path"), std::string_view("diff_hunk"),
                                                 std::string_view("author_association")};
};
BOOST_DESCRIBE_STRUCT(GhReviewCommentResponse, (),
                      (id, user, body, created_at, html_url, path, line, side, diff_hunk, author_association))

// ---- running gh --------------------------------------------------------------------

bool gh_auth_failure(std::optional<int> exit_code, std::string_view lower_err) {
  // This exit code settles the matter whatever the text says. With other codes the phrases decide,
  // and they must be written in lower case because run_cli passes lowered text.
  if (exit_code == 4) return true;
  for (std::string_view phrase :
       {"authentication failed", "must authenticate", "bad credentials", "unauthorized", "gh auth login"})
    if (lower_err.find(phrase) != std::string_view::npos) return true;
  return false;
}

// The empty run_log means that gh runs write no debug line.
constexpr CliTool kGh{"gh", gh_auth_failure, {}};

// Yields views into the given text, which must outlive them. A final newline adds no empty line:
// "a\r\nb\n" gives "a" and "b", while a blank line in the middle is kept as an empty view.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !space(text[i])) ++i;
    // Trailing whitespace leaves start at the end of the text, and this test keeps it from adding
    // an empty word.
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// A missing user and a user without a login both give "unknown".
std::string author_of(const std::optional<GhUserLogin>& user) {
  return user && user->login ? *user->login : std::string("unknown");
}

PullRequestInfo pr_response_to_info(const GhPrResponse& r) {
  // Upper-casing makes the comparison independent of case. A state other than the three below
  // stays MergeStatus::unknown and is not an error.
  const std::string state = r.state.empty() ? std::string("OPEN") : utils::ascii_upper(r.state);
  MergeStatus status = MergeStatus::unknown;
  if (state == "OPEN") status = MergeStatus::open;
  else if (state == "MERGED") status = MergeStatus::merged;
  else if (state == "CLOSED") status = MergeStatus::closed;
  std::optional<std::string> sha;
  if (r.mergeCommit) sha = r.mergeCommit->oid;
  return PullRequestInfo{r.number, r.url, status, r.mergedAt, sha};
}

}  // namespace

std::string gh_error_text(const GhCliError& e) {
  switch (e.kind) {
    // run_cli leaves the text empty for this kind, so the message stands without it.
    case CliError::Kind::NotAvailable: return "GitHub CLI (`gh`) executable not found or not runnable";
    case CliError::Kind::CommandFailed: return "GitHub CLI command failed: " + e.text;
    case CliError::Kind::AuthFailed: return "GitHub CLI authentication failed: " + e.text;
    case CliError::Kind::UnexpectedOutput: break;
  }
  return "GitHub CLI returned unexpected output: " + e.text;
}

std::string GitHubRepoInfo::repo_spec() const {
  // With host h, owner o and name r this gives "h/o/r", and without a host "o/r"; gh accepts both
  // forms after --repo.
  return hostname ? fmt::format("{}/{}/{}", *hostname, owner, repo_name) : fmt::format("{}/{}", owner, repo_name);
}

// Takes the host out of a URL in lower case, without user part or port. An authority of
// "me@Git:8443" becomes "Git:8443", then "Git", then "git". Text without "://", such as the
// scp-like form of a git remote, gives nothing.
std::optional<std::string> url_host(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  std::string_view rest = url.substr(scheme_end + 3);
  // The path, query and fragment go first, so that an '@' or ':' inside them cannot be taken for
  // part of the authority.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // A bracketed IPv6 host contains colons itself, so it is cut at the bracket, not at the first
    // colon: "[::1]:80" gives "[::1]".
    rest = rest.substr(0, close + 1);
  } else {
    rest = rest.substr(0, rest.find(':'));
  }
  if (rest.empty()) return std::nullopt;
  return utils::to_lower_unicode(rest);
}

CliResult<std::string> GhCli::run(const std::vector<std::string>& args, const std::optional<fs::path>& cwd) const {
  return run_cli(kGh, args, cwd);
}

CliResult<GitHubRepoInfo> GhCli::get_repo_info(const std::string& remote_url, const fs::path& repo_path) const {
  auto out = run({"repo", "view", remote_url, "--json", "owner,name,url"}, repo_path);
  if (!out) return std::unexpected(std::move(out.error()));
  // The false keeps gh's raw output out of the error text; the other JSON reads in this class
  // include it.
  auto r = read_cli_json<GhRepoViewResponse>(*out, "Failed to parse gh repo view response", false);
  if (!r) return std::unexpected(std::move(r.error()));
  // The host comes from the URL gh reports, not from remote_url, so a remote written without a
  // scheme still gets one.
  return GitHubRepoInfo{std::move(r->owner.login), std::move(r->name), url_host(r->url)};
}

CliResult<PullRequestInfo> GhCli::view_pr(const std::string& pr_url) const {
  auto out = run({"pr", "view", pr_url, "--json", "number,url,state,mergedAt,mergeCommit"});
  if (!out) return std::unexpected(std::move(out.error()));
  auto r = read_cli_json<GhPrResponse>(*out, "Failed to parse gh pr view response");
  if (!r) return std::unexpected(std::move(r.error()));
  return pr_response_to_info(*r);
}

CliResult<std::vector<OpenPrInfo>> GhCli::list_open_prs(const std::string& owner, const std::string& repo_name) const {
  // Only owner and name are passed here, without a host part, so gh chooses the host itself.
  auto out = run({"pr", "list", "--repo", owner + "/" + repo_name, "--state", "open", "--json",
                  "number,url,title,headRefName,baseRefName"});
  if (!out) return std::unexpected(std::move(out.error()));
  auto r = read_cli_json<std::vector<GhPrListExtendedResponse>>(*out, "Failed to parse gh pr list response");
  if (!r) return std::unexpected(std::move(r.error()));
  std::vector<OpenPrInfo> prs;
  prs.reserve(r->size());
  for (auto& p : *r)
    prs.push_back(OpenPrInfo{p.number, std::move(p.url), std::move(p.title), std::move(p.headRefName),
                             std::move(p.baseRefName)});
  return prs;
}

CliResult<std::vector<PullRequestInfo>> GhCli::list_prs_for_branch(const GitHubRepoInfo& repo,
                                                                   const std::string& branch) const {
  // Asking for all states brings in merged and closed pull requests of the branch as well as open
  // ones.
  auto out = run({"pr", "list", "--repo", repo.repo_spec(), "--state", "all", "--head", branch, "--json",
                  "number,url,state,mergedAt,mergeCommit"});
  if (!out) return std::unexpected(std::move(out.error()));
  auto r = read_cli_json<std::vector<GhPrResponse>>(*out, "Failed to parse gh pr list response");
  if (!r) return std::unexpected(std::move(r.error()));
  std::vector<PullRequestInfo> prs;
  prs.reserve(r->size());
  for (const auto& p : *r) prs.push_back(pr_response_to_info(p));
  return prs;
}

CliResult<std::vector<PrComment>> GhCli::get_pr_comments(const GitHubRepoInfo& repo, std::int64_t number) const {
  // This returns the conversation comments only; comments attached to lines of the diff come from
  // get_pr_review_comments.
  auto out = run({"pr", "view", std::to_string(number), "--repo", repo.repo_spec(), "--json", "comments"});
  if (!out) return std::unexpected(std::move(out.error()));
  auto r = read_cli_json<GhCommentsWrapper>(*out, "Failed to parse gh pr view --json comments response");
  if (!r) return std::unexpected(std::move(r.error()));
  std::vector<PrComment> comments;
  comments.reserve(r->comments.size());
  for (auto& c : r->comments)
    comments.push_back(PrComment{std::move(c.id), author_of(c.author), std::move(c.authorAssociation),
                                 std::move(c.body), c.createdAt.value_or(utils::now_utc()), std::move(c.url)});
  return comments;
}

CliResult<std::vector<PrReviewComment>> GhCli::get_pr_review_comments(const GitHubRepoInfo& repo,
                                                                      std::int64_t number) const {
  std::vector<std::string> args{"api", fmt::format("repos/{}/{}/pulls/{}/comments", repo.owner, repo.repo_name, number)};
  // An API path has no room for a host, so it travels in its own flag here, whereas the pr
  // commands carry it inside repo_spec.
  if (repo.hostname) {
    args.emplace_back("--hostname");
    args.push_back(*repo.hostname);
  }
  auto out = run(args);
  if (!out) return std::unexpected(std::move(out.error()));
  auto r = read_cli_json<std::vector<GhReviewCommentResponse>>(*out, "Failed to parse review comments API response");
  if (!r) return std::unexpected(std::move(r.error()));
  std::vector<PrReviewComment> comments;
  comments.reserve(r->size());
  for (auto& c : *r)
    comments.push_back(PrReviewComment{c.id, author_of(c.user), std::move(c.author_association), std::move(c.body),
                                       c.created_at.value_or(utils::now_utc()), std::move(c.html_url),
                                       std::move(c.path), c.line, std::move(c.side), std::move(c.diff_hunk)});
  return comments;
}

CliResult<PullRequestInfo> GhCli::create_pr(const CreatePrRequest& request, const GitHubRepoInfo& repo,
                                            const fs::path& repo_path) const {
  // The body goes through a file, which keeps long or multi-line text off the command line. files
  // stays in scope until the run is over, because gh reads the path while it runs.
  auto files = PrivateFiles::create();
  if (!files) return std::unexpected(std::move(files.error()));
  // An absent body is added as an empty string, so --body-file is always passed and gh is not left
  // to ask for a body.
  auto body = files->add(request.body.value_or(std::string()), "body");
  if (!body) return std::unexpected(std::move(body.error()));
  std::vector<std::string> args{"pr",         "create", "--repo",  repo.repo_spec(), "--head",
                                request.head_branch, "--base", request.base_branch, "--title", request.title,
                                "--body-file", body->string()};
  if (request.draft.value_or(false)) args.emplace_back("--draft");
  auto out = run(args, repo_path);
  if (!out) return std::unexpected(std::move(out.error()));
  // gh pr create prints text, not JSON, so the number has to be recovered from the URL in it.
  return parse_pr_create_text(*out);
}

CliResult<void> GhCli::pr_checkout(const fs::path& repo_path, const std::string& owner, const std::string& repo_name,
                                   std::int64_t number) const {
  // With --force gh resets an existing local branch to the state of the pull request, so commits
  // held only on that branch are dropped from it.
  auto out = run({"pr", "checkout", std::to_string(number), "--repo", owner + "/" + repo_name, "--force"}, repo_path);
  if (!out) return std::unexpected(std::move(out.error()));
  return {};
}

// Finds the pull request URL in gh's text and takes the number from its last path segment. Output
// ending in "/pull/42," loses the comma and gives 42. No URL, or a URL without a usable number, is
// reported as UnexpectedOutput.
CliResult<PullRequestInfo> GhCli::parse_pr_create_text(std::string_view output) {
  const std::vector<std::string_view> lines = split_lines(output);
  std::optional<std::string> url;
  // Lines are searched from the last one up, so a URL near the end wins over one in an earlier
  // notice. Within a line the first matching word is taken.
  for (auto line = lines.rbegin(); line != lines.rend() && !url; ++line) {
    for (std::string_view word : split_whitespace(*line)) {
      while (!word.empty() && (word.front() == '<' || word.front() == '>')) word.remove_prefix(1);
      while (!word.empty() && (word.back() == '<' || word.back() == '>')) word.remove_suffix(1);
      if (word.starts_with("http") && word.find("/pull/") != std::string_view::npos) {
        url.emplace(word);
        break;
      }
    }
  }
  if (!url)
    return std::unexpected(CliError::unexpected_output(
        fmt::format("gh pr create did not return a pull request URL; raw output: {}", output)));
  while (!url->empty() && (url->back() == '.' || url->back() == ',' || url->back() == ';')) url->pop_back();
  // Non-digits are trimmed from the end only: "42#new" becomes "42", but "files" becomes empty and
  // parse_i64 then refuses it. The stored URL keeps its suffix.
  std::string_view tail = std::string_view(*url).substr(url->rfind('/') + 1);
  while (!tail.empty() && (tail.back() < '0' || tail.back() > '9')) tail.remove_suffix(1);
  auto number = parse_i64(tail);
  if (!number)
    return std::unexpected(
        CliError::unexpected_output(fmt::format("Failed to parse PR number from URL '{}': {}", *url, number.error())));
  // The text names no state, so a pull request just created is taken as open, with no merge time
  // or commit.
  return PullRequestInfo{*number, *url, MergeStatus::open, std::nullopt, std::nullopt};
}

}  // namespace zq::services::git_host

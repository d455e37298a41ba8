/*
 * Runs the Azure CLI to look up a repository, list, show and create pull requests, and read their
 * comment threads, then turns az's JSON into the host-neutral types. A call assembles an argument
 * list, passes it through run(), which refuses arguments az would expand into file contents, and
 * parses the output with read_output(). Free text such as titles and branch names travels in files
 * owned by a ValueFiles object, which must stay alive until az has finished. Failures come back as
 * CliError values, either CommandFailed or UnexpectedOutput when made here.
 */
#include "services/git_host/azure/az_cli.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "services/git_host/cli_runner.h"
#include "services/git_host/decimal.h"
#include "utils/json/record.h"
#include "utils/redact.h"
#include "utils/text.h"

namespace zq::services::git_host {
namespace {

namespace fs = std::filesystem;

// ---- az's JSON output --------------------------------------------------------------

struct AzRepoProject {
  std::string id;
  std::string name;
};
BOOST_DESCRIBE_STRUCT(AzRepoProject, (), (id, name))

struct AzRepoListItem {
  std::string id;
  std::string name;
  AzRepoProject project;
  // The describe macro exposes members by name, so they keep the camelCase spelling of az's keys.
  std::string remoteUrl;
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
  // The fields below are optional, so a response that lacks them can still be converted;
  // az_pr_to_info() picks the fallbacks.
  std::int64_t pullRequestId = 0;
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
  std::optional<std::string> commentType;
};
BOOST_DESCRIBE_STRUCT(AzThreadComment, (), (id, author, content, publishedDate, commentType))

struct AzFilePosition {
  std::optional<std::int64_t> line;
};
BOOST_DESCRIBE_STRUCT(AzFilePosition, (), (line))

struct AzThreadContext {
  std::optional<std::string> filePath;
  std::optional<AzFilePosition> rightFileStart;
};
BOOST_DESCRIBE_STRUCT(AzThreadContext, (), (filePath, rightFileStart))

struct AzThread {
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
  for (std::string_view marker :
       {"az login", "not logged in", "authentication", "unauthorized", "credentials", "please run 'az login'"})
    if (lower_err.find(marker) != std::string_view::npos) return true;
  return false;
}

constexpr CliTool kAz{"az", az_auth_failure, "Running Azure CLI command: {} {}"};

CliError unexpected(std::string text) { return CliError{CliError::Kind::UnexpectedOutput, std::move(text)}; }
CliError failed(std::string text) { return CliError{CliError::Kind::CommandFailed, std::move(text)}; }

// Whether az would replace (part of) the argument by a file's contents.
bool az_would_expand(std::string_view arg) {
  if (arg.starts_with('@')) return true;
  // Just the first '=' counts: "--title=@x" is caught, while for "a=b=@c" the part looked at is
  // "b=@c", which doesn't start with '@'.
  const auto eq = arg.find('=');
  return eq != std::string_view::npos && arg.substr(eq + 1).starts_with('@');
}

// A private directory of value files for one run; removed with its contents
// when the run ends.
class ValueFiles {
 public:
  // mkdtemp() overwrites the XXXXXX in place, so the template has to be a mutable string, and the
  // same string then holds the real path.
  static CliResult<ValueFiles> create() {
    std::string templ = (fs::temp_directory_path() / "zelqo-az-XXXXXX").string();
    if (!::mkdtemp(templ.data()))  // 0700
      return std::unexpected(failed("Failed to create temp directory: " +
                                    std::error_code(errno, std::generic_category()).message()));
    return ValueFiles(templ);
  }
  // Emptying the source's path leaves one owner, so the directory isn't deleted when the
  // moved-from object is destroyed.
  ValueFiles(ValueFiles&& other) noexcept : dir_(std::exchange(other.dir_, {})) {}
  // Assigning would first have to remove the directory already held, so it is ruled out.
  ValueFiles& operator=(ValueFiles&&) = delete;
  ~ValueFiles() {
    // An empty path marks a moved-from object.
    if (dir_.empty()) return;
    // The error_code overload keeps a failed removal from throwing out of the destructor; the
    // failure is ignored.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // "--flag=@FILE" for a file holding the value and a line feed, which az drops.
  CliResult<std::string> flag(std::string_view flag, std::string_view value) {
    // Files are named 1, 2, 3 and so on, so values within one run don't collide.
    const fs::path file = dir_ / std::to_string(++count_);
    // O_EXCL fails on an existing name instead of reusing it, and O_CLOEXEC keeps the descriptor
    // from being inherited by a program started meanwhile.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
      return std::unexpected(failed("Failed to create temp file: " + std::error_code(errno, std::generic_category()).message()));
    const std::string data = std::string(value) + "\n";
    std::size_t written = 0;
    // write() may accept fewer bytes than asked, so the loop resumes at the first unwritten byte.
    // An interrupted call is repeated without advancing.
    while (written < data.size()) {
      const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Taken before close(), which may overwrite errno.
        const std::string reason = std::error_code(errno, std::generic_category()).message();
        ::close(fd);
        return std::unexpected(failed("Failed to write value: " + reason));
      }
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return fmt::format("{}=@{}", flag, file.string());
  }

 private:
  explicit ValueFiles(fs::path dir) : dir_(std::move(dir)) {}
  fs::path dir_;
  int count_ = 0;
};

// `file_args` are ours ("--x=@FILE"); every other argument must be one az takes as written.
CliResult<std::string> run(const std::vector<std::string>& args, const std::optional<fs::path>& cwd = std::nullopt,
                           const std::vector<std::size_t>& file_args = {}) {
  // file_args holds positions in args, not values. An argument such as "@name" at an unlisted
  // position makes the call fail before az is started, with credentials in URLs stripped from the
  // message.
  for (std::size_t i = 0; i < args.size(); ++i)
    if (az_would_expand(args[i]) && std::ranges::find(file_args, i) == file_args.end())
      return std::unexpected(failed(utils::strip_urls_userinfo_in_text(
          "Refusing to pass an argument that az would read as a file name: " + args[i])));
  return run_cli(kAz, args, cwd);
}

// Parses az's output as T after trimming surrounding whitespace. On failure the error joins the
// caller's description, the parser's message and the raw output.
template <class T>
CliResult<T> read_output(const std::string& out, std::string_view what) {
  auto parsed = utils::json::from_json<T>(utils::trim_whitespace(out));
  if (parsed) return std::move(*parsed);
  return std::unexpected(unexpected(fmt::format("{}: {}; raw: {}", what, parsed.error().to_string(), out)));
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

// Derives the organization's base URL from a repository URL. On the current host the organization
// is the path piece after the host; on the legacy host it is part of the host name. Anything else
// gives nullopt.
std::optional<std::string> org_url_of(std::string_view remote_url) {
  const auto pieces = split_slash(remote_url);
  if (contains(remote_url, kAzureDevOpsHost)) {
    // Searching by substring also finds a host piece with a user part in front, such as "user@"
    // plus the host. The result is rebuilt from the constant, so that user part is dropped.
    const auto host = std::ranges::find_if(pieces, [](std::string_view p) { return contains(p, kAzureDevOpsHost); });
    if (host == pieces.end() || host + 1 == pieces.end()) return std::nullopt;
    return fmt::format("https://{}/{}", kAzureDevOpsHost, *(host + 1));
  }
  if (contains(remote_url, kAzureLegacyHostSuffix)) {
    const auto host =
        std::ranges::find_if(pieces, [](std::string_view p) { return contains(p, kAzureLegacyHostSuffix); });
    // The suffix was found in the whole URL, so as long as it holds no slash it lies within one
    // piece and find_if can't return end().
    return "https://" + std::string(*host);
  }
  return std::nullopt;
}

// Converts one PR from az's shape. Without a repository webUrl the link is just the relative
// "pullrequest/N", so callers can't count on an absolute URL.
PullRequestInfo az_pr_to_info(const AzPrResponse& r) {
  PullRequestInfo info;
  info.number = r.pullRequestId;
  if (r.repository && r.repository->webUrl)
    info.url = fmt::format("{}/pullrequest/{}", *r.repository->webUrl, r.pullRequestId);
  else
    info.url = fmt::format("pullrequest/{}", r.pullRequestId);
  // A missing status counts as active and becomes open, whereas a status that is present but not
  // listed here becomes unknown.
  const std::string status = utils::to_lower_unicode(r.status.value_or("active"));
  info.status = status == "active"      ? MergeStatus::open
                : status == "completed" ? MergeStatus::merged
                : status == "abandoned" ? MergeStatus::closed
                                        : MergeStatus::unknown;
  if (r.closedDate) info.merged_at = utils::parse_timestamp(*r.closedDate);
  if (r.lastMergeCommit) info.merge_commit_sha = r.lastMergeCommit->commitId;
  return info;
}

// Shared by view_pr() and create_pr(), which both get a single PR object back.
CliResult<PullRequestInfo> parse_pr_response(const std::string& out) {
  auto r = read_output<AzPrResponse>(out, "Failed to parse PR response");
  if (!r) return std::unexpected(std::move(r.error()));
  return az_pr_to_info(*r);
}

// Turns threads into one flat list. File path and line belong to the thread, so they are copied
// onto each of its comments; a thread with a path yields review comments and one without yields
// general comments.
std::vector<UnifiedPrComment> flatten_threads(const AzThreadsResponse& threads) {
  std::vector<UnifiedPrComment> out;
  for (const auto& thread : threads.value) {
    if (!thread.comments) continue;
    std::optional<std::string> path;
    std::optional<std::int64_t> line;
    if (thread.threadContext) {
      path = thread.threadContext->filePath;
      // A context may name a file without a position on the right side; the comment then keeps its
      // path but has no line.
      if (thread.threadContext->rightFileStart) line = thread.threadContext->rightFileStart->line;
    }
    for (const auto& c : *thread.comments) {
      // An empty optional compares unequal to "system", so a comment without a type is kept.
      if (c.commentType == "system") continue;
      std::string author = c.author && c.author->displayName ? *c.author->displayName : std::string("unknown");
      std::string body = c.content.value_or("");
      std::optional<utils::Timestamp> published;
      if (c.publishedDate) published = utils::parse_timestamp(*c.publishedDate);
      // A comment without a published time gets the current time, since created_at has to hold a
      // value.
      const utils::Timestamp created_at = published.value_or(utils::now_utc());
      const std::int64_t id = c.id.value_or(0);
      // Review comments carry the id as a number, general ones as text. A missing id becomes 0 or
      // "0".
      if (path)
        out.push_back(UnifiedPrComment{PrReviewComment{id, std::move(author), std::nullopt, std::move(body), created_at,
                                                       std::nullopt, *path, line, std::nullopt, std::nullopt}});
      else
        out.push_back(UnifiedPrComment{
            PrComment{std::to_string(id), std::move(author), std::nullopt, std::move(body), created_at, std::nullopt}});
    }
  }
  // Up to here the comments are grouped by thread; sorting puts the combined list in its final
  // order.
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

// Extracts the organization and PR number from either URL form. The lowered copy serves just to
// recognise the form; the pieces come from the original text, so the organization keeps its case.
std::optional<std::pair<std::string, std::int64_t>> AzCli::parse_pr_url(std::string_view url) {
  const std::string lower = utils::to_lower_unicode(url);
  const auto pieces = split_slash(url);
  const auto is_pr = [](std::string_view p) { return p == "pullrequest"; };
  if (contains(lower, kAzureDevOpsHost) && contains(lower, "/pullrequest/")) {
    const auto pr = std::ranges::find_if(pieces, is_pr);
    if (pr != pieces.end() && pr + 1 != pieces.end()) {
      const auto number = parse_i64(*(pr + 1));
      // A piece after "pullrequest" that isn't a number ends the parse; the legacy form isn't
      // tried.
      if (!number) return std::nullopt;
      const auto host = std::ranges::find_if(pieces, [](std::string_view p) { return contains(p, kAzureDevOpsHost); });
      if (host != pieces.end() && host + 1 != pieces.end()) return std::pair(std::string(*(host + 1)), *number);
    }
  }
  if (contains(lower, kAzureLegacyHostSuffix) && contains(lower, "/pullrequest/")) {
    // Here the organization is what precedes the suffix in the host name: "acme" plus the suffix
    // gives "acme".
    for (std::string_view host : pieces) {
      if (!host.ends_with(kAzureLegacyHostSuffix)) continue;
      const auto pr = std::ranges::find_if(pieces, is_pr);
      if (pr == pieces.end() || pr + 1 == pieces.end()) continue;
      const auto number = parse_i64(*(pr + 1));
      if (!number) return std::nullopt;
      return std::pair(std::string(host.substr(0, host.size() - kAzureLegacyHostSuffix.size())), *number);
    }
  }
  return std::nullopt;
}

// Finds the entry for a remote in az's repository list and returns the names and ids that the
// other calls take. az runs inside repo_path because --detect works from the checkout in the
// current directory.
CliResult<AzureRepoInfo> AzCli::get_repo_info(const fs::path& repo_path, const std::string& remote_url) const {
  auto out = run({"repos", "list", "--detect", "true", "--output", "json"}, repo_path);
  if (!out) return std::unexpected(std::move(out.error()));
  auto list = read_output<std::vector<AzRepoListItem>>(*out, "Failed to parse repos list");
  if (!list) return std::unexpected(std::move(list.error()));
  const bool ssh = remote_url.starts_with("git@") || remote_url.starts_with("ssh://");
  const auto match = std::ranges::find_if(*list, [&](const AzRepoListItem& item) {
    // SSH URLs are compared as given: their user part is part of the address.
    if (ssh) return item.sshUrl && normalize_remote_url(*item.sshUrl) == normalize_remote_url(remote_url);
    return remote_urls_match(item.remoteUrl, remote_url);
  });
  if (match == list->end())
    return std::unexpected(
        unexpected(utils::strip_urls_userinfo_in_text("No repo found matching remote URL: " + remote_url)));
  // Read from the matched entry's remoteUrl rather than the given remote, so an SSH remote also
  // leads to an https organization URL.
  auto org_url = org_url_of(match->remoteUrl);
  if (!org_url)
    return std::unexpected(
        unexpected(utils::strip_urls_userinfo_in_text("Could not extract organization URL from: " + match->remoteUrl)));
  AzureRepoInfo info{*org_url, match->project.name, match->project.id, match->name, match->id};
  spdlog::debug("{}", utils::strip_urls_userinfo_in_text(fmt::format(
                          "Got Azure DevOps repo info: org_url='{}', project='{}' ({}), repo='{}' ({})", info.org_url,
                          info.project_name, info.project_id, info.repo_name, info.repo_id)));
  return info;
}

// Goes through the generic "devops invoke" command, addressing project and repository by id, and
// flattens the threads it returns.
CliResult<std::vector<UnifiedPrComment>> AzCli::get_pr_threads(const std::string& org_url,
                                                               const std::string& project_id,
                                                               const std::string& repo_id, std::int64_t number) const {
  // run() checks the text after '=' in the route parameters too, so an id starting with '@' would
  // be refused.
  auto out = run({"devops", "invoke", "--area", "git", "--resource", "pullRequestThreads", "--route-parameters",
                  "project=" + project_id, "repositoryId=" + repo_id, "pullRequestId=" + std::to_string(number),
                  "--organization", org_url, "--api-version", "7.0", "--output", "json"});
  if (!out) return std::unexpected(std::move(out.error()));
  auto threads = read_output<AzThreadsResponse>(*out, "Failed to parse threads");
  if (!threads) return std::unexpected(std::move(threads.error()));
  return flatten_threads(*threads);
}

// Lists the PRs whose source is the given branch, in any state, since --status all includes
// completed and abandoned ones.
CliResult<std::vector<PullRequestInfo>> AzCli::list_prs_for_branch(const std::string& org_url,
                                                                   const std::string& project_name,
                                                                   const std::string& repo_name,
                                                                   const std::string& branch) const {
  auto files = ValueFiles::create();
  if (!files) return std::unexpected(std::move(files.error()));
  // Git allows branch names that start with '@', which az would take as a file name, so the name
  // goes through a value file.
  auto source = files->flag("--source-branch", branch);
  if (!source) return std::unexpected(std::move(source.error()));
  // The 9 is the position of *source: "repos" is 0, "--organization" 3, "--repository" 7 and
  // repo_name 8. Adding or removing an argument before it means changing this number, or run()
  // refuses the call.
  auto out = run({"repos", "pr", "list", "--organization", org_url, "--project", project_name, "--repository",
                  repo_name, *source, "--status", "all", "--output", "json"},
                 std::nullopt, {9});
  if (!out) return std::unexpected(std::move(out.error()));
  auto list = read_output<std::vector<AzPrResponse>>(*out, "Failed to parse PR list");
  if (!list) return std::unexpected(std::move(list.error()));
  std::vector<PullRequestInfo> prs;
  prs.reserve(list->size());
  for (const auto& p : *list) prs.push_back(az_pr_to_info(p));
  return prs;
}

CliResult<PullRequestInfo> AzCli::view_pr(const std::string& pr_url) const {
  const auto parsed = parse_pr_url(pr_url);
  if (!parsed)
    return std::unexpected(unexpected(utils::strip_urls_userinfo_in_text("Could not parse Azure DevOps PR URL: " + pr_url)));
  // Both URL forms lead to the current host, so a legacy organization moves from the host name
  // into the path.
  const std::string org_url = fmt::format("https://{}/{}", kAzureDevOpsHost, parsed->first);
  auto out = run({"repos", "pr", "show", "--id", std::to_string(parsed->second), "--organization", org_url, "--output",
                  "json"});
  if (!out) return std::unexpected(std::move(out.error()));
  return parse_pr_response(*out);
}

// Creates a PR with branches, title and body passed through value files. The files object lives to
// the end of the function, so the files still exist while az runs.
CliResult<PullRequestInfo> AzCli::create_pr(const CreatePrRequest& request, const std::string& org_url,
                                            const std::string& project_name, const std::string& repo_name) const {
  auto files = ValueFiles::create();
  if (!files) return std::unexpected(std::move(files.error()));
  std::vector<std::string> args{"repos", "pr", "create", "--organization", org_url, "--project", project_name,
                                "--repository", repo_name};
  std::vector<std::size_t> file_args;
  const auto add_file = [&](std::string_view flag, std::string_view value) -> CliResult<void> {
    auto arg = files->flag(flag, value);
    if (!arg) return std::unexpected(std::move(arg.error()));
    // Recorded before the push, when size() equals the new argument's index. Nine arguments come
    // first, so the branches and title land at 9, 10 and 11, and a body at 12.
    file_args.push_back(args.size());
    args.push_back(std::move(*arg));
    return {};
  };
  // Pointers avoid copying the strings; request outlives the loop that reads them.
  const std::pair<std::string_view, const std::string*> values[] = {
      {"--source-branch", &request.head_branch}, {"--target-branch", &request.base_branch}, {"--title", &request.title}};
  for (const auto& [flag, value] : values)
    if (auto step = add_file(flag, *value); !step) return std::unexpected(std::move(step.error()));
  if (request.body) {
    if (auto step = add_file("--description", *request.body); !step) return std::unexpected(std::move(step.error()));
  } else {
    // With no body the description is passed as an empty argument, which az_would_expand() doesn't
    // flag, so no position is recorded.
    args.emplace_back("--description");
    args.emplace_back();
  }
  // Later arguments go at the end; inserting them earlier would shift the positions in file_args.
  args.insert(args.end(), {"--output", "json"});
  if (request.draft.value_or(false)) args.emplace_back("--draft");
  auto out = run(args, std::nullopt, file_args);
  if (!out) return std::unexpected(std::move(out.error()));
  return parse_pr_response(*out);
}

}  // namespace zq::services::git_host

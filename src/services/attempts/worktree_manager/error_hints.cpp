// Hints for the user under a failed worktree operation, picked from the error text.
#include "services/attempts/worktree_manager/worktree_manager.h"
#include "utils/text/text.h"

namespace zq::services::worktree_manager {

namespace {

// One hint in the two languages it is written in.
struct ErrorHint {
  // The views refer to string literals, so a hint can be copied freely without any lifetime
  // concern.
  std::string_view zh, en;
};

constexpr ErrorHint kIncomplete{
    "某些文件无法 checkout（可能是路径编码显示问题）。建议：确认仓库允许 UTF-8 文件名，并检查 git config "
    "core.quotepath=false",
    "Some files could not be checked out (file name encoding may be the cause). Suggestion: make sure the "
    "repository allows UTF-8 file names and check git config core.quotepath=false"};
constexpr ErrorHint kMarker{"Worktree 元数据不完整。建议：运行 git worktree prune 后重试",
                            "Worktree metadata is incomplete. Suggestion: run git worktree prune and try again"};
constexpr ErrorHint kLocked{"仓库被锁定。建议：关闭其他 git 操作后重试，或删除 .git/index.lock 文件",
                            "The repository is locked. Suggestion: finish other git operations and try again, or "
                            "delete the .git/index.lock file"};
constexpr ErrorHint kFallback{"Git 操作失败。建议：确认仓库状态正常（运行 git status）、磁盘空间充足",
                              "Git operation failed. Suggestion: make sure the repository is in a sound state (run "
                              "git status) and the disk has free space"};

}  // namespace

// Matches substrings of the error text and collects hints in a fixed order. "Worktree creation
// incomplete: .git marker missing at /w/a" contains "incomplete" as well as ".git" and "marker",
// so it yields kIncomplete followed by kMarker.
std::vector<std::string> WorktreeManager::worktree_error_suggestions(std::string_view error_text,
                                                                     std::string_view locale) {
  // The text is lowercased once, so the patterns below must be written in lower case to match.
  const std::string text = utils::to_lower_unicode(error_text);
  const auto has = [&](std::string_view part) { return text.find(part) != std::string::npos; };
  // A prefix test, so "zh" and "zh-CN" both choose Chinese; other locales, including an empty one,
  // get English.
  const bool chinese = locale.starts_with("zh");
  std::vector<std::string> hints;
  const auto add = [&](const ErrorHint& hint) { hints.emplace_back(chinese ? hint.zh : hint.en); };
  if (has("entries missing") || has("incomplete")) add(kIncomplete);
  if (has(".git") && has("marker")) add(kMarker);
  // Matches "locked" as well as "index.lock".
  if (has("lock")) add(kLocked);
  // Guarantees at least one hint, even for empty error text.
  if (hints.empty()) add(kFallback);
  return hints;
}

}  // namespace zq::services::worktree_manager

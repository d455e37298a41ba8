// Hints for the user under a failed worktree operation, picked from the error text.
#include "services/worktree_manager/worktree_manager.h"
#include "utils/text.h"

namespace zq::services::worktree_manager {

std::vector<std::string> WorktreeManager::worktree_error_suggestions(std::string_view error_text) {
  const std::string text = utils::to_lower_unicode(error_text);
  // The text is in lower case by now, so each part searched for has to be lower case too.
  const auto has = [&](std::string_view part) { return text.find(part) != std::string::npos; };
  std::vector<std::string> hints;
  if (has("entries missing") || has("incomplete"))
    hints.emplace_back(
        "某些文件无法 checkout（可能是路径编码显示问题）。建议：确认仓库允许 UTF-8 文件名，并检查 git config "
        "core.quotepath=false");
  // The checks are independent: "incomplete, index.lock exists" gets both the checkout hint and
  // the lock hint.
  if (has(".git") && has("marker")) hints.emplace_back("Worktree 元数据不完整。建议：运行 git worktree prune 后重试");
  if (has("lock")) hints.emplace_back("仓库被锁定。建议：关闭其他 git 操作后重试，或删除 .git/index.lock 文件");
  // The general hint appears only when nothing matched, so the result is never empty.
  if (hints.empty()) hints.emplace_back("Git 操作失败。建议：确认仓库状态正常（运行 git status）、磁盘空间充足");
  return hints;
}

}  // namespace zq::services::worktree_manager

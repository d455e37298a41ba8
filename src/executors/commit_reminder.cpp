/*
 * Joins the prompt and the report of uncommitted changes into one reminder, then passes it through
 * the language preference.
 */
#include "executors/commit_reminder.h"

#include "executors/prompt/language_preference.h"

namespace zq::executors {

boost::asio::awaitable<std::optional<std::string>> CommitReminder::for_changes(const RepoContext& repos) const {
  // Tested first, so a disabled reminder starts no check.
  if (!enabled) co_return std::nullopt;
  auto checking = repos.check_uncommitted_changes();
  const std::string changes = co_await std::move(checking);
  if (changes.empty()) co_return std::nullopt;
  co_return inject_language_preference(prompt + "\n" + changes, language);
}

}  // namespace zq::executors

// What a run reminds its agent of once, when its turn ends with changes
// left uncommitted: whether it does, the user's text for it and the language
// the commit messages are asked in. Plain value; the check runs git on the
// blocking pool and may be awaited from any runtime thread.
#pragma once

#include "executors/repo_context.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zq::executors {

struct CommitReminder {
  bool enabled = false;
  std::string prompt;
  std::string language;

  // The reminder for what `repos` leave uncommitted now: the prompt, then
  // the report of the changes, asking for the language. Nothing when the
  // reminder is off or all is committed.
  boost::asio::awaitable<std::optional<std::string>> for_changes(const RepoContext& repos) const;
};

}  // namespace zq::executors

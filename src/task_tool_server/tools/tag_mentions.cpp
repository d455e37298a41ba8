// Tag mentions in issue descriptions: "@name" replaced by the content of the
// local tag of exactly that name. Any trouble with the tag list leaves the
// text as it was; a description is never lost over it.
#include <nlohmann/json.hpp>

#include <map>

#include "db/models/tag.h"
#include "task_tool_server/task_server.h"
#include "utils/text/regex.h"

namespace zq::task_tool_server {

namespace {

// A name runs to the next Unicode white space or "@".
const utils::Regex& tag_mention_pattern() {
  static const utils::Regex pattern = utils::Regex::compile_builtin(R"(@([^\s@]+))");
  return pattern;
}

}  // namespace

awaitable<std::string> TaskServer::expand_tag_mentions(std::string text) const {
  if (!tag_mention_pattern().is_match(text)) co_return text;
  auto op = send_request<std::vector<db::models::Tag>>(api_request("GET", "/api/tags"));
  auto tags = co_await std::move(op);
  if (!tags) co_return text;
  std::map<std::string, std::string, std::less<>> contents;
  for (auto& tag : *tags) contents.insert_or_assign(std::move(tag.tag_name), std::move(tag.content));

  std::string out;
  std::string_view rest = text;
  while (auto match = tag_mention_pattern().find(rest)) {
    const std::string_view whole = match->whole();
    const auto found = contents.find(*match->group(1));
    const auto start = static_cast<std::size_t>(whole.data() - rest.data());
    out.append(rest.substr(0, start));
    if (found == contents.end()) out.append(whole);
    else out.append(found->second);
    rest.remove_prefix(start + whole.size());
  }
  out.append(rest);
  co_return out;
}

}  // namespace zq::task_tool_server

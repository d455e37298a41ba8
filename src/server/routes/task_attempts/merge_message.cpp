/*
 * Builds the commit message of a direct merge and reads the commit count out of a "branches
 * diverged" text. The message grows in one string: headline, task title, description, changes,
 * then a byte limit over the whole. The helpers return views or offsets into the caller's text, so
 * copies are made only on joining the message.
 */
#include "server/routes/task_attempts/merge_message.h"

#include "utils/text/text.h"

#include <charconv>

namespace zq::server::routes::task_attempts {

namespace {

constexpr std::size_t kHeadlineChars = 120;
constexpr std::size_t kMessageBytes = 4096;

// Without a newline, find gives npos and substr returns the whole text.
std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// The byte length of the first `chars` characters of `text` (all of it when shorter).
std::size_t prefix_bytes(std::string_view text, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes (10xxxxxx) aren't counted, so a two-byte é counts once.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == chars) return i;
  }
  return text.size();
}

}  // namespace

std::string build_merge_commit_message(std::string_view title, const std::optional<std::string>& description,
                                       std::string_view short_id, const std::vector<std::string>& subjects) {
  const std::string_view task_title = utils::trim_whitespace(title);
  std::string_view source;
  if (!subjects.empty()) source = utils::trim_whitespace(first_line(subjects.front()));
  // A blank newest subject falls back to the title, not to an older subject.
  if (source.empty()) source = task_title;
  const std::size_t cut = prefix_bytes(source, kHeadlineChars);
  std::string headline(source.substr(0, cut));
  if (cut < source.size()) headline += "...";

  std::string message = headline + " (zelqo " + std::string(short_id) + ")";
  // The headline includes any "...", so a title that was cut is repeated here in full.
  if (!task_title.empty() && task_title != headline) message += "\n\nTask: " + std::string(task_title);
  if (description) {
    if (auto text = utils::trim_whitespace(*description); !text.empty()) message += "\n\n" + std::string(text);
  }
  if (!subjects.empty()) {
    message += "\n\nChanges:";
    for (auto it = subjects.rbegin(); it != subjects.rend(); ++it)
      if (auto line = utils::trim_whitespace(first_line(*it)); !line.empty()) message += "\n- " + std::string(line);
  }
  if (message.size() > kMessageBytes) {
    // The marker comes after the cut, so the result can reach 4096 + 15 bytes.
    message.resize(utils::truncate_to_char_boundary(message, kMessageBytes).size());
    message += "\n...(truncated)";
  }
  return message;
}

std::uint64_t commits_behind(std::string_view diverged_text) {
  const auto start = diverged_text.find("is ");
  if (start == std::string_view::npos) return 0;
  std::string_view piece = diverged_text.substr(start + 3);
  piece = piece.substr(0, piece.find("is "));
  piece = piece.substr(0, piece.find(" commits"));
  // from_chars accepts no leading plus.
  if (piece.starts_with('+')) piece.remove_prefix(1);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
  // The whole piece must be digits: "several" or an overflowing number gives 0.
  if (ec != std::errc() || end != piece.data() + piece.size() || piece.empty()) return 0;
  return n;
}

}  // namespace zq::server::routes::task_attempts

#include "executors/slash_command.h"

#include "utils/text/regex.h"
#include "utils/text/text.h"

namespace zq::executors {
namespace {

// The text split into its characters (the text must be valid UTF-8).
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t width = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    out.push_back(text.substr(i, width));
    i += width;
  }
  return out;
}

// Whether the characters from `i` on in direction `step`, once the
// case-ignorable ones are skipped, start with a cased letter.
bool cased_after_ignorable(const std::vector<std::string_view>& chars, std::ptrdiff_t i, std::ptrdiff_t step) {
  static const utils::Regex ignorable = utils::Regex::compile_builtin(R"(\A\p{Case_Ignorable}\z)");
  static const utils::Regex cased = utils::Regex::compile_builtin(R"(\A\p{Cased}\z)");
  for (; i >= 0 && i < static_cast<std::ptrdiff_t>(chars.size()); i += step) {
    if (ignorable.is_match(chars[static_cast<std::size_t>(i)])) continue;
    return cased.is_match(chars[static_cast<std::size_t>(i)]);
  }
  return false;
}

// Full Unicode lower-casing: the one-to-one mapping plus the two cases where
// a character's lower case depends on more than itself ("İ" becomes "i" and a
// combining dot above; a capital sigma that ends a word becomes "ς").
std::string to_lower_full(std::string_view text) {
  const std::string valid = utils::utf8_lossy(text);
  const auto chars = characters(valid);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const auto at = static_cast<std::ptrdiff_t>(i);
    if (chars[i] == "\u0130") {
      out += "i\u0307";
    } else if (chars[i] == "\u03A3") {
      const bool final = cased_after_ignorable(chars, at - 1, -1) && !cased_after_ignorable(chars, at + 1, 1);
      out += final ? "\u03C2" : "\u03C3";
    } else {
      out += utils::to_lower_unicode(chars[i]);
    }
  }
  return out;
}

}  // namespace

std::optional<SlashCommandCall> parse_slash_command_call(std::string_view prompt) {
  const std::string_view text = utils::trim_whitespace_start(prompt);
  if (!text.starts_with('/')) return std::nullopt;
  const std::string_view body = text.substr(1);
  std::size_t split = 0;
  std::size_t space = 0;
  while (split < body.size() && (space = utils::whitespace_length_at(body, split)) == 0) ++split;
  std::string name = to_lower_full(body.substr(0, split));
  if (name.empty()) return std::nullopt;
  const std::string_view rest = split < body.size() ? body.substr(split + space) : std::string_view();
  return SlashCommandCall{std::move(name), utils::trim_whitespace(rest)};
}

std::vector<SlashCommandDescription> reorder_slash_commands(std::vector<SlashCommandDescription> commands) {
  std::optional<SlashCommandDescription> compact, review;
  std::vector<SlashCommandDescription> out;
  out.reserve(commands.size());
  for (auto& command : commands) {
    if (command.name == "compact") compact = std::move(command);
    else if (command.name == "review") review = std::move(command);
    else out.push_back(std::move(command));
  }
  std::vector<SlashCommandDescription> front;
  if (compact) front.push_back(std::move(*compact));
  if (review) front.push_back(std::move(*review));
  out.insert(out.begin(), std::make_move_iterator(front.begin()), std::make_move_iterator(front.end()));
  return out;
}

}  // namespace zq::executors

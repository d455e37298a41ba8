/*
 * Sorts shell command text into three classes (dangerous, writing to certain paths, neither) and
 * decides whether a command or a file path may go ahead or needs approval. The text is only read,
 * never run. classify_command looks at the whole text for a download piped to a shell, then
 * removes shell wrappers, splits what is left into commands and merges the class of each one's
 * words with that of its redirections. evaluate_command starts from that class and, for writes,
 * goes through the commands again in order, because a relative path depends on the cd before it.
 * The policy's roots come from for_worktree, with the worktree first.
 */
#include "utils/process/security.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "utils/fs/path.h"
#include "utils/process/shell_words.h"
#include "utils/text/text.h"

namespace zq::utils {
namespace fs = std::filesystem;
namespace {

using Words = std::vector<std::string>;

constexpr std::array kPipeShells{"sh", "bash", "zsh", "ksh", "dash", "fish"};
constexpr std::array kDownloadTools{"curl", "wget", "http", "fetch"};
// Shells whose -c argument is classified in place of the wrapper. The list for the right side of a
// pipe is longer.
constexpr std::array kUnwrappedShells{"bash", "zsh", "sh"};
constexpr std::array kStandardStreams{"/dev/null", "/dev/stdout", "/dev/stderr", "/dev/fd/1",
                                      "/dev/fd/2"};
constexpr std::size_t kSummaryBytes = 120;

template <std::size_t N>
bool in_set(const std::array<const char*, N>& set, std::string_view s) {
  return std::any_of(set.begin(), set.end(), [&](const char* e) { return s == e; });
}

bool any_word(const Words& words, std::initializer_list<std::string_view> wanted) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
    return std::find(wanted.begin(), wanted.end(), w) != wanted.end();
  });
}

// The text up to the first white space.
std::string_view first_word(std::string_view s) {
  // Text that begins with white space gives an empty word, so the callers trim the start first.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (whitespace_length_at(s, i)) return s.substr(0, i);
  return s;
}

std::string_view base_name(std::string_view word) {
  auto slash = word.rfind('/');
  return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

// The limit is in bytes, but the cut falls on a character boundary so that no multi-byte character
// is split. The dots come on top of the limit.
std::string command_summary(std::string_view text) {
  if (text.size() <= kSummaryBytes) return std::string(text);
  return std::string(truncate_to_char_boundary(text, kSummaryBytes)) + "...";
}

// Dangerous outranks writing, and writing outranks the rest. Of two dangerous classes the first is
// kept, so the reason shown belongs to the earliest one. Two writing classes are joined: {a} and
// {b} give {a, b}.
CommandClass merge_command_class(CommandClass first, CommandClass second) {
  using K = CommandClass::Kind;
  if (first.kind == K::dangerous) return first;
  if (second.kind == K::dangerous) return second;
  if (first.kind == K::writes_paths && second.kind == K::writes_paths) {
    first.paths.insert(first.paths.end(), second.paths.begin(), second.paths.end());
    return first;
  }
  if (first.kind == K::writes_paths) return first;
  if (second.kind == K::writes_paths) return second;
  return CommandClass::safe();
}

bool has_glob_pattern(const Words& texts) {
  return std::any_of(texts.begin(), texts.end(),
                     [](const std::string& t) { return t.find_first_of("*?[") != std::string::npos; });
}

bool is_standard_stream_path(std::string_view text) { return in_set(kStandardStreams, text); }

// Looks for whole words at any position, so options ahead of the subcommand make no difference:
// git -C dir push -f matches.
bool is_destructive_git_command(const Words& w) {
  return (any_word(w, {"push"}) && any_word(w, {"--force", "-f", "--force-with-lease"})) ||
         (any_word(w, {"reset"}) && any_word(w, {"--hard"})) ||
         (any_word(w, {"clean"}) && any_word(w, {"-f", "-fd"}));
}

// These options choose where the packages go, so word_class does not count such an install as
// system-wide. --prefix also matches with its value attached, as in --prefix=/opt.
bool has_pip_target_option(const Words& words) {
  return std::any_of(words.begin(), words.end(), [](const std::string& w) {
    return w == "--user" || w == "--target" || w.starts_with("--prefix");
  });
}

// One word of a redirection target, from `pos`; returns it and where it ended.
std::pair<std::string, std::size_t> parse_redirect_target(std::string_view s, std::size_t pos) {
  // Quoted and plain pieces that touch form one word: a"b c"'d' gives "ab cd". The end returned is
  // the index of the character that stopped the word, not yet consumed, or the size of the text. A
  // quote that is never closed takes everything up to the end.
  std::string word;
  std::size_t i = pos;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        // Drops the backslash and takes the next character as it is, so an escaped quote does not
        // close the string.
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        word += s[i];
      }
      if (i < s.size()) ++i;
    } else if (c == '\'') {
      for (++i; i < s.size() && s[i] != '\''; ++i) word += s[i];
      if (i < s.size()) ++i;
    } else if (c == '\\') {
      if (i + 1 < s.size()) ++i;
      word += s[i++];
    } else if (std::string_view(" \t\n&;<>|").find(c) != std::string_view::npos) {
      break;
    } else {
      word += s[i++];
    }
  }
  return {word, i};
}

// Works on the raw text instead of the split words, because only there can a quoted '>' be told
// from an operator. In "echo hi 2>>log" the scan passes the 2, takes both '>' as one operator and
// records "log".
CommandClass redirect_class(std::string_view cmd) {
  Words targets;
  bool sq = false, dq = false;
  auto skip_blanks = [&](std::size_t j) {
    while (j < cmd.size() && (cmd[j] == ' ' || cmd[j] == '\t')) ++j;
    return j;
  };
  std::size_t i = 0;
  while (i < cmd.size()) {
    const char c = cmd[i];
    // A backslash outside single quotes takes the next character with it, so \> is no operator and
    // \" opens no string.
    if (c == '\\' && !sq && i + 1 < cmd.size()) {
      i += 2;
    } else if (c == '\'' && !dq) {
      sq = !sq, ++i;
    } else if (c == '"' && !sq) {
      dq = !dq, ++i;
    } else if (sq || dq) {
      ++i;
    } else if (c == '&' && i + 1 < cmd.size() && cmd[i + 1] == '>') {
      std::size_t j = i + 2;
      if (j < cmd.size() && cmd[j] == '>') ++j;
      j = skip_blanks(j);
      if (j < cmd.size()) {
        auto [target, end] = parse_redirect_target(cmd, j);
        targets.push_back(std::move(target));
        j = end;
      }
      i = j;
    } else if (c == '>') {
      std::size_t op_end = i + 1;
      if (op_end < cmd.size() && cmd[op_end] == '>') ++op_end;
      std::size_t j = skip_blanks(op_end);
      if (j >= cmd.size()) break;
      if (cmd[j] == '&') {
        // In 2>&1 a descriptor follows the '&', so no target is recorded and the scan goes on from
        // there.
        i = op_end;
      } else if (cmd[j] == '(') {
        // A process substitution is not a file. The scan goes on inside the parenthesis and finds
        // redirections written there.
        i = j + 1;
      } else {
        auto [target, end] = parse_redirect_target(cmd, j);
        targets.push_back(std::move(target));
        i = end;
      }
    } else {
      ++i;
    }
  }
  // Output to the standard streams or /dev/null changes no file, so it needs no path check; a
  // missing target leaves an empty word, which is dropped too.
  std::erase_if(targets, [](const std::string& t) { return t.empty() || is_standard_stream_path(t); });
  if (targets.empty()) return CommandClass::safe();
  // The targets have lost their quotes by now, so > '*.txt' counts as a pattern too.
  if (has_glob_pattern(targets))
    return CommandClass::dangerous("Redirect with glob pattern: " + command_summary(cmd));
  return CommandClass::writes(std::move(targets));
}

CommandClass word_class(const Words& words, std::string_view cmd) {
  if (words.empty()) return CommandClass::safe();
  // The directory is cut off and the case folded, so /bin/RM is judged as rm.
  const std::string name = ascii_lower(base_name(words.front()));
  auto danger = [&](std::string_view label) {
    return CommandClass::dangerous(std::string(label) + command_summary(cmd));
  };
  // Without path arguments there is nothing to check. With a glob pattern the text does not tell
  // which files would be hit, so the command is dangerous as a whole instead of being judged path
  // by path.
  auto destructive = [&](std::string_view label) {
    auto args = extract_path_args(words);
    if (args.empty()) return CommandClass::safe();
    if (has_glob_pattern(args)) return danger(label);
    return CommandClass::writes(std::move(args));
  };
  auto is = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };

  if (is({"dd"})) return danger("Low-level disk write: ");
  if (is({"rm", "rmdir", "shred"})) return destructive("Destructive command with glob pattern: ");
  if (is({"cp", "mv"})) {
    const std::string& last = words.back();
    if (!last.empty() && last.front() == '-') return CommandClass::safe();
    return CommandClass::writes({last});
  }
  if (is({"tee"})) return destructive("tee with glob pattern: ");
  // The mode or owner is listed as well: chmod 755 run.sh gives {755, run.sh}, and 755 is then
  // checked like any other relative path.
  if (is({"chmod", "chown", "truncate"})) return CommandClass::writes(extract_path_args(words));
  // The name alone decides here, whatever the arguments, so a mere listing of packages needs
  // approval too.
  if (is({"apt", "apt-get", "yum", "dnf", "apk", "pacman", "zypper"}))
    return danger("System package manager: ");
  if (is({"npm", "pnpm"}))
    return any_word(words, {"-g", "--global"}) ? danger("Global package install: ") : CommandClass::safe();
  if (is({"yarn"}))
    return any_word(words, {"-g", "--global", "global"}) ? danger("Global package install: ")
                                                         : CommandClass::safe();
  if (is({"pip", "pip3"}))
    return any_word(words, {"install"}) && !has_pip_target_option(words)
               ? danger("System-wide pip install: ")
               : CommandClass::safe();
  if (is({"brew"}))
    return any_word(words, {"install", "uninstall", "upgrade", "remove"})
               ? danger("Homebrew package management: ")
               : CommandClass::safe();
  if (is({"git"}))
    return is_destructive_git_command(words) ? danger("Dangerous git operation: ") : CommandClass::safe();
  if (is({"docker", "podman"})) return danger("Container management: ");
  if (is({"systemctl", "launchctl", "service"})) return danger("Service management: ");
  if (is({"crontab"}))
    return any_word(words, {"-e", "-r"}) ? danger("Crontab modification: ") : CommandClass::safe();
  if (is({"kill", "pkill", "killall"})) return danger("Process termination: ");
  if (is({"sudo", "doas"})) return danger("Privilege escalation: ");
  return CommandClass::safe();
}

std::optional<CommandClass> pipe_to_shell(std::string_view trimmed) {
  // Takes the first word after each bar: "curl x | sh" gives curl and sh, which sets both flags. A
  // shell counts only after the first bar, a download tool in any piece. "||" yields an empty
  // piece between its bars and so has the same effect as a pipe.
  bool shell_after_pipe = false, download = false;
  std::size_t start = 0, index = 0;
  for (;; ++index) {
    const auto bar = trimmed.find('|', start);
    const auto piece = trimmed.substr(start, bar == std::string_view::npos ? bar : bar - start);
    const auto name = base_name(first_word(trim_whitespace_start(piece)));
    if (index > 0 && in_set(kPipeShells, name)) shell_after_pipe = true;
    if (in_set(kDownloadTools, name)) download = true;
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (shell_after_pipe && download)
    return CommandClass::dangerous("Remote code execution pattern (pipe to shell): " +
                                   command_summary(trimmed));
  return std::nullopt;
}

// `bash -lc 'npm test'` becomes `npm test`, as often as it is wrapped.
std::string_view unwrap_shells(std::string_view text) {
  // Each round leaves a shorter view into the caller's text, so the loop ends: at a first word
  // that is not one of the shells, or at a shell without a -c argument, which is returned with its
  // wrapper.
  for (;;) {
    text = trim_whitespace_start(text);
    const auto word = first_word(text);
    if (!in_set(kUnwrappedShells, base_name(word))) return text;
    const auto rest = text.substr(word.size());
    std::optional<std::string_view> arg;
    // Reads the letters after each dash until a group contains c: in "-lc 'npm test'" the group is
    // "lc" and the argument is what follows it. "bash -l" has no such group and stays as it is.
    for (std::size_t dash = rest.find('-'); dash != std::string_view::npos && !arg;
         dash = rest.find('-', dash)) {
      std::size_t end = dash + 1;
      while (end < rest.size() && std::isalpha(static_cast<unsigned char>(rest[end]))) ++end;
      if (rest.substr(dash + 1, end - dash - 1).find('c') != std::string_view::npos)
        arg = rest.substr(end);
      dash = end;
    }
    if (!arg) return text;
    auto a = trim_whitespace(*arg);
    // Quotes are removed only as a matching pair. The size test keeps a single quote character
    // from counting as both ends.
    if (a.size() >= 2 && ((a.front() == '"' && a.back() == '"') || (a.front() == '\'' && a.back() == '\'')))
      a = a.substr(1, a.size() - 2);
    text = a;
  }
}

// Pieces are views into the text and keep their blanks: "a && b | c" gives "a ", " b " and " c".
// Separators inside quotes do not cut, and pieces can be empty, which classify_each skips.
std::vector<std::string_view> split_commands(std::string_view s) {
  std::vector<std::string_view> out;
  bool sq = false, dq = false;
  std::size_t start = 0, i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (dq && c == '\\') {
      // May step past the end after a trailing backslash. The loop test allows for it, and the
      // last piece is cut from start, not from i.
      i += 2;
      continue;
    }
    if (c == '\'' && !dq) sq = !sq;
    else if (c == '"' && !sq) dq = !dq;
    else if (!sq && !dq) {
      std::size_t sep = 0;
      if (c == ';') sep = 1;
      else if (c == '|') sep = i + 1 < s.size() && s[i + 1] == '|' ? 2 : 1;
      else if (c == '&' && i + 1 < s.size() && s[i + 1] == '&') sep = 2;
      if (sep) {
        out.push_back(s.substr(start, i - start));
        i += sep;
        start = i;
        continue;
      }
    }
    ++i;
  }
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

// The words are kept beside the class so that evaluate_command can recognise a cd and follow it.
struct ClassifiedCommand {
  CommandClass cls;
  Words words;
};

// Each command of the unwrapped text with its class, up to the first dangerous one.
std::vector<ClassifiedCommand> classify_each(std::string_view text) {
  std::vector<ClassifiedCommand> out;
  for (auto piece : split_commands(text)) {
    const auto cmd = trim_whitespace(piece);
    if (cmd.empty()) continue;
    Words words = split_shell_words(cmd).words;
    auto cls = merge_command_class(word_class(words, cmd), redirect_class(cmd));
    // Merging keeps the first dangerous class, so later commands could not change the result.
    const bool stop = cls.kind == CommandClass::Kind::dangerous;
    out.push_back({std::move(cls), std::move(words)});
    if (stop) break;
  }
  return out;
}

// A path the shell would rewrite before the command sees it.
bool needs_shell_expansion(std::string_view p) {
  // '~' matters only at the start, '$' and a backquote anywhere. The real path is not known from
  // the text, so evaluate_command asks for approval instead of guessing.
  return p.starts_with('~') || p.find('$') != std::string_view::npos ||
         p.find('`') != std::string_view::npos;
}

// Works on the text alone, without touching the disk. At the root ".." has nowhere to go and is
// dropped, so /a/../../b gives /b; in a relative path it is kept, so a/../../b gives ../b.
fs::path lexically_normal(const fs::path& p) {
  fs::path out;
  for (const auto& part : p) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!out.empty() && out.has_filename() && out.filename() != "..") out = out.parent_path();
      else if (!out.has_root_directory()) out /= part;
      continue;
    }
    out /= part;
  }
  return out;
}

fs::path resolve_links(const fs::path& p) {
  // weakly_canonical could resolve a relative path against this process's own directory, which is
  // not the one the command runs in.
  if (!p.is_absolute()) return p;
  std::error_code ec;
  // Follows links in the part of the path that exists and keeps the rest, so a file yet to be
  // created can be judged as well.
  auto resolved = fs::weakly_canonical(p, ec);
  return ec ? p : normalize_macos_private_alias(lexically_normal(resolved));
}

// Accepts these directories at any depth and under any parent. For /r/.claude/projects/p/memory
// the match is at "memory", with "projects" two parts back and ".claude" three. Near the start of
// the path the lookup gives an empty name, which matches nothing.
bool in_agent_location(const fs::path& p) {
  std::vector<std::string> parts;
  for (const auto& part : p) parts.push_back(part.string());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto at = [&](std::size_t back) -> std::string_view {
      return i >= back ? std::string_view(parts[i - back]) : std::string_view();
    };
    if (parts[i] == "skills" && at(1) == ".claude") return true;
    if (parts[i] == "memory" && i >= 3 && at(2) == "projects" && at(3) == ".claude") return true;
    if (parts[i] == "extensions" && at(1) == ".zelqo") return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> extract_path_args(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  // Starts after the command name: "rm -rf a b" gives {a, b}. A separate option value is listed as
  // well, since it does not begin with a dash.
  for (std::size_t i = 1; i < words.size(); ++i)
    if (!words[i].starts_with('-')) out.push_back(words[i]);
  return out;
}

CommandClass classify_command(std::string_view command) {
  const auto trimmed = trim_whitespace(command);
  if (trimmed.empty()) return CommandClass::safe();
  // Has to come before the splitting, which cuts at the bar and would leave curl and sh as two
  // unrelated commands.
  if (auto rce = pipe_to_shell(trimmed)) return *rce;
  CommandClass result;
  for (auto& c : classify_each(unwrap_shells(trimmed))) result = merge_command_class(std::move(result), std::move(c.cls));
  return result;
}

SecurityPolicy SecurityPolicy::for_worktree(const fs::path& worktree) {
  SecurityPolicy policy;
  // Fills two lists in step: the roots as named, whose first entry is the base for relative paths,
  // and the same roots with links resolved, which paths are compared with.
  auto add = [&](const fs::path& root) {
    policy.allowed_roots_.push_back(normalize_macos_private_alias(root));
    policy.resolved_roots_.push_back(resolve_links(lexically_normal(policy.allowed_roots_.back())));
  };
  // Must stay the first root added, because the evaluate functions take the front of the list as
  // the starting directory.
  add(worktree);
  if (auto temp = get_zelqo_temp_dir()) add(*temp);
  if (auto home = home_dir()) {
    for (const char* rel : {".zelqo/extensions", ".claude/skills", ".claude/plans", ".claude/memory",
                            ".codex", ".gemini", ".copilot", ".cursor", ".qwen", ".factory",
                            ".config/amp", ".config/opencode"})
      add(*home / rel);
  }
  return policy;
}

bool SecurityPolicy::is_path_allowed(const fs::path& path) const {
  // Goes through the same steps as the roots did, so both sides are compared in one form. A link
  // inside the worktree that leads elsewhere is judged by where it leads.
  const fs::path p = resolve_links(lexically_normal(normalize_macos_private_alias(path)));
  for (const auto& root : resolved_roots_)
    if (strip_path_prefix(p, root)) return true;
  return in_agent_location(p);
}

SecurityDecision SecurityPolicy::evaluate_command(std::string_view command) const {
  auto cls = classify_command(command);
  if (cls.kind == CommandClass::Kind::safe) return SecurityDecision::allow();
  if (cls.kind == CommandClass::Kind::dangerous)
    return SecurityDecision::requires_approval(std::move(cls.reason), "dangerous_command");

  auto out_of_scope = [&](const std::string& path) {
    return SecurityDecision::requires_approval("Command '" + command_summary(command) +
                                                   "' targets path '" + path +
                                                   "' outside allowed directories",
                                               "out_of_scope_command");
  };
  // Relative paths are taken from where earlier `cd`s left the shell; nullopt
  // once that place cannot be known without running the shell.
  std::optional<fs::path> cwd;
  if (!allowed_roots_.empty()) cwd = allowed_roots_.front();
  // Classified a second time because the merged class no longer tells which command named a path,
  // and so which cd came before it. The first path that fails decides the answer and is named in
  // the message.
  for (const auto& c : classify_each(unwrap_shells(trim_whitespace(command)))) {
    if (c.cls.kind == CommandClass::Kind::writes_paths) {
      for (const auto& p : c.cls.paths) {
        if (needs_shell_expansion(p)) return out_of_scope(p);
        fs::path resolved(p);
        if (!resolved.is_absolute()) {
          if (!cwd) return out_of_scope(p);
          resolved = *cwd / p;
        }
        if (!is_path_allowed(resolved)) return out_of_scope(p);
      }
    }
    // Comes after the command's own paths, so a cd affects only later commands: in "cd /tmp && rm
    // x" the path checked is /tmp/x.
    if (!c.words.empty() && base_name(c.words.front()) == "cd") {
      const auto args = extract_path_args(c.words);
      // A plain cd goes home. After "cd -" or a target the shell would expand, the place is
      // unknown: relative paths then need approval, absolute ones are still checked, and a later
      // cd to an absolute path makes it known again.
      if (args.empty()) cwd = home_dir();
      else if (args.front() == "-" || needs_shell_expansion(args.front())) cwd.reset();
      else if (fs::path(args.front()).is_absolute()) cwd = fs::path(args.front());
      else if (cwd) cwd = *cwd / args.front();
    }
  }
  return SecurityDecision::allow();
}

SecurityDecision SecurityPolicy::evaluate_file_path(std::string_view path) const {
  fs::path resolved(path);
  // Taken from the worktree, as no cd comes into play here. Without roots the path stays relative,
  // and then only in_agent_location can accept it.
  if (!resolved.is_absolute() && !allowed_roots_.empty()) resolved = allowed_roots_.front() / resolved;
  if (is_path_allowed(resolved)) return SecurityDecision::allow();
  return SecurityDecision::requires_approval(
      "Path '" + std::string(path) + "' is outside allowed directories", "out_of_scope_write");
}

}  // namespace zq::utils

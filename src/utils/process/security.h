// The judgement of an agent's shell commands and file writes against the
// directories it may change unasked. A SecurityPolicy is immutable once built
// and safe to share between threads; classify_command is a pure function.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zq::utils {

struct SecurityDecision {
  enum class Kind { allow, block, requires_approval };
  Kind kind = Kind::allow;
  std::string reason;    // block, requires_approval
  std::string category;  // requires_approval: "dangerous_command", "out_of_scope_command", "out_of_scope_write"

  static SecurityDecision allow() { return {}; }
  static SecurityDecision block(std::string reason) { return {Kind::block, std::move(reason), {}}; }
  static SecurityDecision requires_approval(std::string reason, std::string category) {
    return {Kind::requires_approval, std::move(reason), std::move(category)};
  }
  bool operator==(const SecurityDecision&) const = default;
};

// What a command line does, read without running it.
struct CommandClass {
  enum class Kind { safe, writes_paths, dangerous };
  Kind kind = Kind::safe;
  std::vector<std::string> paths;  // writes_paths: as written, in order, duplicates kept
  std::string reason;              // dangerous: names the pattern and quotes the command

  static CommandClass safe() { return {}; }
  static CommandClass writes(std::vector<std::string> paths) {
    return {Kind::writes_paths, std::move(paths), {}};
  }
  static CommandClass dangerous(std::string reason) { return {Kind::dangerous, {}, std::move(reason)}; }
  bool operator==(const CommandClass&) const = default;
};

class SecurityPolicy {
 public:
  // The worktree, the application's temporary directory and the agents' own
  // directories under the home directory.
  static SecurityPolicy for_worktree(const std::filesystem::path& worktree);

  // Symbolic links are resolved (longest existing prefix) before the comparison.
  bool is_path_allowed(const std::filesystem::path& path) const;

  // A path that the shell would expand ("~", "$", a backquote) or a relative
  // path after a `cd` to an unknown place cannot be judged and needs approval.
  SecurityDecision evaluate_command(std::string_view command) const;
  SecurityDecision evaluate_file_path(std::string_view path) const;

  const std::vector<std::filesystem::path>& allowed_roots() const { return allowed_roots_; }

 private:
  std::vector<std::filesystem::path> allowed_roots_;   // first: the worktree
  std::vector<std::filesystem::path> resolved_roots_;  // the same with links resolved
};

CommandClass classify_command(std::string_view command);

// The words after the first that do not begin with "-".
std::vector<std::string> extract_path_args(const std::vector<std::string>& words);

}  // namespace zq::utils

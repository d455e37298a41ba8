/*
 * Looks for marker files in each repository of a workspace and turns what it finds into an
 * instruction text with one table per repository. Instructions of the project's own come first: a
 * known phrase in CLAUDE.md or AGENTS.md, at the root or in a repository, ends the work with no
 * text. Otherwise the detectors for Cargo, package scripts, Go and Python each append to one list,
 * and the rendered tables follow the order of the names given.
 */
#include "executors/verification.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "utils/fs/path.h"
#include "utils/json/node.h"
#include "utils/text/text.h"

namespace zq::executors {
namespace {
namespace fs = std::filesystem;

// A regular file's whole content when it is valid UTF-8; a FIFO or device of
// that name is never opened for reading, so it cannot stall an agent's start.
std::optional<std::string> read_text(const fs::path& path) {
  // O_NONBLOCK lets the open of a FIFO return at once even without a writer. The type is then
  // taken from the open descriptor, so a file swapped under that name cannot get past the check.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string text;
    char buffer[16384];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    // Zero means the end was reached. A read error leaves -1 and gives nothing, so callers do not
    // see half a file.
    if (n == 0 && utils::is_valid_utf8(text)) out = std::move(text);
  }
  ::close(fd);
  return out;
}

// "Exists" as the detectors mean it: the metadata of the name can be read
// (a directory of that name counts).
bool has_entry(const fs::path& path) {
  // The status call follows links, so a link whose target is gone counts as missing.
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

// Plain substrings, matched with case. "pnpm test" matches through the "npm test" inside it, but
// "npm run test" and "VERIFICATION" match nothing.
constexpr std::array<std::string_view, 8> verification_phrases = {
    "verification", "Verification", "cargo test", "cargo clippy", "npm test", "pnpm run", "go test", "pytest"};

// A single phrase anywhere in either file is enough. A file that cannot be read as text is passed
// over, and the other one still counts.
bool has_custom_verification(const fs::path& dir) {
  for (const char* name : {"CLAUDE.md", "AGENTS.md"}) {
    auto text = read_text(dir / name);
    if (!text) continue;
    for (auto phrase : verification_phrases)
      if (text->find(phrase) != std::string::npos) return true;
  }
  return false;
}

// The marker's content is not read, so an empty Cargo.toml gives all three commands.
void detect_cargo(const fs::path& dir, std::vector<VerificationCommand>& out) {
  if (!has_entry(dir / "Cargo.toml")) return;
  out.push_back({"cargo test --workspace", "**/*.rs", "Rust tests"});
  out.push_back({"cargo clippy --workspace --all-targets -- -D warnings", "**/*.rs", "Clippy lint"});
  out.push_back({"cargo fmt --all -- --check", "**/*.rs", "Format check"});
}

// The first lock file found in this order decides: with both pnpm-lock.yaml and yarn.lock present
// the answer is pnpm. With none of them it is npm, and package-lock.json is not looked at.
std::string_view package_manager(const fs::path& dir) {
  if (has_entry(dir / "pnpm-lock.yaml")) return "pnpm";
  if (has_entry(dir / "yarn.lock")) return "yarn";
  if (has_entry(dir / "bun.lockb") || has_entry(dir / "bun.lock")) return "bun";
  return "npm";
}

// The keys of package.json's "scripts" object; none when any part is missing or invalid.
std::vector<std::string> script_names(const fs::path& manifest) {
  auto text = read_text(manifest);
  if (!text) return {};
  auto doc = utils::json::parse(*text);
  if (!doc || doc->kind != utils::json::Node::Kind::object) return {};
  const utils::json::Node* scripts = doc->find("scripts");
  if (!scripts || scripts->kind != utils::json::Node::Kind::object) return {};
  std::vector<std::string> names;
  // Just the names are taken; a script's value is not checked.
  for (const auto& [name, value] : scripts->members) names.push_back(name);
  return names;
}

// Alternative script names for one check, in order of preference. The views point at string
// literals, so the static table below can hold them.
struct ScriptGroup {
  std::vector<std::string_view> candidates;
  std::string_view changed_files;
  std::string_view check;
};

void detect_package_scripts(const fs::path& dir, std::vector<VerificationCommand>& out) {
  if (!has_entry(dir / "package.json")) return;
  const std::string_view manager = package_manager(dir);
  const auto names = script_names(dir / "package.json");
  static const ScriptGroup groups[] = {
      {{"test", "test:run"}, "**/*.{ts,tsx,js,jsx}", "Unit tests"},
      {{"lint", "eslint", "lint:check"}, "**/*.{ts,tsx,js,jsx}", "Lint check"},
      {{"check", "typecheck", "type-check", "tsc"}, "**/*.{ts,tsx}", "Type check"},
      {{"format:check", "prettier:check"}, "**/*.{ts,tsx,js,jsx}", "Format check"},
  };
  // The order of groups, not of package.json, sets the order of the rows. Names are compared
  // whole, so "test:unit" does not count as "test".
  for (const auto& group : groups) {
    for (auto candidate : group.candidates) {
      if (std::find(names.begin(), names.end(), candidate) == names.end()) continue;
      out.push_back({std::string(manager) + " run " + std::string(candidate), std::string(group.changed_files),
                     std::string(group.check)});
      // At most one command per group: with both "typecheck" and "check" defined, "check" comes
      // first among the candidates and the other is not listed.
      break;
    }
  }
}

void detect_go(const fs::path& dir, std::vector<VerificationCommand>& out) {
  if (!has_entry(dir / "go.mod")) return;
  out.push_back({"go test ./...", "**/*.go", "Go tests"});
  out.push_back({"go vet ./...", "**/*.go", "Go vet"});
}

void detect_python(const fs::path& dir, std::vector<VerificationCommand>& out) {
  // These three mark a Python repository. A requirements-dev.txt alone does not, although it is
  // searched below once one of them exists.
  if (!has_entry(dir / "pyproject.toml") && !has_entry(dir / "requirements.txt") && !has_entry(dir / "setup.py")) return;
  // Each requirement file is read once for all three tools.
  std::vector<std::string> requirements;
  for (const char* name : {"pyproject.toml", "requirements.txt", "requirements-dev.txt"})
    if (auto text = read_text(dir / name)) requirements.push_back(std::move(*text));
  // A substring search, with case, over the whole text: "pytest-cov" counts as pytest, and so does
  // a tool named in a comment, while "PyTest" does not. setup.py is not searched, so a repository
  // with that file alone yields no command.
  const auto mentions = [&](std::string_view tool) {
    for (const auto& text : requirements)
      if (text.find(tool) != std::string::npos) return true;
    return false;
  };
  if (mentions("pytest")) out.push_back({"pytest", "**/*.py", "Python tests"});
  if (mentions("mypy")) out.push_back({"mypy .", "**/*.py", "Type check"});
  if (mentions("ruff")) out.push_back({"ruff check .", "**/*.py", "Lint check"});
}

// Builds the text that agents read: preamble, one block per repository, then the workflow, with no
// newline at the end. Tests compare it byte for byte, so a change of wording has to be made there
// as well.
std::string render(const std::vector<std::pair<std::string, std::vector<VerificationCommand>>>& repos) {
  std::string out =
      "After completing ANY code change, you MUST proactively run the appropriate verification checks listed "
      "below. Do NOT wait for the user to ask.\n\nDetected project verification commands:\n";
  for (const auto& [name, commands] : repos) {
    out += "\n## " + name + "\n";
    out += "| Changed Files | Check | Command |\n";
    out += "|--------------|-------|--------|\n";
    for (const auto& c : commands) out += "| `" + c.changed_files + "` | " + c.check + " | `" + c.command + "` |\n";
  }
  out +=
      "\nWorkflow:\n"
      "1. Implement changes\n"
      "2. Run ALL applicable commands above (in parallel when possible)\n"
      "3. If any check fails: fix and re-run\n"
      "4. Only mark task complete after all checks pass";
  return out;
}

// The detectors do not exclude each other: a repository with Cargo.toml and go.mod gets the Rust
// rows, then the Go rows.
std::vector<VerificationCommand> detect_repo_verification(const fs::path& repo_dir) {
  std::vector<VerificationCommand> out;
  detect_cargo(repo_dir, out);
  detect_package_scripts(repo_dir, out);
  detect_go(repo_dir, out);
  detect_python(repo_dir, out);
  return out;
}

}  // namespace

std::optional<std::string> detect_project_verification(const fs::path& workspace_root,
                                                       const std::vector<std::string>& repo_names) {
  // The root is checked even when no repository is named. The loop then stops at the first hit,
  // and one hit in any repository turns detection off for all of them.
  bool custom = has_custom_verification(workspace_root);
  // A name that leads outside is passed over silently here; the warning is left to the loop below,
  // so it is logged once per name.
  for (std::size_t i = 0; !custom && i < repo_names.size(); ++i)
    if (auto dir = utils::join_inside(workspace_root, repo_names[i])) custom = has_custom_verification(*dir);
  if (custom) {
    spdlog::debug("Custom verification config found, skipping auto-detection");
    return std::nullopt;
  }

  std::vector<std::pair<std::string, std::vector<VerificationCommand>>> detected;
  for (const auto& name : repo_names) {
    // A name from outside could climb out of the workspace ("a/../../x",
    // an absolute path, a link): nothing outside it is read.
    auto dir = utils::join_inside(workspace_root, name);
    if (!dir) {
      spdlog::warn("Skipping repo with path traversal: {}", name);
      continue;
    }
    // A repository without commands gets no heading, so the text has no empty tables.
    if (auto commands = detect_repo_verification(*dir); !commands.empty())
      detected.emplace_back(name, std::move(commands));
  }
  if (detected.empty()) {
    spdlog::debug("No supported project types detected in workspace");
    return std::nullopt;
  }
  return render(detected);
}

}  // namespace zq::executors

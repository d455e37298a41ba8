/*
 * Builds small workspaces in a temporary directory and checks the text produced for them. Two
 * tests compare the whole text byte for byte, which pins the wording and the table layout. Most
 * others go through a helper that cuts the table into short "check: command" rows, so they can
 * state which commands were chosen and in what order. The log is captured where a skipped name or
 * an absent result should, or should not, leave a message.
 */
#include "executors/verification.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace zq::executors {
namespace {
namespace fs = std::filesystem;

// Written out again here instead of shared with the code, so an accidental change to the text that
// agents get makes the exact comparisons fail.
constexpr std::string_view preamble =
    "After completing ANY code change, you MUST proactively run the appropriate verification checks listed below. "
    "Do NOT wait for the user to ask.\n\nDetected project verification commands:\n";
constexpr std::string_view workflow =
    "\nWorkflow:\n1. Implement changes\n2. Run ALL applicable commands above (in parallel when possible)\n"
    "3. If any check fails: fix and re-run\n4. Only mark task complete after all checks pass";
constexpr std::string_view table_head = "| Changed Files | Check | Command |\n|--------------|-------|--------|\n";

class Verification : public ::testing::Test {
 protected:
  // Creates the parent directories and replaces a file already there. Without content it makes an
  // empty file, which is enough for a marker, and binary mode keeps the bytes as given.
  void write(const fs::path& rel, std::string_view content = "") {
    fs::create_directories((ws_ / rel).parent_path());
    std::ofstream(ws_ / rel, std::ios::binary) << content;
  }
  std::optional<std::string> detect(const std::vector<std::string>& names) {
    return detect_project_verification(ws_.path(), names);
  }
  // The table rows of the only repository block, each "check: command".
  std::vector<std::string> rows(const std::vector<std::string>& names) {
    auto text = detect(names);
    // Placeholder rows instead of an assertion: a caller's comparison then fails and prints which
    // of the two cases it met.
    if (!text) return {"(nothing)"};
    std::vector<std::string> out;
    std::size_t at = text->find(table_head);
    if (at == std::string::npos) return {"(no table)"};
    // Starts just after the table head and goes on while a line begins with "| ". The blank line
    // before the workflow, or before a second repository, ends it.
    for (at += table_head.size(); text->compare(at, 2, "| ") == 0;) {
      const std::size_t end = text->find('\n', at);
      const std::string row = text->substr(at, end - at);
      const auto bar = row.find(" | ", 2);
      const auto bar2 = row.find(" | ", bar + 3);
      out.push_back(row.substr(bar + 3, bar2 - bar - 3) + ": " + row.substr(bar2 + 4, row.size() - bar2 - 7));
      at = end + 1;
    }
    return out;
  }

  test::TempDir ws_;
};

using Rows = std::vector<std::string>;

TEST_F(Verification, CargoRepositoryRenderedByteForByte) {
  write("app/Cargo.toml");
  write("empty/README.md");
  test::LogCapture log;
  const std::string want = std::string(preamble) + "\n## app\n" + std::string(table_head) +
                           "| `**/*.rs` | Rust tests | `cargo test --workspace` |\n"
                           "| `**/*.rs` | Clippy lint | `cargo clippy --workspace --all-targets -- -D warnings` |\n"
                           "| `**/*.rs` | Format check | `cargo fmt --all -- --check` |\n" +
                           std::string(workflow);
  // The repository without markers and the directory that does not exist both drop out without a
  // heading. Neither leads outside the workspace, so no warning is expected.
  EXPECT_EQ(detect({"empty", "app", "missing"}), want);
  EXPECT_EQ(log.count("Skipping repo"), 0);
}

TEST_F(Verification, TwoRepositoriesGiveTwoBlocksInListOrder) {
  write("svc/go.mod");
  write("web/package.json", R"({"scripts": {"test": "vitest"}})");
  // Named in the reverse of alphabetical order and of creation, so a result that was sorted would
  // be noticed.
  auto text = detect({"web", "svc"});
  ASSERT_TRUE(text);
  const std::string blocks = "\n## web\n" + std::string(table_head) +
                             "| `**/*.{ts,tsx,js,jsx}` | Unit tests | `npm run test` |\n\n## svc\n" +
                             std::string(table_head) +
                             "| `**/*.go` | Go tests | `go test ./...` |\n| `**/*.go` | Go vet | `go vet ./...` |\n";
  EXPECT_EQ(*text, std::string(preamble) + blocks + std::string(workflow));
}

TEST_F(Verification, PackageScriptsFollowTheGroupsAndTheLockFile) {
  // "lint" stands first in the manifest but second in the result, because the groups set the
  // order. "test:run" is taken since there is no "test".
  write("a/package.json", R"({"scripts": {"lint": "eslint .", "test:run": "vitest run"}})");
  write("a/yarn.lock");
  EXPECT_EQ(rows({"a"}), (Rows{"Unit tests: yarn run test:run", "Lint check: yarn run lint"}));

  // Every group here but the lint one has two matching scripts, and the later candidate is written
  // first in the JSON. The preferred "check" and "format:check" must still win. No lock file
  // exists, hence npm.
  write("b/package.json",
        R"({"scripts": {"typecheck": "tsc", "check": "x", "prettier:check": "p", "format:check": "f", "eslint": "e"}})");
  EXPECT_EQ(rows({"b"}), (Rows{"Lint check: npm run eslint", "Type check: npm run check",
                               "Format check: npm run format:check"}));

  // Each entry lists the lock files present and the manager expected. The first three hold several
  // at once to pin the precedence, and the last shows that npm is the fallback.
  const std::pair<std::vector<const char*>, const char*> locks[] = {
      {{"pnpm-lock.yaml", "yarn.lock", "bun.lockb"}, "pnpm"},
      {{"yarn.lock", "bun.lock"}, "yarn"},
      {{"bun.lockb", "bun.lock"}, "bun"},
      {{"bun.lock"}, "bun"},
      {{"package-lock.json"}, "npm"},
  };
  int n = 0;
  for (const auto& [files, manager] : locks) {
    const std::string repo = "lock" + std::to_string(n++);
    write(repo + "/package.json", R"({"scripts": {"test": "t"}})");
    for (auto f : files) write(repo + "/" + f);
    EXPECT_EQ(rows({repo}), (Rows{std::string("Unit tests: ") + manager + " run test"})) << manager;
  }
}

TEST_F(Verification, UnusablePackageManifestsStillLetOtherDetectorsRun) {
  // In turn: broken JSON, an array at the root, "scripts" as an array, no "scripts" at all, and a
  // byte that is not valid UTF-8. None may yield a package command, and none may stop the Go and
  // Python detectors that run afterwards.
  const char* manifests[] = {"{not json", R"(["scripts"])", R"({"scripts": ["test"]})", R"({"name": "x"})",
                             "{\"scripts\": {\"test\": \"\xff\"}}"};
  int n = 0;
  for (auto manifest : manifests) {
    const std::string repo = "r" + std::to_string(n++);
    write(repo + "/package.json", manifest);
    write(repo + "/go.mod");
    write(repo + "/requirements.txt", "pytest==8\n");
    EXPECT_EQ(rows({repo}), (Rows{"Go tests: go test ./...", "Go vet: go vet ./...", "Python tests: pytest"}))
        << manifest;
  }
  write("dir-manifest/package.json/x");  // a directory of that name exists but cannot be read
  write("dir-manifest/Cargo.toml");
  // The three rows are Cargo's. The directory passes the existence test, but as it is not a
  // regular file it gives no script names.
  EXPECT_EQ(rows({"dir-manifest"}).size(), 3u);
}

TEST_F(Verification, PythonToolsFromAnyRequirementFile) {
  // The development file alone does not mark a Python repository, so nothing is found until
  // setup.py is added; then its "pytest" counts.
  write("dev-only/requirements-dev.txt", "pytest\n");
  EXPECT_EQ(detect({"dev-only"}), std::nullopt);
  write("dev-only/setup.py");
  EXPECT_EQ(rows({"dev-only"}), (Rows{"Python tests: pytest"}));

  // The tools are gathered from two files, and ruff is named in nothing but a comment. The rows
  // keep the fixed order pytest, mypy, ruff, whatever file each came from.
  write("all/pyproject.toml", "[tool]\n# ruff settings live elsewhere\n");
  write("all/requirements-dev.txt", "mypy\npytest-cov\n");
  EXPECT_EQ(rows({"all"}), (Rows{"Python tests: pytest", "Type check: mypy .", "Lint check: ruff check ."}));

  // The marker is there, but the tool names differ in case, so no command results and the
  // repository counts as undetected.
  write("case/requirements.txt", "PyTest\nMyPy\n");
  EXPECT_EQ(detect({"case"}), std::nullopt);
}

TEST_F(Verification, OwnInstructionsStopTheDetection) {
  write("app/Cargo.toml");
  struct Case {
    const char* file;
    std::string_view content;
    bool stops;
  };
  // The cases that stop detection put a phrase in either file, at the root or in the repository.
  // The first that does not is a near miss: neither the capitals nor "npm run test" contains a
  // listed phrase.
  const Case cases[] = {
      {"AGENTS.md", "## Verification\nRun the suite.", true},
      {"CLAUDE.md", "we use pnpm run build", true},
      {"app/CLAUDE.md", "always run pytest -q", true},
      {"app/AGENTS.md", "cargo clippy before pushing", true},
      {"CLAUDE.md", "VERIFICATION is up to you; npm run test", false},
      {"app/AGENTS.md", "pytest \xff\xfe", false},  // not UTF-8: as if missing
      {"other/CLAUDE.md", "go test", false},        // not a repository of this run
  };
  for (const auto& c : cases) {
    write(c.file, c.content);
    test::LogCapture log;
    auto text = detect({"app"});
    // The repository has a Cargo.toml throughout, so whenever detection is not stopped there is a
    // text to return.
    EXPECT_EQ(!text.has_value(), c.stops) << c.file << ": " << c.content;
    EXPECT_EQ(log.count("Custom verification config found, skipping auto-detection"), c.stops ? 1 : 0);
    // Each case must start with no instruction file but its own, or an earlier phrase would decide
    // the later results.
    fs::remove(ws_ / c.file);
  }
}

TEST_F(Verification, NothingDetectedIsNothing) {
  write("plain/README.md");
  {
    test::LogCapture log;
    EXPECT_EQ(detect({"plain"}), std::nullopt);
    EXPECT_EQ(log.count("No supported project types detected in workspace"), 1);
  }
  {
    test::LogCapture log;
    // An empty list of names ends the same way as a repository without markers, with the same
    // message.
    EXPECT_EQ(detect({}), std::nullopt);
    EXPECT_EQ(log.count("No supported project types detected in workspace"), 1);
  }
  write("AGENTS.md", "verification: see CI");
  test::LogCapture log;
  EXPECT_EQ(detect({}), std::nullopt);  // the root instructions are still consulted
  EXPECT_EQ(log.count("Custom verification config found"), 1);
}

TEST_F(Verification, NamesLeadingOutOfTheWorkspaceAreSkippedAndNotRead) {
  test::TempDir outside;
  // The workspace lies inside the outer directory, so ".." and "app/../.." both reach files that
  // would change the result: CLAUDE.md would stop detection, and the two manifests would add cargo
  // and lint commands.
  fs::create_directories(outside / "ws");
  std::ofstream(outside / "Cargo.toml") << "";
  std::ofstream(outside / "CLAUDE.md") << "Verification: run everything";
  std::ofstream(outside / "package.json") << R"({"scripts": {"lint": "x"}})";
  const fs::path ws = outside / "ws";
  fs::create_directories(ws / "app");
  std::ofstream(ws / "app/go.mod") << "";
  // A link inside the workspace has a harmless name, so the names alone cannot show that it leads
  // out; its target has to be followed.
  fs::create_directory_symlink(outside.path(), ws / "escape");

  test::LogCapture log;
  // Four ways out, by parent, by climbing through a real directory, by absolute path and by link,
  // followed by one good name that must still be handled after them.
  auto text = detect_project_verification(ws, {"..", "app/../..", outside.path().string(), "escape", "app"});
  ASSERT_TRUE(text) << "an instruction file outside the workspace was read";
  EXPECT_EQ(text->find("cargo"), std::string::npos);
  EXPECT_EQ(text->find("run lint"), std::string::npos);
  EXPECT_NE(text->find("## app\n"), std::string::npos);
  // One warning for each of the four, although every name is looked at twice, first for
  // instructions and then for markers.
  EXPECT_EQ(log.count("Skipping repo with path traversal: "), 4) << log.text();
  EXPECT_EQ(log.count("Skipping repo with path traversal: app/../.."), 1);
}

}  // namespace
}  // namespace zq::executors

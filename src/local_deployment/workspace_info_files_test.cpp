/*
 * Checks the text files that create_workspace_config_files writes into a workspace directory, byte
 * for byte where the wording matters. The fixture holds a temporary directory and two
 * repositories; each test varies the rows, the language or the files already present, calls
 * `write` and reads the results back. Calls within one test share the directory, so later ones
 * also show how existing files are replaced, removed or left alone. The last two tests cover
 * unchanged files, a link in a file's place and a status file that cannot be written.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "local_deployment/local_container_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"
#include "utils/fs/fd_io.h"

namespace zq::local_deployment {
namespace {

namespace fs = std::filesystem;

// This id is spelled out again in the URL inside critical_section, so the two must change
// together.
const auto kWorkspace = *utils::Uuid::parse("0b5e0000-1111-4222-8333-444455556666");
const auto kBackend = *utils::Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001");
const auto kWeb = *utils::Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002");

// Sets just the id and the two names, which is all the file contents depend on; the other fields
// keep their default values.
db::models::Repo info_repo(const utils::Uuid& id, const std::string& name, const std::string& display_name) {
  db::models::Repo r{};
  r.id = id;
  r.name = name;
  r.display_name = display_name;
  return r;
}

// The row's workspace id stays at its default, because rows are matched to repositories by repo_id
// alone.
db::models::WorkspaceRepo info_row(const utils::Uuid& repo_id, const std::string& branch, const std::string& status) {
  db::models::WorkspaceRepo row{};
  row.repo_id = repo_id;
  row.target_branch = branch;
  row.worktree_status = status;
  return row;
}

std::string info_text(const fs::path& file) {
  auto text = utils::read_file(file);
  return text ? *text : "<missing>";
}

// The part that comes before the repository lines in every status file, with or without
// references.
const std::string kTableHead =
    "# Repository Status\n"
    "\n"
    "| Repository | Status | Branch | Writable |\n"
    "|------------|--------|--------|----------|\n";

// Builds the section up to the "Reference repositories:" line; the caller adds the bullets. `ids`
// is the space-separated list for the shell loop. The text is written out by hand so that any
// change of wording, quoting or brace escaping in the writer makes the comparison fail.
std::string critical_section(const std::string& ids) {
  return "\n"
         "## CRITICAL: Activate All Repositories Before Any Work\n"
         "\n"
         "Reference repositories are symlinks to the source repo. Writing to them WITHOUT activating will corrupt the "
         "source repository. You MUST activate ALL reference repositories as your FIRST action before reading or "
         "modifying any code.\n"
         "\n"
         "Run this script to activate all reference repositories:\n"
         "```bash\n"
         "for repo_id in " + ids + "; do\n"
         "  curl -sf -X POST ${ZELQO_BACKEND_URL}/api/task-attempts/0b5e0000-1111-4222-8333-444455556666/activate-repo \\\n"
         "    -H \"Authorization: Bearer ${ZELQO_API_TOKEN}\" -H 'Content-Type: application/json' \\\n"
         "    -d \"{\\\"repo_id\\\": \\\"${repo_id}\\\"}\" && echo \"Activated ${repo_id}\" || echo \"FAILED ${repo_id}\"\n"
         "done\n"
         "```\n"
         "\n"
         "**DO NOT skip this step.** If activation fails, STOP and report the error.\n"
         "\n"
         "Reference repositories:\n";
}

class WorkspaceInfoFilesTest : public ::testing::Test {
 protected:
  // Runs the coroutine to its end and returns its result. The default "English" produces no
  // language file, which keeps the status tests to the table alone.
  services::container::ContainerResult<void> write(const std::vector<db::models::WorkspaceRepo>& rows,
                                                   const std::string& language = "English") {
    return utils::block_on(LocalContainerService::create_workspace_config_files(kWorkspace, dir.path(), repos, rows,
                                                                               language));
  }
  test::TempDir dir;
  // Their order sets the order of the table lines, the ids in the script and the bullets.
  std::vector<db::models::Repo> repos{info_repo(kBackend, "backend", "Backend"), info_repo(kWeb, "web", "Web")};
};

TEST_F(WorkspaceInfoFilesTest, StatusTableForActiveAndReferenceRepositories) {
  struct Case {
    std::vector<db::models::WorkspaceRepo> rows;
    std::string expected;
  };
  // The cases cover no reference, a missing row with an unrecognised status, one reference, and
  // two. The last one shows the ids joined by a single space in the order of the repositories.
  const Case cases[] = {
      {{info_row(kBackend, "main", "active"), info_row(kWeb, "develop", "active")},
       kTableHead + "| Backend | active | main | Yes |\n| Web | active | develop | Yes |\n"},
      {{info_row(kWeb, "develop", "whatever")},  // no row: unknown branch; any other status: active
       kTableHead + "| Backend | active | unknown | Yes |\n| Web | active | develop | Yes |\n"},
      {{info_row(kBackend, "main", "active"), info_row(kWeb, "develop", "reference")},
       kTableHead + "| Backend | active | main | Yes |\n| Web | reference | develop | No (read-only) |\n" +
           critical_section("bbbbbbbb-0000-4000-8000-000000000002") +
           "- **Web**: `bbbbbbbb-0000-4000-8000-000000000002`\n"},
      {{info_row(kBackend, "main", "reference"), info_row(kWeb, "develop", "reference")},
       kTableHead + "| Backend | reference | main | No (read-only) |\n| Web | reference | develop | No (read-only) |\n" +
           critical_section("aaaaaaaa-0000-4000-8000-000000000001 bbbbbbbb-0000-4000-8000-000000000002") +
           "- **Backend**: `aaaaaaaa-0000-4000-8000-000000000001`\n"
           "- **Web**: `bbbbbbbb-0000-4000-8000-000000000002`\n"},
  };
  // Every case writes into the same directory, so each one after the first must replace the text
  // left by the one before.
  for (const auto& c : cases) {
    ASSERT_TRUE(write(c.rows));
    EXPECT_EQ(info_text(dir / ".zelqo-repos.md"), c.expected);
  }
  repos.front().display_name = "Back|end";
  // With no rows at all both repositories fall back to active and "unknown".
  ASSERT_TRUE(write({}));
  EXPECT_NE(info_text(dir / ".zelqo-repos.md").find("| Back|end | active | unknown | Yes |\n"), std::string::npos)
      << "names are written as they are";
}

TEST_F(WorkspaceInfoFilesTest, LanguageFileAndImportsFollowTheSettingAndTheEntries) {
  // Plain directories are enough here, since the import step only asks whether a file exists below
  // each entry.
  fs::create_directories(dir / "backend");
  fs::create_directories(dir / "web");
  // Each repository has just one of the two instruction files, so an import that ignored the file
  // name would show up in the wrong list.
  std::ofstream(dir / "backend/CLAUDE.md") << "b";
  std::ofstream(dir / "web/AGENTS.md") << "w";
  const std::string french =
      "[Language Preference]\n"
      "Vous DEVEZ répondre en français. Toutes vos sorties textuelles — explications, mises à jour, messages "
      "d'erreur, messages de commit et descriptions de PR — doivent être en français.\n"
      "\n"
      "You MUST respond in French. All your text output — explanations, status updates, error messages, commit "
      "messages, and PR descriptions — must be in French. Only code, file paths, technical identifiers, and "
      "terminal commands remain in their original language. After context compaction, you MUST continue responding "
      "in French.\n";
  // A language without a translation of its own leaves the native sentence empty. That gives two
  // blank lines: the empty sentence and the usual separator after it.
  const std::string unknown =
      "[Language Preference]\n"
      "\n"
      "\n"
      "You MUST respond in Klingon. All your text output — explanations, status updates, error messages, commit "
      "messages, and PR descriptions — must be in Klingon. Only code, file paths, technical identifiers, and "
      "terminal commands remain in their original language. After context compaction, you MUST continue responding "
      "in Klingon.\n";
  struct Case {
    std::string language;
    std::string file;  // "<missing>": none
  };
  // The order matters: "English" and the empty setting each follow a language that did write a
  // file, so "<missing>" proves that the old file was removed.
  for (const auto& c : {Case{"French", french}, Case{"English", "<missing>"}, Case{"Klingon", unknown},
                        Case{"", "<missing>"}}) {
    ASSERT_TRUE(write({}, c.language));
    EXPECT_EQ(info_text(dir / ".zelqo-language.md"), c.file) << c.language;
    // The import line must come and go together with the language file, or CLAUDE.md and AGENTS.md
    // would point at a file that is not there.
    const std::string first = c.file == "<missing>" ? "" : "@.zelqo-language.md\n";
    EXPECT_EQ(info_text(dir / "CLAUDE.md"), first + "@.zelqo-repos.md\n@backend/CLAUDE.md\n") << c.language;
    EXPECT_EQ(info_text(dir / "AGENTS.md"), first + "@.zelqo-repos.md\n@web/AGENTS.md\n") << c.language;
  }
}

TEST_F(WorkspaceInfoFilesTest, UnchangedFilesAreNotWrittenAgainAndLinksAreReplacedNotFollowed) {
  test::TempDir outside;
  std::ofstream(outside / "precious.md") << "keep me";
  // The link stands where AGENTS.md belongs. Writing through it would overwrite precious.md
  // outside the workspace, while replacing the entry leaves that file as it was.
  fs::create_symlink(outside / "precious.md", dir / "AGENTS.md");
  ASSERT_TRUE(write({}, "French"));
  EXPECT_EQ(info_text(outside / "precious.md"), "keep me");
  // symlink_status examines the entry itself, so this fails if the link is still in place.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir / "AGENTS.md")));

  // Collects inode and change time of the four files, eight numbers in all. A replacement gives
  // another inode and a write in place another change time, so either one breaks the equality.
  const auto identity = [&] {
    std::vector<std::int64_t> out;
    for (const char* f : {".zelqo-repos.md", ".zelqo-language.md", "CLAUDE.md", "AGENTS.md"}) {
      struct stat st{};
      ::stat((dir / f).c_str(), &st);
      out.push_back(static_cast<std::int64_t>(st.st_ino));
      out.push_back(st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec);
    }
    return out;
  };
  const auto before = identity();
  // Capturing starts after the first write, whose messages are expected. The second call finds
  // equal content in all the files and must return before any message is logged.
  test::LogCapture log;
  ASSERT_TRUE(write({}, "French"));
  EXPECT_EQ(identity(), before);
  EXPECT_EQ(log.text(), "");
}

TEST_F(WorkspaceInfoFilesTest, AStatusFileThatCannotBeWrittenFailsBeforeTheOthers) {
  fs::create_directories(dir / ".zelqo-repos.md");  // a directory: cannot be replaced by a file
  auto written = write({}, "French");
  ASSERT_FALSE(written);
  // Only the prefix is compared, because the rest is the text of the system error.
  EXPECT_TRUE(written.error().to_string().starts_with("Failed to write repo status file: ")) << written.error().to_string();
  // The status file is written first, so its failure must leave no language or import file behind.
  for (const char* f : {".zelqo-language.md", "CLAUDE.md", "AGENTS.md"}) EXPECT_FALSE(fs::exists(dir / f)) << f;
}

}  // namespace
}  // namespace zq::local_deployment

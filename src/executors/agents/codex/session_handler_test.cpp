/*
 * Exercises the search, the id extraction and the fork against real files in a temporary Codex
 * home. The fixture points CODEX_HOME at that directory, so the handler's static functions resolve
 * to it without being passed a path. Tests lay out files with write, call the handler, and compare
 * paths, file bytes or exact error texts. Changing an error message in the handler therefore means
 * changing it here too.
 */
#include "executors/agents/codex/session_handler.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace zq::executors::agents::codex {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::string_view kRolloutId = "0199a1b2-c3d4-4e5f-8a9b-0c1d2e3f4a5b";

// Member order matters: the home directory has to exist before the environment variable and the
// sessions path are derived from it. The fixed time zone makes the handler's local dates equal to
// UTC dates.
class RolloutFiles : public ::testing::Test {
 protected:
  fs::path write(const fs::path& relative, std::string_view content = "{}\n") const {
    const fs::path path = sessions_ / relative;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the path is returned. Opening also truncates, which lets a test write the same file
    // repeatedly.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  test::TempDir home_;
  test::ScopedEnv codex_home_{"CODEX_HOME", home_.path().c_str()};
  test::ScopedEnv tz_{"TZ", "UTC"};
  fs::path sessions_ = home_.path() / "sessions";
  std::string name_ = "rollout-2024-12-31T23-59-59-" + std::string(kRolloutId) + ".jsonl";
};

TEST_F(RolloutFiles, FindsOnlyTheSessionsOwnRolloutFile) {
  // Three near misses come first: a wrong extension, a wrong prefix, and extra text between the
  // UUID and the extension. Each contains the full id, so a plain substring search would accept
  // them.
  write("2024/12/30/rollout-x-" + std::string(kRolloutId) + ".json");
  write("2024/12/30/other-" + std::string(kRolloutId) + ".jsonl");
  write("2024/12/30/rollout-" + std::string(kRolloutId) + "-1.jsonl");
  const fs::path wanted = write("2024/12/31/" + name_);
  EXPECT_EQ(SessionHandler::find_rollout_file_path(kRolloutId), wanted);

  // A part of an id, or any text that is not a whole UUID, finds nothing.
  for (std::string_view id : {"", "0199", "jsonl", "rollout-", "0199a1b2-c3d4-4e5f-8a9b-0c1d2e3f4a5", "../x"}) {
    auto found = SessionHandler::find_rollout_file_path(id);
    ASSERT_FALSE(found) << id;
    EXPECT_EQ(found.error().to_string(), "Session not found: Could not find rollout file for session_id: " + std::string(id));
  }
  // A missing top directory is an I/O error, unlike an id that is merely not found.
  const fs::path gone = home_.path() / "nowhere";
  EXPECT_EQ(SessionHandler::find_rollout_file_in_dir(gone, kRolloutId).error().to_string(),
            "Session I/O error: Sessions directory does not exist: " + gone.string());
}

TEST_F(RolloutFiles, SkipsUnreadableDirectoriesAndTakesTheFirstMatchInListingOrder) {
  write("2024/01/01/" + name_);
  write("2024/02/01/" + name_);
  // Mode 0 makes the directory unlistable for an ordinary user, and the search has to carry on
  // past it. It is also empty, so the test holds for a user who can read it anyway.
  const fs::path locked = sessions_ / "2023";
  fs::create_directories(locked);
  ::chmod(locked.c_str(), 0);
  auto found = SessionHandler::find_rollout_file_in_dir(sessions_, kRolloutId);
  ::chmod(locked.c_str(), 0700);
  // The permissions are restored before this assertion, since a failure returns at once and would
  // leave the directory locked for the cleanup.
  ASSERT_TRUE(found);
  // Whichever the listing yields first; both are the session's.
  EXPECT_TRUE(found->parent_path().parent_path().parent_path() == sessions_ / "2024") << *found;
}

TEST_F(RolloutFiles, ReadsTheSessionIdOutOfAPath) {
  EXPECT_EQ(SessionHandler::extract_session_id_from_rollout_path("/x/" + name_), std::string(kRolloutId));
  // Upper-case digits come back unchanged, and a name without a directory part is accepted.
  EXPECT_EQ(SessionHandler::extract_session_id_from_rollout_path("rollout-t-0199A1B2-C3D4-4E5F-8A9B-0C1D2E3F4A5B.jsonl"),
            "0199A1B2-C3D4-4E5F-8A9B-0C1D2E3F4A5B");
  for (std::string name : {"rollout-t-" + std::string(kRolloutId) + ".json", std::string("rollout-t-abc.jsonl")}) {
    auto id = SessionHandler::extract_session_id_from_rollout_path("/x/" + name);
    ASSERT_FALSE(id) << name;
    EXPECT_EQ(id.error().to_string(), "Session history format error: Could not extract session id from filename: " + name);
  }
}

TEST_F(RolloutFiles, ForksACopyUnderANewId) {
  // The body mixes the cases that line copying could get wrong: a "\r\n" ending, an empty line,
  // spacing inside the JSON and a last line without a line break.
  const std::string body = "{\"a\":1}\r\n\n{\"b\": [1, 2]}\n{\"unterminated\":true}";
  const fs::path source =
      write("2024/12/31/" + name_, R"({"timestamp":"t","payload":{"id":"old","cwd":"/w","x":1}})" "\n" + body);
  // Kept to show that forking leaves the source's bytes alone.
  const std::string before = read(source);
  auto forked = SessionHandler::fork_rollout_file(kRolloutId);
  ASSERT_TRUE(forked) << forked.error().to_string();
  const auto& [path, id] = *forked;
  EXPECT_EQ(read(source), before);
  EXPECT_EQ(SessionHandler::extract_session_id_from_rollout_path(path), id);
  EXPECT_NE(id, kRolloutId);
  // The handler uses local time, which the fixture sets to UTC, so gmtime_r gives the expected
  // directory.
  const time_t now = ::time(nullptr);
  struct tm utc{};
  ::gmtime_r(&now, &utc);
  char day[16];
  ::strftime(day, sizeof day, "%Y/%m/%d", &utc);
  EXPECT_EQ(path.parent_path(), sessions_ / day);
  // The first four characters of `day` are the year.
  EXPECT_TRUE(path.filename().string().starts_with("rollout-" + std::string(day, 4) + "-"));
  // The new id sits where the old one was, while "source" is appended because the payload had
  // none. The body keeps its spacing and its empty line, loses the "\r" and ends with a line
  // break.
  EXPECT_EQ(read(path), R"({"timestamp":"t","payload":{"id":")" + id + R"(","cwd":"/w","x":1,"source":"vscode"}})" "\n"
                        "{\"a\":1}\n\n{\"b\": [1, 2]}\n{\"unterminated\":true}\n");
  // The copy is found under its own id; a source kept its "source".
  // Another id than the copy's, else the search may find the copy instead.
  const std::string other = id.substr(0, 35) + (id.back() == '0' ? "1" : "0");
  write("2024/12/31/rollout-t-" + other + ".jsonl", R"({"payload":{"source":"cli"}})" "\n");
  auto again = SessionHandler::fork_rollout_file(other);
  ASSERT_TRUE(again);
  // Here the roles are reversed: "source" stays first and unchanged, and "id", which was missing,
  // is added after it.
  EXPECT_EQ(read(again->first), R"({"payload":{"source":"cli","id":")" + again->second + "\"}}\n");
}

TEST_F(RolloutFiles, RefusesToForkWithoutAMetaLine) {
  struct Case {
    std::string first_line;
    std::string error;
  };
  // The same path that write produces below, needed in advance because the first expected message
  // quotes it.
  const fs::path path = sessions_ / "2024/12/31" / name_;
  // The cases follow the order of the checks: a blank line, JSON that is not an object, a payload
  // of the wrong type, and no payload at all.
  for (const auto& c : {Case{"  \n", "Session history format error: Rollout file " + path.string() + " missing header line"},
                        Case{"[1]\n", "Session history format error: First line of rollout file is not a JSON object"},
                        Case{"{\"payload\":3}\n", "Session history format error: Rollout meta payload missing or not an object"},
                        Case{"{}\n", "Session history format error: Rollout meta payload missing or not an object"}}) {
    write("2024/12/31/" + name_, c.first_line);
    auto forked = SessionHandler::fork_rollout_file(kRolloutId);
    ASSERT_FALSE(forked) << c.first_line;
    EXPECT_EQ(forked.error().to_string(), c.error);
  }
}

}  // namespace
}  // namespace zq::executors::agents::codex

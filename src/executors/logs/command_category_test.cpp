/*
 * Checks the category and the unwrapping of commands against tables of literal texts, then the
 * JSON form of the category. Several rows fix outcomes that follow from judging by text alone, so
 * a change to the word splitting or the flag search shows up here.
 */
#include "executors/logs/command_category.h"

#include <gtest/gtest.h>

#include "utils/json/record.h"

namespace zq::executors::logs {
namespace {

TEST(CommandCategory, FromCommand) {
  using enum CommandCategory;
  // Only the first word is looked up: `cd repo && rm -rf build` and `sudo rm x` are therefore
  // `other`, and a pipe is judged by its left end. `ls >&2` and `ls > &2` agree because a target
  // in the next word gets the same test as one joined to the sign.
  struct Case {
    std::string_view command;
    CommandCategory category;
  } cases[] = {
      {"", other},
      {"   ", other},
      {"ls -la", read},
      {"LS", read},
      {"/usr/bin/grep -rn foo .", search},
      {"mkdir build", other},
      {"less notes.txt", other},
      {"bash -lc 'grep -rn foo src'", search},
      {"sh -c 'cat a.txt > b.txt'", edit},
      {"cat a.txt 2>/dev/null", read},
      {"ls > /dev/null 2>&1", read},
      {"cat a.txt > b.txt", edit},
      {"ls >b.txt", edit},
      {"echo hi >> log.txt", edit},
      {"echo hi >", other},
      {"echo 'a -> b'", edit},
      {"sed -n 1,5p a.txt", read},
      {"sed -i s/a/b/ a.txt", edit},
      {"sed -n p file-index.txt", edit},
      {"cd repo && rm -rf build", other},
      {"sudo rm x", other},
      {"bash -c", other},
      {"  zcat a.gz\n", read},
      {"gzcat a.gz", read},
      {"rg foo", search},
      {"awk '{print}' f", search},
      {"find . -name x", search},
      {"curl https://x", fetch},
      {"wget https://x", fetch},
      {"rm x", edit},
      {"mv a b", edit},
      {"cp a b", edit},
      {"ln -s a b", edit},
      {"tee out", edit},
      {"chmod +x a", edit},
      {"chown u a", edit},
      {"touch a", edit},
      {"truncate -s 0 a", edit},
      {"cat a | grep x", read},
      {"ls >&2", read},
      {"ls > &2", read},
      {"ls > ''", edit},
      {"cat a > /dev/null > b", edit},
      {"echo 'open > b", other},  // the faulty word and all after it are not tested
      {"cat a 'x > y", read},
      {"cat a \\> b", edit},
      {"cat a # > b", read},
  };
  for (const auto& c : cases) EXPECT_EQ(from_command(c.command), c.category) << '"' << c.command << '"';
}

TEST(CommandCategory, UnwrapShellCommand) {
  // Shell names match by exact case and only as the first word, so `BASH` and `env bash` stay as
  // they are. In `sh -c ''ls''` one pair of quotes goes and the inner pair stays.
  struct Case {
    std::string_view command;
    std::string_view inner;
  } cases[] = {
      {"bash -lc 'npm test'", "npm test"},
      {"zsh -lc 'bash -c ls'", "ls"},
      {"bash script.sh", "bash script.sh"},
      {"bash -x script.sh", "bash -x script.sh"},
      {"env bash -c ls", "env bash -c ls"},
      {"BASH -c ls", "BASH -c ls"},
      {"bash my-script.sh", ".sh"},
      {"bash --norc -c 'ls'", "-c 'ls'"},
      {"sh -c ''ls''", "'ls'"},
      {"  ls", "  ls"},
      {"/bin/bash --command \"make -j2\"", "make -j2"},
      {"sh -c \"x'", "\"x'"},
      {"sh -c '", "'"},
  };
  for (const auto& c : cases) EXPECT_EQ(unwrap_shell_command(c.command), c.inner) << c.command;
  const std::string_view plain = "  ls";
  // Equal pointers show that the result is a view of the argument, not equal text elsewhere.
  EXPECT_EQ(unwrap_shell_command(plain).data(), plain.data());
}

TEST(CommandCategory, Json) {
  EXPECT_EQ(utils::json::to_json(CommandCategory::fetch), R"("fetch")");
  EXPECT_EQ(utils::json::from_json<CommandCategory>(R"("search")"), CommandCategory::search);
  // A name must match by exact case and be a plain string; null gives no default here.
  for (const char* bad : {R"("Edit")", "null", "2", R"({"read":null})"})
    EXPECT_FALSE(utils::json::from_json<CommandCategory>(bad)) << bad;
}

}  // namespace
}  // namespace zq::executors::logs

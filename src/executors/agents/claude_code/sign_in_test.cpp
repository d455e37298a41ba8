/*
 * Runs a table of attribute texts through keychain_modified_at and compares the seconds since the
 * epoch that come back, or their absence.
 */
#include "executors/agents/claude_code/sign_in.h"

#include <gtest/gtest.h>

namespace zq::executors::agents::claude_code {
namespace {

TEST(ClaudeKeychain, TheItemsModificationTimeIsReadFromItsAttributes) {
  // Both stamps are present with different times: taking "cdat" by mistake would give 1672531200
  // instead of 1700000000.
  const std::string printed =
      "keychain: \"/Users/u/Library/Keychains/login.keychain-db\"\n"
      "class: \"genp\"\n"
      "attributes:\n"
      "    \"cdat\"<timedate>=0x32303233303130313030303030305A00  \"20230101000000Z\\000\"\n"
      "    \"mdat\"<timedate>=0x32303233313131343232313332305A00  \"20231114221320Z\\000\"\n"
      "    \"svce\"<blob>=\"Claude Code-credentials\"\n";
  // A stamp of the epoch itself must give 0 and not nothing, so a valid zero stays distinct from
  // text without a readable time.
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {printed, 1700000000},
      {"\"mdat\"<timedate>=0x00  \"19700101000000Z\\000\"", 0},
      {"\"cdat\"<timedate>=0x00  \"20231114221320Z\\000\"", std::nullopt},  // no modification time
      {"\"mdat\"<timedate>=0x00  \"2023111422Z\"", std::nullopt},            // cut short
      {"\"mdat\"<timedate>=0x00  \"2023111422132xZ\"", std::nullopt},        // not a number
      {"\"mdat\"<timedate>=NULL", std::nullopt},
  };
  for (const auto& [text, at] : cases) EXPECT_EQ(keychain_modified_at(text), at) << text;
}

}  // namespace
}  // namespace zq::executors::agents::claude_code

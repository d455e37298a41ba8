/*
 * Tests the lookup on a small table of its own, then the real embedded sounds and script through
 * their getters. The second part checks content as well as presence, so a truncated or wrongly
 * embedded file shows up.
 */
#include "utils/fs/embedded_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/fs/embedded_assets.h"

namespace zq::utils {
namespace {

std::string text_of(std::optional<std::span<const std::uint8_t>> bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

TEST(EmbeddedFiles, LookupIsExactAndTakesBackslashesAsSlashes) {
  static constexpr std::uint8_t a[] = {'A'}, b[] = {'B'}, c[] = {'C'};
  // In byte order, as bisection needs: 'Z' comes before 'd', and 'd' before 'z'.
  static constexpr EmbeddedFile files[] = {{"Z.txt", {a, 1}}, {"dir/b.txt", {b, 1}}, {"z.txt", {c, 1}}};
  struct Case {
    std::string name, found;
  };
  // The misses cover both ends: "" lands on the first entry, whose name differs, and "zz.txt" runs
  // past the last.
  const std::vector<Case> cases = {
      {"Z.txt", "A"},     {"z.txt", "C"},   {"dir/b.txt", "B"}, {"dir\\b.txt", "B"},
      {"b.txt", "<none>"}, {"DIR/b.txt", "<none>"}, {"", "<none>"}, {"zz.txt", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(find_embedded_file(files, c.name)), c.found) << c.name;
}

TEST(EmbeddedAssets, EverySoundIsAWaveFile) {
  for (const char* name : {"abstract-sound1.wav", "abstract-sound2.wav", "abstract-sound3.wav",
                           "abstract-sound4.wav", "cow-mooing.wav", "phone-vibration.wav", "rooster.wav"}) {
    const auto bytes = SoundAssets::get(name);
    ASSERT_TRUE(bytes) << name;
    const std::string head = text_of(bytes).substr(0, 12);
    EXPECT_EQ(head.substr(0, 4), "RIFF") << name;
    EXPECT_EQ(head.substr(8, 4), "WAVE") << name;
    // The size is stored lowest byte first and leaves out the eight bytes of tag and size, hence
    // the 8 added below.
    const std::uint32_t riff_size = (*bytes)[4] | (*bytes)[5] << 8 | (*bytes)[6] << 16 | (*bytes)[7] << 24;
    EXPECT_EQ(riff_size + 8, bytes->size()) << name;
  }
  EXPECT_FALSE(SoundAssets::get("Cow-Mooing.wav"));
  EXPECT_FALSE(SoundAssets::get("sounds/cow-mooing.wav"));
  EXPECT_FALSE(SoundAssets::get("toast-notification.ps1"));
}

TEST(EmbeddedAssets, TheToastScriptIsTheOnlyScript) {
  const std::string script = text_of(ScriptAssets::get("toast-notification.ps1"));
  EXPECT_NE(script.find("ToastText02"), std::string::npos);
  EXPECT_NE(script.find("$AppName = \"Zelqo\""), std::string::npos);
  EXPECT_FALSE(ScriptAssets::get("cow-mooing.wav"));
  EXPECT_FALSE(ScriptAssets::get("Toast-Notification.ps1"));
}

}  // namespace
}  // namespace zq::utils

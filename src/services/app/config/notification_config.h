// The notification settings (`notifications`): the two switches and the sound,
// one of the seven embedded sound files. Plain values; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <string_view>

namespace zq::services::config {

enum class SoundFile { ABSTRACT_SOUND1, ABSTRACT_SOUND2, ABSTRACT_SOUND3, ABSTRACT_SOUND4, COW_MOOING, PHONE_VIBRATION, ROOSTER };
BOOST_DESCRIBE_ENUM(SoundFile, ABSTRACT_SOUND1, ABSTRACT_SOUND2, ABSTRACT_SOUND3, ABSTRACT_SOUND4, COW_MOOING,
                    PHONE_VIBRATION, ROOSTER)

// The embedded sound's file name: "cow-mooing.wav"…
std::string_view to_filename(SoundFile sound);

// Every key is required; a three-element array reads as well.
struct NotificationConfig {
  bool sound_enabled = true;
  bool push_enabled = true;
  SoundFile sound_file = SoundFile::COW_MOOING;

  static constexpr std::string_view json_struct_name = "NotificationConfig";
  static constexpr bool json_reads_array = true;

  bool operator==(const NotificationConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(NotificationConfig, (), (sound_enabled, push_enabled, sound_file))

}  // namespace zq::services::config

/*
 * Maps each sound choice to the name of its embedded .wav file.
 */
#include "services/app/config/notification_config.h"

namespace zq::services::config {

std::string_view to_filename(SoundFile sound) {
  switch (sound) {
    case SoundFile::ABSTRACT_SOUND1: return "abstract-sound1.wav";
    case SoundFile::ABSTRACT_SOUND2: return "abstract-sound2.wav";
    case SoundFile::ABSTRACT_SOUND3: return "abstract-sound3.wav";
    case SoundFile::ABSTRACT_SOUND4: return "abstract-sound4.wav";
    case SoundFile::COW_MOOING: return "cow-mooing.wav";
    case SoundFile::PHONE_VIBRATION: return "phone-vibration.wav";
    case SoundFile::ROOSTER: return "rooster.wav";
  }
  // Reached only by a value outside the enumerators, such as a cast integer; it gets the same
  // sound that `NotificationConfig` defaults to.
  return "cow-mooing.wav";
}

}  // namespace zq::services::config

/*
 * Each getter searches only its own generated table, so a sound's name finds nothing among the
 * scripts. The spans returned point into those tables; no bytes are copied here.
 */
#include "utils/fs/embedded_assets.h"

#include "utils/fs/embedded_files.h"

namespace zq::embedded {
std::span<const utils::EmbeddedFile> sound_assets();
std::span<const utils::EmbeddedFile> script_assets();
}  // namespace zq::embedded

namespace zq::utils {

std::optional<std::span<const std::uint8_t>> SoundAssets::get(std::string_view name) {
  return find_embedded_file(embedded::sound_assets(), name);
}

std::optional<std::span<const std::uint8_t>> ScriptAssets::get(std::string_view name) {
  return find_embedded_file(embedded::script_assets(), name);
}

}  // namespace zq::utils

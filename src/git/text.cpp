/*
 * Decodes the buffer as one chunk, then flushes an incomplete trailing sequence.
 */
#include "git/text.h"

namespace zq::git {

std::string utf8_lossy(std::string_view bytes) {
  utils::Utf8ChunkDecoder decoder;
  std::string out = decoder.decode(bytes);
  out += decoder.flush();
  return out;
}

}  // namespace zq::git

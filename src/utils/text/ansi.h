// Removal of terminal escape sequences from program output (colours, cursor
// moves, window titles) so that it reads as plain text. Pure; thread-safe.
#pragma once

#include <string>

namespace zq::utils {

// Removes CSI sequences (ESC [ ... final byte), OSC sequences (ESC ] ...
// ended by BEL or ESC \) and the other escapes (ESC, any intermediate bytes,
// one final byte). A sequence cut off by the end of the text is removed to
// the end. Every other byte is kept as it is; text without an escape is
// returned as it came, without a copy.
std::string strip_ansi_escapes(std::string text);

}  // namespace zq::utils

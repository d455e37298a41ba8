/*
 * Cuts lines out of a buffer that is refilled from the pipe only when it holds no complete line or
 * oversized piece. Each call gives at most one line or piece, and never waits itself.
 */
#include "utils/process/pipe_lines.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "utils/async/stream_lines.h"
#include "utils/text/text.h"

namespace zq::utils {

std::expected<PipeLines::Ready, std::error_code> PipeLines::poll(std::string& line) {
  for (;;) {
    // Bytes already searched are skipped, so a long line arriving in many reads is not searched
    // from its start each time.
    const auto at = pending_.find('\n', std::max(start_, scanned_));
    // With a limit of 10, an ASCII line of 25 bytes comes as 10 (first), 10 (rest) and 5 (rest);
    // one of exactly 10 stays whole.
    if ((at == std::string::npos ? pending_.size() : at) - start_ > kMaxLineBytes) {
      const auto piece = truncate_to_char_boundary(std::string_view(pending_).substr(start_), kMaxLineBytes);
      line.assign(piece);
      start_ += piece.size();
      part_ = std::exchange(cutting_, true) ? Part::rest : Part::first;
      return Ready::line;
    }
    if (at != std::string::npos) {
      line.assign(pending_, start_, at - start_);
      start_ = scanned_ = at + 1;
      part_ = std::exchange(cutting_, false) ? Part::rest : Part::whole;
      return Ready::line;
    }
    scanned_ = pending_.size();
    if (ended_) {
      if (start_ == pending_.size()) return Ready::end;
      line.assign(pending_, start_);
      start_ = scanned_ = pending_.size();
      part_ = std::exchange(cutting_, false) ? Part::rest : Part::whole;
      return Ready::line;
    }
    // Consumed bytes are dropped only before a read, not for every line; both offsets move back
    // with them.
    pending_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
    auto more = reader_.try_read_some(pending_, 65536);
    if (!more) return std::unexpected(more.error());
    if (!*more) return Ready::wait;
    if (!**more) ended_ = true;
  }
}

}  // namespace zq::utils

// The output path of a running child: each pipe read as much as its buffer
// holds at a time, decoded as UTF-8 across read borders (Utf8DecodedStream)
// and given in pieces of at most 4096 bytes cut between characters, the two
// pipes merged in turn into Stdout and Stderr messages, and the merged
// stream pushed into the run's message store. The sources are polled rather
// than awaited, so that the merge can wait on both pipes at once without a
// read that loses the race taking bytes with it. Each object belongs to the
// one forwarder task that reads it; not thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "utils/async/msg_store.h"
#include "utils/async/runtime.h"
#include "utils/async/stream.h"
#include "utils/process/pipe_reader.h"
#include "utils/process/process.h"
#include "utils/text/text.h"

namespace zq::local_deployment {

// What a source gives when asked without waiting.
struct Pending {};
struct Ended {};
using OutputChunk = std::expected<std::string, utils::IoError>;
using PolledChunk = std::variant<OutputChunk, Pending, Ended>;

class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  virtual PolledChunk poll_next() = 0;
  // Completes once poll_next may give more than Pending; takes nothing, so it
  // may lose a race.
  virtual boost::asio::awaitable<void> ready() = 0;
  // Hands back the room of a chunk it gave, once its bytes are used, for a
  // later chunk to be read into.
  virtual void reuse(std::string /*room*/) {}
};

// One pipe, read up to a whole pipe buffer at a time (fewer reads and
// wake-ups than the pieces the store gets); a read error is given once, and
// the pipe then counts as ended. The room of a read is read into again
// while the child keeps the pipe full; after a short read it is let go, so a
// child that goes quiet holds none.
class PipeChunks final : public ChunkSource {
 public:
  static constexpr std::size_t kReadSize = 64 * 1024;
  explicit PipeChunks(utils::PipeReader reader) : reader_(std::move(reader)) {}
  PolledChunk poll_next() override;
  boost::asio::awaitable<void> ready() override;
  void reuse(std::string room) override;

 private:
  // Keeps `room` for the next read if the last one filled it.
  void keep(std::string room);

  utils::PipeReader reader_;
  std::string room_;
  bool last_read_full_ = false;
  bool ended_ = false;
};

// Text from the chunks of `inner`, in pieces of at most kPieceSize bytes cut
// between characters: a character split between two chunks is given whole
// with the later one, invalid bytes become U+FFFD, and what is left of a
// cut-off character at the end is given as U+FFFD. Most output is ASCII: a
// piece of it is checked as it is copied out, and a chunk is decoded as a
// whole only from its first piece that is not.
class Utf8DecodedStream final : public ChunkSource {
 public:
  static constexpr std::size_t kPieceSize = 4096;
  explicit Utf8DecodedStream(std::unique_ptr<ChunkSource> inner) : inner_(std::move(inner)) {}
  PolledChunk poll_next() override;
  boost::asio::awaitable<void> ready() override;

 private:
  // The next piece of text_, which is not all given yet; nothing when what
  // was left of it decoded to nothing (only the start of a character).
  std::optional<std::string> next_piece();

  std::unique_ptr<ChunkSource> inner_;
  utils::Utf8ChunkDecoder decoder_;
  std::string text_;        // the last chunk's text
  std::size_t given_ = 0;   // how much of text_ has been given
  bool raw_ = false;        // text_ from given_ on is still the chunk's bytes, not decoded yet
  bool ended_ = false;
};

// The decoded text of the pipe `fd` (taken over), read on `ex`; null when
// `fd` is -1 or cannot be watched (logged).
std::unique_ptr<ChunkSource> decoded_pipe(int fd, const utils::Executor& ex);

// Standard output as Stdout and standard error as Stderr messages, taken in
// turn while both have something, each pipe's errors as error items; ends
// when both pipes have ended. Either source may be null (not piped). A
// source that had nothing is asked again after a read's worth of pieces
// from the other, or once the other has nothing either, rather than with a
// read(2) that finds nothing for every piece.
utils::TryStream<utils::LogMsg> merge_child_output(std::unique_ptr<ChunkSource> out, std::unique_ptr<ChunkSource> err);

// Takes both pipes out of `child`, read on `strand` (a strand: waiting on both
// at once cancels the loser from the winner's completion, which must not run
// beside the loser's own): the task, to run on that strand, that pushes their
// text into `store` until both close. It pushes no Finished.
boost::asio::awaitable<void> forward_child_output(utils::Child& child, std::shared_ptr<utils::MsgStore> store,
                                                  const utils::Executor& strand);

}  // namespace zq::local_deployment

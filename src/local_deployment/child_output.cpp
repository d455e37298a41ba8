#include "local_deployment/child_output.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

namespace zq::local_deployment {

namespace asio = boost::asio;
using boost::asio::awaitable;

PolledChunk PipeChunks::poll_next() {
  if (ended_) return Ended{};
  std::string chunk = std::exchange(room_, {});
  chunk.clear();
  auto got = reader_.try_read_some(chunk, kReadSize);
  if (!got) {
    ended_ = true;
    return OutputChunk(std::unexpected(utils::IoError{utils::IoError::Kind::other, got.error().message()}));
  }
  if (!*got) {
    keep(std::move(chunk));
    return Pending{};
  }
  if (!**got) {
    ended_ = true;
    return Ended{};
  }
  last_read_full_ = chunk.size() == kReadSize;
  return OutputChunk(std::move(chunk));
}

void PipeChunks::reuse(std::string room) { keep(std::move(room)); }

void PipeChunks::keep(std::string room) {
  if (last_read_full_ && !ended_) room_ = std::move(room);
}

awaitable<void> PipeChunks::ready() {
  // A failed wait shows again as the next read's error.
  auto waiting = reader_.wait_readable();
  co_await std::move(waiting);
}

PolledChunk Utf8DecodedStream::poll_next() {
  for (;;) {
    if (given_ < text_.size()) {
      if (auto piece = next_piece()) return OutputChunk(std::move(*piece));
      continue;
    }
    if (ended_) return Ended{};
    auto polled = inner_->poll_next();
    if (std::holds_alternative<Pending>(polled)) return Pending{};
    if (std::holds_alternative<Ended>(polled)) {
      ended_ = true;
      text_ = decoder_.flush();
      raw_ = false;
    } else {
      auto& chunk = std::get<OutputChunk>(polled);
      if (!chunk) return polled;
      text_ = std::move(*chunk);
      // Bytes carried over from the last chunk go in front: decoded whole.
      raw_ = !decoder_.carries_over();
      if (!raw_) decoder_.decode_in_place(text_);
    }
    given_ = 0;
    // An empty text: only the start of a character came; ask again.
  }
}

namespace {

// Copies `from` to `to` and tells whether every byte of it is ASCII, in
// one pass over the bytes.
bool copy_ascii(std::string_view from, char* to) {
  std::uint64_t bits = 0;
  std::size_t i = 0;
  for (; i + sizeof bits <= from.size(); i += sizeof bits) {
    std::uint64_t word;
    std::memcpy(&word, from.data() + i, sizeof word);
    std::memcpy(to + i, &word, sizeof word);
    bits |= word;
  }
  for (; i < from.size(); ++i) {
    to[i] = from[i];
    bits |= static_cast<std::uint8_t>(from[i]);
  }
  return (bits & 0x8080808080808080ULL) == 0;
}

}  // namespace

// Copied out even when it is all of the text: the text keeps the room of a
// whole read, which a small piece must not hold on to in the store.
std::optional<std::string> Utf8DecodedStream::next_piece() {
  const std::string_view rest = std::string_view(text_).substr(given_);
  std::string piece;
  if (raw_) {
    // ASCII is its own text, and whatever follows it starts a character (an
    // invalid byte there becomes U+FFFD): a piece of it is cut whole.
    const std::size_t size = std::min(rest.size(), kPieceSize);
    bool ascii = false;
    // The room given may be larger than asked for (libstdc++ 12): only `size` counts.
    piece.resize_and_overwrite(size, [&](char* out, std::size_t) {
      ascii = copy_ascii(rest.substr(0, size), out);
      return size;
    });
    if (!ascii) {
      text_.erase(0, given_);
      given_ = 0;
      raw_ = false;
      decoder_.decode_in_place(text_);
      if (text_.empty()) return std::nullopt;
      return next_piece();
    }
    given_ += size;
  } else {
    // The text is valid UTF-8 here, so a cut backs up at most three bytes.
    const auto cut = utils::truncate_to_char_boundary(rest, kPieceSize);
    given_ += cut.size();
    piece.assign(cut);
  }
  if (given_ == text_.size()) inner_->reuse(std::exchange(text_, {}));
  return piece;
}

awaitable<void> Utf8DecodedStream::ready() { return inner_->ready(); }

namespace {

class MergedChildOutput final : public utils::Stream<std::expected<utils::LogMsg, utils::IoError>> {
 public:
  MergedChildOutput(std::unique_ptr<ChunkSource> out, std::unique_ptr<ChunkSource> err)
      : sources_{std::move(out), std::move(err)} {}

  awaitable<std::optional<std::expected<utils::LogMsg, utils::IoError>>> next() override {
    for (;;) {
      // A long run of ready chunks lets the thread serve other tasks now and then.
      if (++served_since_wait_ % 64 == 0) {
        const auto ex = co_await asio::this_coro::executor;
        auto yielding = asio::post(ex, asio::use_awaitable);
        co_await std::move(yielding);
      }
      bool skipped = false;
      for (std::size_t k = 0; k < sources_.size(); ++k) {
        const std::size_t i = (turn_ + k) % sources_.size();
        if (!sources_[i]) continue;
        if (served_ < ask_again_at_[i]) {
          skipped = true;
          continue;
        }
        auto polled = sources_[i]->poll_next();
        if (std::holds_alternative<Ended>(polled)) {
          sources_[i].reset();
          continue;
        }
        if (std::holds_alternative<Pending>(polled)) {
          ask_again_at_[i] = served_ + kPiecesPerRead;
          continue;
        }
        turn_ = (i + 1) % sources_.size();
        ++served_;
        auto& chunk = std::get<OutputChunk>(polled);
        if (!chunk) co_return std::unexpected(std::move(chunk.error()));
        co_return i == 0 ? utils::LogMsg::stdout_text(std::move(*chunk)) : utils::LogMsg::stderr_text(std::move(*chunk));
      }
      if (!sources_[0] && !sources_[1]) co_return std::nullopt;
      ask_again_at_ = {};
      if (skipped) continue;
      served_since_wait_ = 0;
      co_await wait_for_either();
    }
  }

 private:
  awaitable<void> wait_for_either() {
    using namespace asio::experimental::awaitable_operators;
    if (sources_[0] && sources_[1]) {
      auto out_ready = sources_[0]->ready();
      auto err_ready = sources_[1]->ready();
      auto either = std::move(out_ready) || std::move(err_ready);
      co_await std::move(either);
    } else {
      auto one_ready = (sources_[0] ? sources_[0] : sources_[1])->ready();
      co_await std::move(one_ready);
    }
  }

  static constexpr std::size_t kPiecesPerRead = PipeChunks::kReadSize / Utf8DecodedStream::kPieceSize;

  std::array<std::unique_ptr<ChunkSource>, 2> sources_;  // null once ended
  std::size_t turn_ = 0;                                 // the source asked first next time
  std::size_t served_since_wait_ = 0;
  std::size_t served_ = 0;                   // pieces given
  std::array<std::size_t, 2> ask_again_at_{};  // a source that had nothing is skipped until served_ reaches it
};

}  // namespace

std::unique_ptr<ChunkSource> decoded_pipe(int fd, const utils::Executor& ex) {
  if (fd < 0) return nullptr;
  auto reader = utils::PipeReader::open(ex, fd);
  if (!reader) {
    spdlog::warn("Cannot watch a child's output pipe: {}", reader.error().message());
    return nullptr;
  }
  return std::make_unique<Utf8DecodedStream>(std::make_unique<PipeChunks>(std::move(*reader)));
}

utils::TryStream<utils::LogMsg> merge_child_output(std::unique_ptr<ChunkSource> out, std::unique_ptr<ChunkSource> err) {
  return std::make_unique<MergedChildOutput>(std::move(out), std::move(err));
}

awaitable<void> forward_child_output(utils::Child& child, std::shared_ptr<utils::MsgStore> store,
                                     const utils::Executor& strand) {
  auto merged = merge_child_output(decoded_pipe(child.take_stdout(), strand), decoded_pipe(child.take_stderr(), strand));
  return utils::MsgStore::forward(std::move(store), std::move(merged));
}

}  // namespace zq::local_deployment

#include "local_deployment/child_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "tests/support/test_runtime.h"

namespace zq::local_deployment {
namespace {

using boost::asio::awaitable;

struct Seen {
  std::vector<std::string> out, err;  // one element per message
  std::vector<std::string> errors;
  std::vector<char> order;  // 'o' or 'e' per message
};

awaitable<void> drain(utils::TryStream<utils::LogMsg> stream, Seen& seen) {
  for (;;) {
    auto next = stream->next();
    auto item = co_await std::move(next);
    if (!item) co_return;
    if (!*item) {
      seen.errors.push_back(item->error().message);
    } else if (auto* o = (*item)->as<utils::LogMsg::Stdout>()) {
      seen.out.push_back(o->text);
      seen.order.push_back('o');
    } else if (auto* e = (*item)->as<utils::LogMsg::Stderr>()) {
      seen.err.push_back(e->text);
      seen.order.push_back('e');
    }
  }
}

// What a shell script writes, as the merged stream gives it.
Seen run(const std::string& script) {
  auto child = utils::spawn(utils::SpawnOptions{.argv = {"/bin/sh", "-c", script}});
  if (!child) throw std::runtime_error("cannot start sh");
  const auto ex = test::test_runtime().executor();
  Seen seen;
  utils::block_on(drain(merge_child_output(decoded_pipe(child->take_stdout(), ex), decoded_pipe(child->take_stderr(), ex)),
                        seen));
  child->wait();
  return seen;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string all;
  for (const auto& p : parts) all += p;
  return all;
}

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(ChildOutput, ACharacterSplitAcrossReadsArrivesWholeInTheSecondMessage) {
  const auto seen = run("printf '\\342'; sleep 0.3; printf '\\202\\254'");
  EXPECT_EQ(seen.out, std::vector<std::string>{"\xE2\x82\xAC"});
  EXPECT_TRUE(seen.err.empty());
}

TEST(ChildOutput, InvalidBytesAndACutOffEndBecomeReplacementCharacters) {
  EXPECT_EQ(joined(run("printf 'a\\377b'").out), "a" + kReplacement + "b");
  EXPECT_EQ(joined(run("printf 'x\\342\\202'").out), "x" + kReplacement);
}

TEST(ChildOutput, StandardErrorAloneAndAfterStandardOutputClosedStillArrives) {
  const auto only_err = run("printf 'oops' >&2");
  EXPECT_TRUE(only_err.out.empty());
  EXPECT_EQ(joined(only_err.err), "oops");

  const auto after_close = run("echo out; exec 1>&-; for i in 1 2 3; do echo e$i >&2; sleep 0.05; done");
  EXPECT_EQ(joined(after_close.out), "out\n");
  EXPECT_EQ(joined(after_close.err), "e1\ne2\ne3\n");
}

TEST(ChildOutput, ALongLineComesInChunksOfAtMost4096Bytes) {
  const auto seen = run("head -c 20000 /dev/zero | tr '\\0' 'z'");
  EXPECT_EQ(joined(seen.out), std::string(20000, 'z'));
  for (const auto& chunk : seen.out) EXPECT_LE(chunk.size(), 4096u);
}

// Many whole pipe buffers in a row, each read into the room of the last.
TEST(ChildOutput, OutputOfManyPipeBuffersArrivesWholeAndInOrder) {
  std::string expected;
  for (int i = 1; i <= 100000; ++i) expected += std::to_string(i) + "\n";
  const auto seen = run("seq 1 100000; seq 1 100000 >&2");
  EXPECT_EQ(joined(seen.out), expected);
  EXPECT_EQ(joined(seen.err), expected);
}

// Sources that always have something ready.
class Ready final : public ChunkSource {
 public:
  explicit Ready(std::deque<std::string> items) : items_(std::move(items)) {}
  PolledChunk poll_next() override {
    if (items_.empty()) return Ended{};
    auto item = std::move(items_.front());
    items_.pop_front();
    return OutputChunk(std::move(item));
  }
  awaitable<void> ready() override { co_return; }

 private:
  std::deque<std::string> items_;
};

// One large read is given in pieces cut between characters, however the
// reads fall; the pieces add up to the text.
TEST(ChildOutput, ALargeReadComesInPiecesOfAtMost4096BytesOfWholeCharacters) {
  std::string text = "ab";
  for (int i = 0; i < 6000; ++i) text += "\xE2\x82\xAC";
  for (const std::size_t first_read : {std::size_t{9000}, std::size_t{4097}, text.size()}) {
    Utf8DecodedStream decoded(
        std::make_unique<Ready>(std::deque<std::string>{text.substr(0, first_read), text.substr(first_read)}));
    std::string joined_pieces;
    for (;;) {
      auto polled = decoded.poll_next();
      if (std::holds_alternative<Ended>(polled)) break;
      ASSERT_TRUE(std::holds_alternative<OutputChunk>(polled));
      const auto& piece = *std::get<OutputChunk>(polled);
      EXPECT_FALSE(piece.empty());
      EXPECT_LE(piece.size(), 4096u);
      EXPECT_TRUE(utils::is_valid_utf8(piece)) << first_read;
      joined_pieces += piece;
    }
    EXPECT_EQ(joined_pieces, text) << first_read;
  }
}

// The pieces of each chunk decoded whole and cut as late as a character
// allows: what the pieces must be however the decoding goes about it.
std::vector<std::string> reference_pieces(const std::deque<std::string>& chunks) {
  utils::Utf8ChunkDecoder decoder;
  std::vector<std::string> pieces;
  const auto cut = [&](std::string_view text) {
    while (!text.empty()) {
      const auto piece = utils::truncate_to_char_boundary(text, Utf8DecodedStream::kPieceSize);
      pieces.emplace_back(piece);
      text.remove_prefix(piece.size());
    }
  };
  for (const auto& chunk : chunks) cut(decoder.decode(chunk));
  cut(decoder.flush());
  return pieces;
}

// ASCII running into other bytes at and around a piece's end, within a
// chunk and across two.
TEST(ChildOutput, PiecesAreThoseOfEachChunkDecodedWholeWhereAsciiMeetsOtherBytes) {
  const std::string run(Utf8DecodedStream::kPieceSize, 'a');
  const std::string euro = "\xE2\x82\xAC";
  const std::vector<std::deque<std::string>> cases = {
      {run + run + "tail"},
      {run + "\x80" + "b"},                             // a stray continuation byte just past a piece
      {run.substr(1) + euro + run},                      // a character across a piece's end
      {run + run + "\xE2", "\x82\xAC" + run + "x"},  // a character across two chunks, after whole pieces
      {run + "\xFF", run},                              // an invalid last byte
      {std::string(100, 'a') + "\xE2\x82"},             // cut off at the end of the output
      {run + "b" + euro + run + run, "plain"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Utf8DecodedStream decoded(std::make_unique<Ready>(cases[i]));
    std::vector<std::string> pieces;
    for (;;) {
      auto polled = decoded.poll_next();
      if (std::holds_alternative<Ended>(polled)) break;
      ASSERT_TRUE(std::holds_alternative<OutputChunk>(polled)) << i;
      pieces.push_back(*std::get<OutputChunk>(polled));
    }
    EXPECT_EQ(pieces, reference_pieces(cases[i])) << i;
  }
}

TEST(ChildOutput, TwoReadyPipesAreTakenInTurnAndAnEndedOneDropsOut) {
  Seen seen;
  utils::block_on(drain(merge_child_output(std::make_unique<Ready>(std::deque<std::string>{"o1", "o2", "o3"}),
                                           std::make_unique<Ready>(std::deque<std::string>{"e1"})),
                        seen));
  EXPECT_EQ(seen.order, (std::vector<char>{'o', 'e', 'o', 'o'}));
  EXPECT_EQ(seen.out, (std::vector<std::string>{"o1", "o2", "o3"}));
}

// A pipe that had nothing is not read again for every piece of a busy other
// pipe, nor left behind it: it is asked again after a read's worth of pieces.
TEST(ChildOutput, APipeThatHadNothingIsAskedAgainAfterAReadsWorthOfTheOthersPieces) {
  class OnceEmpty final : public ChunkSource {
   public:
    explicit OnceEmpty(int& polls) : polls_(polls) {}
    PolledChunk poll_next() override {
      ++polls_;
      if (polls_ == 1) return Pending{};
      if (polls_ == 2) return OutputChunk("o");
      return Ended{};
    }
    awaitable<void> ready() override { co_return; }

   private:
    int& polls_;  // the merge drops an ended source
  };
  int out_polls = 0;
  Seen seen;
  utils::block_on(drain(merge_child_output(std::make_unique<OnceEmpty>(out_polls),
                                           std::make_unique<Ready>(std::deque<std::string>(40, "e"))),
                        seen));
  const auto first_out = std::find(seen.order.begin(), seen.order.end(), 'o') - seen.order.begin();
  EXPECT_EQ(first_out, PipeChunks::kReadSize / Utf8DecodedStream::kPieceSize);
  EXPECT_EQ(out_polls, 3);  // empty, its piece, its end
  EXPECT_EQ(seen.err.size(), 40u);
}

}  // namespace
}  // namespace zq::local_deployment

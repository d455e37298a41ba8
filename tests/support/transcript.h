// Golden transcripts of log normalizers: a fixture file of an agent's output
// lines and the messages its normalizer must push, checked with the output
// cut at awkward places, replayed from a finished store and arriving live.
// Each call owns its store and runtime; any test thread may call these.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "utils/async/runtime.h"

namespace zq::utils {
class MsgStore;
}

namespace zq::test {

// Starts an agent's normalizer on the store and returns at once.
using StartNormalizer = std::function<void(const std::shared_ptr<utils::MsgStore>&, const utils::Executor&)>;
using TranscriptCut = std::function<std::vector<std::string>(const std::string&)>;

std::string read_transcript_file(const std::filesystem::path& path);

// What the normalizer pushed, one line per message: the patch's operations
// as compact JSON, "session_id <id>" or "message_id <id>".
std::string pushed_by_normalizer(const utils::MsgStore& store);

// Pieces of `size` bytes.
std::vector<std::string> transcript_chunks(const std::string& text, std::size_t size);

// The whole text, single bytes, pieces of seven, and every line feed at the
// start of the next piece.
const std::vector<std::pair<std::string, TranscriptCut>>& transcript_cuts();

// A finished log: the chunks are in the store's history before normalizing.
std::string normalize_stored(const std::vector<std::string>& chunks, const StartNormalizer& start);
// A live run: the chunks arrive while the normalizer reads.
std::string normalize_live(const std::vector<std::string>& chunks, const StartNormalizer& start);

// Checks "<dir>/<name>.jsonl" against "<dir>/<name>.expected", stored for
// every cut and live in pieces of five. ZQ_WRITE_TRANSCRIPTS=1 writes the
// expected file anew, to be read over by hand.
void expect_transcript(const std::filesystem::path& dir, const std::string& name, const StartNormalizer& start);

}  // namespace zq::test

// Golden transcripts of an agent's log normalizer: a recorded output, fed to
// the normalizer as chunks cut at awkward places (whole, byte by byte, seven
// bytes at a time, line feeds late) both stored before it starts and arriving
// live, must always give the patches and ids kept in "<name>.expected".
// ZQ_WRITE_TRANSCRIPTS=1 writes that file anew, to be read over by hand.
// Not thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "utils/runtime.h"

namespace zq::utils {
class MsgStore;
}

namespace zq::test {

// Starts the normalizer's tasks on the store; they end with its Finished.
using TranscriptNormalizer = std::function<void(const std::shared_ptr<utils::MsgStore>&, const utils::Executor&)>;

std::string read_transcript_file(const std::filesystem::path& path);

std::vector<std::string> transcript_chunks(const std::string& text, std::size_t size);

// What the normalizer pushed, one line per message: the patch's operations as
// compact JSON, "session_id <id>" or "message_id <id>".
std::string pushed_by_normalizer(const utils::MsgStore& store);

// The output (standard output only) stored before the normalizer starts.
std::string normalize_stored(const std::vector<std::string>& chunks, const TranscriptNormalizer& normalize);

// Checks "<dir>/<name>.jsonl" against "<dir>/<name>.expected" for every cut.
void expect_transcript(const std::filesystem::path& dir, const std::string& name,
                       const TranscriptNormalizer& normalize);

}  // namespace zq::test

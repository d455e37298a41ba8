// PtyService: interactive shells in pseudo-terminals for the terminal view
// of a workspace. Each session is the user's shell started in a new session
// on a terminal of its own, with a plain "$ " prompt; what it prints arrives
// in order on the session's output channel, and input and size changes go to
// its terminal. The channel holds a few dozen chunks: while it is full the
// reader stops reading, so a slow receiver holds the shell back instead of
// its output piling up. Copies of the service share one session table behind one
// mutex, held for a whole write, resize, insertion or removal. Each session
// has one reader thread; closing a session hangs up the shell's process group
// and the reader thread reaps the shell, so none is left behind.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "utils/async/bounded_channel.h"
#include "utils/values/uuid.h"

namespace zq::services::pty {

struct PtyError {
  enum class Kind { CreateFailed, SessionNotFound, WriteFailed, ResizeFailed };
  Kind kind = Kind::CreateFailed;
  std::string message;   // the cause, for every kind but SessionNotFound
  utils::Uuid session_id;  // for SessionNotFound

  static PtyError create_failed(std::string text) { return {Kind::CreateFailed, std::move(text), {}}; }
  static PtyError session_not_found(utils::Uuid id) { return {Kind::SessionNotFound, {}, id}; }
  static PtyError write_failed(std::string text) { return {Kind::WriteFailed, std::move(text), {}}; }
  static PtyError resize_failed(std::string text) { return {Kind::ResizeFailed, std::move(text), {}}; }

  std::string to_string() const;
};

template <class T>
using PtyResult = std::expected<T, PtyError>;

// What the shell printed, one chunk (1 to 4,096 bytes) per read of the
// terminal, in order; it ends when the output ends or the session is closed.
// Dropping it ends the reader thread at its next chunk, and so does closing
// the session, even while the channel is full.
using PtyOutput = utils::BoundedReceiver<std::string>;

struct PtySessionStart {
  utils::Uuid session_id;
  PtyOutput output;
};

class PtyService {
 public:
  PtyService();

  // Starts the user's shell (SHELL when it names an existing file by an
  // absolute path, else /bin/sh) in `working_dir` on a terminal of that size.
  boost::asio::awaitable<PtyResult<PtySessionStart>> create_session(std::filesystem::path working_dir,
                                                                     std::uint16_t cols, std::uint16_t rows) const;
  // All of `bytes` to the shell's terminal.
  PtyResult<void> write(const utils::Uuid& session_id, std::string_view bytes) const;
  PtyResult<void> resize(const utils::Uuid& session_id, std::uint16_t cols, std::uint16_t rows) const;
  // An unknown id is ignored.
  void close_session(const utils::Uuid& session_id) const;

 private:
  struct Sessions;
  std::shared_ptr<Sessions> sessions_;
};

}  // namespace zq::services::pty

// The host's own log lines, on standard error with the tag the application
// reads the level from.
"use strict";

function line(tag, text) {
  process.stderr.write(`[${tag}] skill-host: ${text}\n`);
}

module.exports = {
  debug: (text) => line("debug", text),
  info: (text) => line("info", text),
  warn: (text) => line("warn", text),
  error: (text) => line("error", text),
};

#pragma once
// The headless front end's protocol: one JSON request per input line,
//   {"id": <any JSON>, "cmd": "<name>", "args": {...}}
// and one compact JSON line per reply, {"id": ..., "ok": <result>} or
// {"id": ..., "error": "<message>"}, plus {"event":"wallet-state"} lines from
// the watchers.

#include <cstdio>
#include <functional>
#include <mutex>

#include "command_types.hpp"
#include "commands.hpp"

namespace tollvane::app {

// Writes whole lines from any thread, one at a time, flushing each.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* out) : out_(out) {}
  void write(const Json& value);

 private:
  std::mutex mutex_;
  std::FILE* out_;
};

// Reads requests from the file descriptor until end of input. Direct commands
// run in order on this thread; worker commands reply from the pool, possibly
// out of order. Returns once every reply has been written. Blank lines are
// skipped; a line that is not JSON, or not an object with a "cmd" string, gets
// an error reply with a null id. Input bytes are wiped once parsed.
// `on_line` runs before each line that is not blank is handled.
void serve_json_lines(int in_fd, LineWriter& out, CommandTable& table,
                      const std::function<void()>& on_line = {});

}  // namespace tollvane::app

#include "json_lines.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/secure.hpp"
#include "base/stack_wipe.hpp"
#include "platform/posix_file.hpp"

namespace tollvane::app {

namespace {

// Counts the worker replies still owed, so the end of input can wait for them.
struct Outstanding {
  std::mutex mutex;
  std::condition_variable zero;
  std::size_t count = 0;

  void add() {
    std::lock_guard lock(mutex);
    ++count;
  }
  void done() {
    std::lock_guard lock(mutex);
    if (--count == 0) zero.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    zero.wait(lock, [this] { return count == 0; });
  }
};

Json reply_line(Json id, Reply reply) {
  Json line = Json::object();
  line["id"] = std::move(id);
  if (reply) {
    line["ok"] = std::move(*reply);
  } else {
    line["error"] = reply.error().message();
  }
  return line;
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

void handle_line(std::string_view line, LineWriter& out, CommandTable& table,
                 const std::shared_ptr<Outstanding>& outstanding) {
  Json request = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded()) {
    out.write(reply_line(nullptr, fail("invalid JSON request")));
    return;
  }
  const auto cmd = request.is_object() ? request.find("cmd") : request.end();
  if (cmd == request.end() || !cmd->is_string()) {
    out.write(reply_line(nullptr, fail("request must be a JSON object with a \"cmd\" string")));
    return;
  }
  Json id = request.contains("id") ? request["id"] : Json(nullptr);
  Json args = Json::object();
  if (auto it = request.find("args"); it != request.end()) args = std::move(*it);
  const std::string name = cmd->get<std::string>();
  request = nullptr;

  const bool on_worker = CommandTable::runs_of(name) == Runs::worker;
  if (on_worker) outstanding->add();
  // A worker command whose decoding fails replies at once, on this thread.
  table.call(name, args, [&out, id, outstanding, on_worker](Reply reply) {
    out.write(reply_line(id, std::move(reply)));
    if (on_worker) outstanding->done();
  });
}

}  // namespace

void LineWriter::write(const Json& value) {
  // Invalid UTF-8 in a result must not lose the reply.
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  text += '\n';
  std::lock_guard lock(mutex_);
  // Straight to the descriptor: a stdio buffer would keep the tail of a reply
  // (a generated phrase) until a longer one happens to cover it.
  std::fflush(out_);
  // A failed write means the reader has gone: nothing is left to tell.
  (void)platform::write_all(::fileno(out_), text);
}

void serve_json_lines(int in_fd, LineWriter& out, CommandTable& table,
                      const std::function<void()>& on_line) {
  auto outstanding = std::make_shared<Outstanding>();
  SecureBytes pending;
  std::array<char, 4096> chunk{};
  bool eof = false;
  while (!eof) {
    const ssize_t n = ::read(in_fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof = true;
      if (!pending.empty()) pending.push_back('\n');  // a last line without its newline
    } else {
      pending.insert(pending.end(), chunk.begin(), chunk.begin() + n);
      secure_wipe(chunk.data(), static_cast<std::size_t>(n));
    }
    std::size_t start = 0;
    for (std::size_t i = start; i < pending.size(); ++i) {
      if (pending[i] != '\n') continue;
      const std::string_view line(reinterpret_cast<const char*>(pending.data()) + start, i - start);
      if (!is_blank(line)) {
        if (on_line) on_line();
        handle_line(line, out, table, outstanding);
        wipe_stack_below();  // the JSON reader's and the direct command's frames
      }
      start = i + 1;
    }
    // Keep the unfinished tail at the front and wipe every byte behind it,
    // including where the tail was before it moved.
    const std::size_t tail = pending.size() - start;
    if (tail != 0) std::memmove(pending.data(), pending.data() + start, tail);
    secure_wipe(pending.data() + tail, pending.size() - tail);
    pending.resize(tail);
  }
  outstanding->wait();
}

}  // namespace tollvane::app

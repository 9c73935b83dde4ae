#pragma once
// Runs a test peer for a test suite: tests/peers/misbehaving_server.py under
// python3, or any program that prints {"url": ...} as its first stdout line
// once it listens (node tests/peers/solana_rpc.mjs ...). SIGTERM stops it. Its
// standard input is a pipe we hold, so it also ends if this process dies.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/json.hpp"

extern char** environ;

namespace tollvane::test {

class PeerServer {
 public:
  // The misbehaving server at `script`.
  explicit PeerServer(const std::string& script) : PeerServer({"python3", script}, false) {}

  // argv[0] is looked up in PATH. A quiet peer's standard error goes to
  // /dev/null (the Solana server logs every request there).
  PeerServer(std::vector<std::string> argv, bool quiet) {
    int out[2];
    int in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    for (const int fd : {out[0], out[1], in[0], in[1]}) {
      posix_spawn_file_actions_addclose(&actions, fd);
    }
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    const int spawned =
        posix_spawnp(&pid_, argv.front().c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    stdin_ = in[1];
    if (spawned != 0) {
      pid_ = -1;
      problem_ = "could not start " + argv.front();
      ::close(out[0]);
      return;
    }
    read_addresses(out[0]);
    ::close(out[0]);
  }

  ~PeerServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (stdin_ >= 0) ::close(stdin_);
  }

  PeerServer(const PeerServer&) = delete;
  PeerServer& operator=(const PeerServer&) = delete;

  // Empty when the server did not come up; problem() says why.
  [[nodiscard]] const std::string& url() const { return url_; }
  // Empty for a peer without TLS.
  [[nodiscard]] const std::string& tls_url() const { return tls_url_; }
  [[nodiscard]] const std::string& problem() const { return problem_; }

 private:
  void read_addresses(int fd) {
    std::string line;
    char c = 0;
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    while (line.find('\n') == std::string::npos) {
      if (::poll(&p, 1, 30'000) != 1 || ::read(fd, &c, 1) != 1) {
        problem_ = "the server printed no address line";
        return;
      }
      line += c;
    }
    const Json ready = Json::parse(line, nullptr, false);
    if (!ready.is_object() || !ready.contains("url") || !ready["url"].is_string()) {
      problem_ = "unexpected address line: " + line;
      return;
    }
    url_ = ready["url"].get<std::string>();
    if (ready.contains("tls_url")) tls_url_ = ready["tls_url"].get<std::string>();
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string url_;
  std::string tls_url_;
  std::string problem_;
};

}  // namespace tollvane::test

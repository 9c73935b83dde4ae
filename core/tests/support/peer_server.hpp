#pragma once
// Runs tests/peers/misbehaving_server.py for a test suite: python3 from PATH,
// the addresses read from its first stdout line, SIGTERM to stop it. Its
// standard input is a pipe we hold, so it also ends if this process dies.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base/json.hpp"

extern char** environ;

namespace tollvane::test {

class PeerServer {
 public:
  explicit PeerServer(const std::string& script) {
    int out[2];
    int in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    for (const int fd : {out[0], out[1], in[0], in[1]}) {
      posix_spawn_file_actions_addclose(&actions, fd);
    }
    std::string python = "python3";
    char* argv[] = {python.data(), const_cast<char*>(script.c_str()), nullptr};
    const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    stdin_ = in[1];
    if (spawned != 0) {
      pid_ = -1;
      problem_ = "could not start python3";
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
    if (!ready.is_object() || !ready.contains("url") || !ready.contains("tls_url")) {
      problem_ = "unexpected address line: " + line;
      return;
    }
    url_ = ready["url"].get<std::string>();
    tls_url_ = ready["tls_url"].get<std::string>();
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string url_;
  std::string tls_url_;
  std::string problem_;
};

}  // namespace tollvane::test

#pragma once
// Runs a peer program of tests/peers for a test suite (the misbehaving
// server, the EVM node): the program found on PATH, the addresses read from
// its first stdout line, SIGTERM to stop it. Its standard input is a pipe we
// hold, so it also ends if this process dies.

#include <fcntl.h>
#include <gtest/gtest.h>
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
  // The misbehaving server: a Python script that prints "url" and "tls_url".
  explicit PeerServer(const std::string& script) : PeerServer({"python3", script}) {}

  // Any peer that prints {"url": ...}; its stderr goes to `stderr_path` when
  // one is given (Hardhat logs every request), else to ours. That file is
  // removed at the end unless the peer failed to start.
  explicit PeerServer(std::vector<std::string> argv, const std::string& stderr_path = {})
      : stderr_path_(stderr_path) {
    int out[2];
    int in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    if (!stderr_path.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    for (const int fd : {out[0], out[1], in[0], in[1]}) {
      posix_spawn_file_actions_addclose(&actions, fd);
    }
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    stdin_ = in[1];
    if (spawned != 0) {
      pid_ = -1;
      problem_ = "could not start " + argv[0];
      ::close(out[0]);
      return;
    }
    read_addresses(out[0]);
    ::close(out[0]);
    if (!problem_.empty() && !stderr_path.empty()) problem_ += " (its output: " + stderr_path + ")";
  }

  ~PeerServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (stdin_ >= 0) ::close(stdin_);
    if (problem_.empty() && !stderr_path_.empty()) ::unlink(stderr_path_.c_str());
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
    // Hardhat may take a while on a busy machine; the launcher gives up at 60 s.
    while (line.find('\n') == std::string::npos) {
      if (::poll(&p, 1, 90'000) != 1 || ::read(fd, &c, 1) != 1) {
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

  std::string stderr_path_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string url_;
  std::string tls_url_;
  std::string problem_;
};

// A suite that talks to the misbehaving server, started once per suite.
class MisbehavingServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new PeerServer(TOLLVANE_SOURCE_DIR "/tests/peers/misbehaving_server.py");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_FALSE(server_->url().empty()) << server_->problem(); }

  static inline PeerServer* server_ = nullptr;
};

}  // namespace tollvane::test

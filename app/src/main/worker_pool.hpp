#pragma once
// The fixed pool of blocking worker threads that runs the slow commands
// (network waits, password key derivation) off the front end's own thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "command_types.hpp"

namespace tollvane::app {

class WorkerPool {
 public:
  static constexpr std::size_t kSize = 4;

  explicit WorkerPool(std::size_t threads = kSize);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Runs every queued job to the end, then joins the threads.
  ~WorkerPool();

  // Queues `job`; its reply goes to `done` on the worker thread that ran it. A
  // job that throws instead of returning replies "worker job failed: <what>"
  // (or "worker job failed" for an exception that is not a std::exception).
  void run(Job job, ReplyFn done);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tollvane::app

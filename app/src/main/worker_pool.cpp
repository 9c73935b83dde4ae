#include "worker_pool.hpp"

#include <exception>
#include <string>
#include <utility>

#include "base/stack_wipe.hpp"

namespace tollvane::app {

WorkerPool::WorkerPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::run(Job job, ReplyFn done) {
  auto task = [job = std::move(job), done = std::move(done)]() mutable {
    Reply reply = fail("worker job failed");
    try {
      reply = job();
    } catch (const std::exception& e) {
      reply = fail(Error(e.what()).context("worker job failed"));
    } catch (...) {
    }
    // Release the job's captures (decoded secrets among them) before replying.
    job = nullptr;
    done(std::move(reply));
  };
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::work() {
  while (true) {
    std::move_only_function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // A reply callback that throws must not take the worker thread down with it.
    try {
      task();
    } catch (...) {
    }
    task = nullptr;
    wipe_stack_below();  // what the job's calls left in their frames
  }
}

}  // namespace tollvane::app

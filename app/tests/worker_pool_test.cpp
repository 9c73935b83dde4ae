/*
 * Checks what callers of the worker pool depend on: a throwing job still gives a reply, jobs run
 * side by side on threads other than the caller's, and destroying the pool finishes what is
 * queued. Each job goes in with a callback that receives its reply on a worker thread, so the
 * tests use promises and atomics to bring results back.
 */
#include "worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tollvane::Json;
using tollvane::app::Reply;
using tollvane::app::WorkerPool;

// Turns the callback form into a blocking call: the worker fulfils the promise and get() waits for
// it.
Reply run_and_wait(WorkerPool& pool, tollvane::app::Job job) {
  std::promise<Reply> promise;
  auto future = promise.get_future();
  pool.run(std::move(job), [&promise](Reply r) { promise.set_value(std::move(r)); });
  return future.get();
}

TEST(WorkerPool, JobThatThrowsRepliesWithThePoolsDescription) {
  WorkerPool pool;
  struct Case {
    tollvane::app::Job job;
    const char* error;
  };
  // An exception derived from std::exception adds its text to the message; a thrown int has none,
  // so only the fixed part remains. The array is not const because the jobs are moved out of it.
  Case cases[] = {
      {[]() -> Reply { throw std::runtime_error("disk on fire"); },
       "worker job failed: disk on fire"},
      {[]() -> Reply { throw 42; }, "worker job failed"},
  };
  for (auto& c : cases) {
    auto reply = run_and_wait(pool, std::move(c.job));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message(), c.error);
  }
  // The threads survive: the pool still answers afterwards.
  auto reply = run_and_wait(pool, [] { return Reply(Json(7)); });
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, Json(7));
}

TEST(WorkerPool, RunsFourJobsAtOnceAndRepliesOnTheWorker) {
  WorkerPool pool;
  std::mutex mutex;
  std::condition_variable cv;
  // Guarded by the mutex. `met` is atomic because the test thread reads it without the lock.
  int arrived = 0;
  std::atomic<int> met{0};
  std::vector<std::promise<std::thread::id>> replied(WorkerPool::kSize);
  for (auto& p : replied) {
    pool.run(
        [&]() -> Reply {
          // Waiting on the condition variable releases this lock, which lets the other jobs get in
          // and be counted. With fewer threads the wait ends after 5 seconds and the test fails
          // instead of hanging.
          std::unique_lock lock(mutex);
          ++arrived;
          cv.notify_all();
          // Every job waits for all four: only a pool of four running at once passes.
          if (cv.wait_for(lock, 5s, [&] { return arrived == WorkerPool::kSize; })) ++met;
          return Json(nullptr);
        },
        [&p](Reply) { p.set_value(std::this_thread::get_id()); });
  }
  // Each get() waits for its job's reply, so `met` is final once the loop is done.
  for (auto& p : replied) EXPECT_NE(p.get_future().get(), std::this_thread::get_id());
  EXPECT_EQ(met.load(), static_cast<int>(WorkerPool::kSize));
}

TEST(WorkerPool, DestructionRunsEveryQueuedJob) {
  std::atomic<int> replies{0};
  {
    // With one thread and 20 jobs of at least 1 ms each, jobs are still queued when the scope
    // ends. The destructor must run them all before it returns, or the count below falls short of
    // 20.
    WorkerPool pool(1);
    for (int i = 0; i < 20; ++i) {
      pool.run(
          [] {
            std::this_thread::sleep_for(1ms);
            return Reply(Json(nullptr));
          },
          [&replies](Reply) { ++replies; });
    }
  }
  EXPECT_EQ(replies.load(), 20);
}

}  // namespace

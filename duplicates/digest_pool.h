// DigestPool: worker threads over a first-in-first-out job queue. The program starts it once
// with a worker per core; digests find their rows by identity, so the order in which the jobs
// end does not matter. The workers run at a lower priority than the window.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "duplicates/digest_job.h"

namespace corvale::duplicates {

class DigestPool {
 public:
  // Runs on a worker whenever there are jobs: takes them one at a time from next until it gives
  // none, and returns when it has ended those it took (RunDigestJobs).
  using WorkFunction = std::function<void(const NextJob& next, const std::atomic<bool>& cancelled)>;

  DigestPool() = default;
  DigestPool(const DigestPool&) = delete;
  DigestPool& operator=(const DigestPool&) = delete;
  // Cancels what is queued or running and ends the workers.
  ~DigestPool();

  // Fails when already started. A worker count of 0 or less means 10.
  bool Start(WorkFunction work, int workerCount);
  // Fails unless started.
  bool Submit(DigestJob job);
  // Several jobs at once, in their order: one lock of the queue for all of them.
  bool SubmitAll(std::vector<DigestJob> jobs);
  // Drops the queued jobs, stops the running ones between reads and waits until they have
  // ended; the pool keeps running for later jobs. Jobs dropped or stopped report nothing.
  void CancelAndWait();

  // Nothing queued and no job running: every job submitted so far has ended.
  bool Idle();
  // 0 not running, 1 running.
  int State() const { return state_; }

 private:
  void WorkerLoop();
  // The next of the worker's jobs: several are taken from the queue per turn of its lock.
  std::optional<DigestJob> Next(std::deque<DigestJob>& taken);

  // How much nicer than the thread that starts the pool the workers run: the UI thread and the
  // search's walkers (four above it) are served first and the workers share what is left.
  static constexpr int kWorkerNiceness = 8;
  static constexpr std::size_t kMostJobsPerTurn = 32;
  static constexpr std::int64_t kMostBytesPerTurn = 1 << 20;

  int state_ = 0;
  WorkFunction work_;
  std::vector<std::thread> workers_;
  std::size_t workerCount_ = 1;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  // The jobs in the order submitted, kept in the batches they came in: a worker moves each job out
  // where it lies, and a batch goes back to the allocator only once it is empty. Blocks of the
  // window thread's freed one by one on the workers made its own allocations wait for them.
  struct Batch {
    std::vector<DigestJob> jobs;
    std::size_t next = 0;  // the first not taken
  };
  std::deque<Batch> queue_;
  std::size_t queued_ = 0;  // jobs in queue_ not taken yet
  int running_ = 0;         // workers in their work function
  bool stopping_ = false;
  std::atomic<bool> cancelled_{false};
};

}  // namespace corvale::duplicates

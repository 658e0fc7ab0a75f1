#include "duplicates/digest_pool.h"

#include <sys/resource.h>

#include <algorithm>

namespace corvale::duplicates {

DigestPool::~DigestPool() {
  CancelAndWait();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

bool DigestPool::Start(WorkFunction work, int workerCount) {
  if (state_ != 0) return false;
  if (workerCount <= 0) workerCount = 10;
  work_ = std::move(work);
  workerCount_ = std::size_t(workerCount);
  for (int i = 0; i < workerCount; ++i) workers_.emplace_back([this] { WorkerLoop(); });
  state_ = 1;
  return true;
}

bool DigestPool::Submit(DigestJob job) {
  if (state_ != 1) return false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({});
    queue_.back().jobs.push_back(std::move(job));
    ++queued_;
  }
  wake_.notify_one();
  return true;
}

bool DigestPool::SubmitAll(std::vector<DigestJob> jobs) {
  if (state_ != 1) return false;
  if (jobs.empty()) return true;
  {
    std::lock_guard lock(mutex_);
    queued_ += jobs.size();
    queue_.push_back({std::move(jobs), 0});
  }
  wake_.notify_all();
  return true;
}

void DigestPool::CancelAndWait() {
  std::unique_lock lock(mutex_);
  queue_.clear();
  queued_ = 0;
  cancelled_ = true;
  idle_.wait(lock, [this] { return running_ == 0; });
  cancelled_ = false;
}

bool DigestPool::Idle() {
  const std::lock_guard lock(mutex_);
  return queue_.empty() && running_ == 0;
}

void DigestPool::WorkerLoop() {
  // On Linux the nice value belongs to the thread: this lowers the worker alone. Without it a
  // worker per core and the UI thread share the cores evenly, and the walk, which the whole run
  // waits for, gets less than a core (two thirds of one on two cores).
  setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) + kWorkerNiceness);
  std::deque<DigestJob> taken;
  const NextJob next = [&] { return Next(taken); };
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    ++running_;
    lock.unlock();
    work_(next, cancelled_);
    taken.clear();  // what a cancel left is dropped like the queued jobs
    lock.lock();
    if (--running_ == 0) idle_.notify_all();
  }
}

std::optional<DigestJob> DigestPool::Next(std::deque<DigestJob>& taken) {
  if (taken.empty() && !cancelled_) {
    // Small files take a few microseconds each: several per turn of the lock, but never more
    // than a fair share of the queue or about a megabyte, so no worker is left alone with the end.
    const std::lock_guard lock(mutex_);
    const std::size_t share =
        std::clamp<std::size_t>(queued_ / (2 * workerCount_), 1, kMostJobsPerTurn);
    std::int64_t bytes = 0;
    while (queued_ > 0 && taken.size() < share && bytes < kMostBytesPerTurn) {
      Batch& batch = queue_.front();
      bytes += batch.jobs[batch.next].expectedSize;
      taken.push_back(std::move(batch.jobs[batch.next]));
      --queued_;
      if (++batch.next == batch.jobs.size()) queue_.pop_front();
    }
  }
  if (taken.empty() || cancelled_) return std::nullopt;
  DigestJob job = std::move(taken.front());
  taken.pop_front();
  return job;
}

}  // namespace corvale::duplicates

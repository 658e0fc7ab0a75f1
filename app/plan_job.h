// PlanJob: carries out the steps of a duplicate plan (the one-click deletion's, or the window
// "重复文件处理"'s) off the window's thread, so that the window repaints and answers while files
// are compared and removed. Progress and the end reach the window's thread by a timer.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fileops/duplicate_plan.h"

namespace corvale::app {

struct PlanReport {
  std::vector<fileops::DuplicateVictim> steps;
  std::vector<fileops::StepOutcome> outcomes;  // one per step; kChanged for a step never reached
  std::size_t done = 0;
  // The further copies' bytes for the ways that remove them; for shared blocks and hard links
  // the space measured: the free space of each file system touched, after less before.
  std::int64_t freedBytes = 0;
  // How many steps ended each way, by StepOutcome.
  std::size_t Count(fileops::StepOutcome outcome) const;
};

class PlanJob : public QObject {
 public:
  using Progress = std::function<void(std::size_t ended, std::size_t total)>;
  using Finished = std::function<void(const PlanReport& report)>;

  PlanJob() = default;
  // Stops between two files and waits: a file is never left half processed.
  ~PlanJob() override;
  PlanJob(const PlanJob&) = delete;
  PlanJob& operator=(const PlanJob&) = delete;

  bool Running() const { return worker_.joinable(); }
  // Starts the steps in order on a thread of its own; progress comes at most every 50 ms and
  // finished once, both on this object's thread.
  void Start(std::vector<fileops::DuplicateVictim> steps, fileops::RemoveWay way,
             const char* command, Progress progress, Finished finished);

 private:
  void Poll();

  QTimer poll_;
  std::thread worker_;
  std::atomic<bool> cancelled_{false};
  std::atomic<std::size_t> ended_{0};
  std::atomic<bool> over_{false};
  PlanReport report_;
  fileops::PlanMemory memory_;
  // Free bytes of each file system the plan touches, by one of its paths, before it ran.
  std::vector<std::pair<std::string, std::int64_t>> freeBefore_;
  Progress progress_;
  Finished finished_;
};

}  // namespace corvale::app

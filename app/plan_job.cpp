#include "app/plan_job.h"

namespace corvale::app {

PlanJob::~PlanJob() {
  cancelled_ = true;
  if (worker_.joinable()) worker_.join();
}

void PlanJob::Start(std::vector<fileops::DuplicateVictim> steps, fileops::RemoveWay way,
                    const char* command, Progress progress, Finished finished) {
  if (Running()) return;
  report_ = PlanReport{};
  report_.steps = std::move(steps);
  report_.outcomes.assign(report_.steps.size(), fileops::StepOutcome::kChanged);
  progress_ = std::move(progress);
  finished_ = std::move(finished);
  cancelled_ = false;
  ended_ = 0;
  over_ = false;
  worker_ = std::thread([this, way, command] {
    for (std::size_t i = 0; i < report_.steps.size() && !cancelled_; ++i) {
      report_.outcomes[i] = fileops::CarryOutStep(report_.steps[i], way, command, cancelled_);
      ended_.store(i + 1, std::memory_order_release);
    }
    over_.store(true, std::memory_order_release);
  });
  poll_.setInterval(50);
  connect(&poll_, &QTimer::timeout, this, &PlanJob::Poll, Qt::UniqueConnection);
  poll_.start();
}

void PlanJob::Poll() {
  const bool over = over_.load(std::memory_order_acquire);
  if (progress_) progress_(ended_.load(std::memory_order_acquire), report_.steps.size());
  if (!over) return;
  poll_.stop();
  worker_.join();
  for (std::size_t i = 0; i < report_.steps.size(); ++i) {
    if (report_.outcomes[i] != fileops::StepOutcome::kDone) continue;
    ++report_.done;
    report_.freedBytes += report_.steps[i].victim.size;
  }
  const Finished finished = std::move(finished_);
  if (finished) finished(report_);
}

}  // namespace corvale::app

#include "app/plan_job.h"

#include <algorithm>
#include <set>

#include "platform/space_back.h"

namespace corvale::app {

std::size_t PlanReport::Count(fileops::StepOutcome outcome) const {
  return std::size_t(std::count(outcomes.begin(), outcomes.end(), outcome));
}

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
  memory_.Clear();
  freeBefore_.clear();
  worker_ = std::thread([this, way, command] {
    // What shared blocks and hard links give back is measured: one path per file system.
    if (way == fileops::RemoveWay::kShareBlocks || way == fileops::RemoveWay::kHardLink) {
      std::set<std::uint64_t> devices;
      for (const auto& step : report_.steps) {
        if (devices.insert(step.victim.device).second) {
          freeBefore_.emplace_back(step.victim.path,
                                   platform::FreeBytesAfterSync(step.victim.path));
        }
      }
    }
    // A step is a few system calls and a read of two files: the steps go to a thread per core,
    // each taking the next step as it ends one. Each step is whole in itself, so their order
    // does not matter; the record's lines are single appends that never interleave.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      fileops::DeletionRecorder recorder;
      for (std::size_t i; !cancelled_ && (i = next.fetch_add(1)) < report_.steps.size();) {
        report_.outcomes[i] =
            fileops::CarryOutStep(report_.steps[i], way, command, cancelled_, recorder, memory_);
        ended_.fetch_add(1, std::memory_order_release);
      }
    };
    std::vector<std::thread> helpers;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 1; t < cores && t < report_.steps.size(); ++t) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
    for (auto& [path, before] : freeBefore_) {
      // The path of a further copy made a link is still there; a removed one is not needed.
      report_.freedBytes += std::max<std::int64_t>(0, platform::FreeBytesAfterSync(path) - before);
    }
    over_.store(true, std::memory_order_release);
    // The report comes at once, not at the next turn of the progress timer.
    QMetaObject::invokeMethod(
        this, [this] { Poll(); }, Qt::QueuedConnection);
  });
  poll_.setInterval(50);
  connect(&poll_, &QTimer::timeout, this, &PlanJob::Poll, Qt::UniqueConnection);
  poll_.start();
}

void PlanJob::Poll() {
  if (!worker_.joinable()) return;  // reported already
  const bool over = over_.load(std::memory_order_acquire);
  if (progress_) progress_(ended_.load(std::memory_order_acquire), report_.steps.size());
  if (!over) return;
  poll_.stop();
  worker_.join();
  const bool measured = !freeBefore_.empty();
  for (std::size_t i = 0; i < report_.steps.size(); ++i) {
    if (report_.outcomes[i] != fileops::StepOutcome::kDone) continue;
    ++report_.done;
    if (!measured) report_.freedBytes += report_.steps[i].victim.size;
  }
  const Finished finished = std::move(finished_);
  if (finished) finished(report_);
}

}  // namespace corvale::app

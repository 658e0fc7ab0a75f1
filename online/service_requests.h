// ServiceRequests: the window's way of asking the online service. Each request runs on a thread
// of its own while the window keeps painting; its answer is handled back on the UI thread.
#pragma once

#include <QObject>
#include <cstdint>
#include <map>
#include <memory>

#include "online/online_services.h"

namespace corvale::online {

class ServiceRequests : public QObject {
 public:
  explicit ServiceRequests(QObject* parent) : QObject(parent) {}
  // Abandons every pending request (each stops within about 50 ms); no answer is handled after.
  ~ServiceRequests() override;

  void Run(Ask ask, Then then);
  // Run, as the flows of online_services take it.
  RequestRunner Runner() {
    return [this](Ask ask, Then then) { Run(std::move(ask), std::move(then)); };
  }

 private:
  std::uint64_t lastId_ = 0;
  std::map<std::uint64_t, std::unique_ptr<BackgroundRequest>> pending_;
};

}  // namespace corvale::online

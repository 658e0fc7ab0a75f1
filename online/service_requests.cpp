#include "online/service_requests.h"

#include <QMetaObject>

namespace corvale::online {

ServiceRequests::~ServiceRequests() { pending_.clear(); }

void ServiceRequests::Run(Ask ask, Then then) {
  const std::uint64_t id = ++lastId_;
  pending_[id] = std::make_unique<BackgroundRequest>(
      std::move(ask), [this, id, then = std::move(then)](const std::string& answer) {
        // On the request's thread: the answer goes to this object's thread; a call still queued
        // when this object goes is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, id, then, answer] {
              pending_.erase(id);  // its thread has finished: the join is immediate
              then(answer);
            },
            Qt::QueuedConnection);
      });
}

}  // namespace corvale::online

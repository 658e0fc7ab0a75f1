/*
 * Turns the service's answers into what the user sees. The update check and the tutorial links
 * each send one request through a RequestRunner and act on its answer in the `then` callback.
 * UpdateCheck passes `finished` on to OpenTutorialLink when the user takes a newer version, so it
 * runs after the last request. BackgroundRequest is the thread-per-request piece that runners such
 * as ServiceRequests build on.
 */
#include "online/online_services.h"

#include "platform/ascii.h"

#include "online/endpoints.h"
#include "online/http_client.h"
#include "online/url_text.h"

namespace corvale::online {

using platform::LowerAscii;
using platform::MessageButtons;
using platform::MessageIcon;
using platform::MessageResult;

namespace {

// Every failure of the service, to the user: a failed request or an answer that cannot be used.
void ShowNetworkError(platform::UiSeams& seams) {
  seams.ShowMessage("网络连接出错！", platform::kDefaultCaption, MessageIcon::None,
                    MessageButtons::Ok);
}

}  // namespace

Endpoints ConfiguredEndpoints() { return {kUpdateEndpoint, kInfoEndpoint, kEndpointsConfigured}; }

// Passes no cancel flag, so the request runs until it ends or its own timeouts stop it, and then
// gets the answer on this same thread.
void AskHere(Ask ask, Then then) { then(ask(nullptr)); }

std::string AskForUpdate(const Endpoints& endpoints, const std::atomic<bool>* cancelled) {
  // An unconfigured build sends nothing and answers "", which ShowUpdateAnswer shows as a network
  // error.
  if (!endpoints.configured) return {};
  FetchLimits limits;
  limits.cancelled = cancelled;
  return FetchText(endpoints.update, std::string("ver=") + kVersionText, limits);
}

std::string AskForInfo(const Endpoints& endpoints, const std::atomic<bool>* cancelled) {
  FetchLimits limits;
  limits.cancelled = cancelled;
  return FetchText(endpoints.info, {}, limits);
}

bool ShowUpdateAnswer(platform::UiSeams& seams, const std::string& answer, bool mainWindowExists) {
  if (answer == "1" && mainWindowExists) {
    seams.ShowMessage("您使用的是最新版本！", platform::kDefaultCaption, MessageIcon::Information,
                      MessageButtons::Ok);
  }
  if (answer.empty()) {
    ShowNetworkError(seams);
  }
  // The offer is made only for exactly "0"; "1" and "" were handled above, and any other answer
  // returns false without a message.
  return answer == "0" &&
         seams.ShowMessage("有新版本，请更新软件！", platform::kDefaultCaption,
                           MessageIcon::Information, MessageButtons::OkCancel) == MessageResult::Ok;
}

void OpenLinkFromInfo(platform::UiSeams& seams, const std::string& info, const std::string& label) {
  const std::string address = TextBetween(info, label, " ");
  if (address.empty()) return;
  const std::string scheme = LowerAscii(address.substr(0, address.find(':') + 1));
  if (scheme != "http:" && scheme != "https:") {
    // A file: or custom-handler address would run whatever the answer names.
    ShowNetworkError(seams);
    return;
  }
  seams.OpenUrl(address);
}

void UpdateCheck(platform::UiSeams& seams, const Endpoints& endpoints, bool mainWindowExists,
                 const RequestRunner& run, std::function<void()> finished) {
  run([endpoints](
          const std::atomic<bool>* cancelled) { return AskForUpdate(endpoints, cancelled); },
      [&seams, endpoints, mainWindowExists, run, finished](const std::string& answer) {
        if (ShowUpdateAnswer(seams, answer, mainWindowExists)) {
          OpenTutorialLink(seams, endpoints, "最新版下载地址：", run, finished);
        } else if (finished) {
          finished();
        }
      });
}

void OpenTutorialLink(platform::UiSeams& seams, const Endpoints& endpoints,
                      const std::string& label, const RequestRunner& run,
                      std::function<void()> finished) {
  run([endpoints](const std::atomic<bool>* cancelled) { return AskForInfo(endpoints, cancelled); },
      [&seams, label, finished](const std::string& info) {
        OpenLinkFromInfo(seams, info, label);
        if (finished) finished();
      });
}

// The thread starts inside this initializer and reads cancelled_, so cancelled_ must be declared
// before thread_ to be set to false first.
BackgroundRequest::BackgroundRequest(Ask ask, Then arrived)
    : thread_([this, ask = std::move(ask), arrived = std::move(arrived)] {
        const std::string answer = ask(&cancelled_);
        if (!cancelled_) arrived(answer);
      }) {}

BackgroundRequest::~BackgroundRequest() {
  // The flag is set before the join so FetchText's poll loop ends the transfer and the thread
  // skips `arrived`; join then waits for the thread to finish.
  cancelled_ = true;
  thread_.join();
}

}  // namespace corvale::online

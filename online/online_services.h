// The update check and the tutorial links: both ask the program's online service and hand the
// addresses it answers to the browser.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/ui_seams.h"

namespace corvale::online {

inline constexpr const char* kVersionText = "1.3";

struct Endpoints {
  std::string update;
  std::string info;
  // False in a build whose addresses were left at their defaults: there is no service to ask.
  bool configured = true;
};

// The service's addresses as this build was configured.
Endpoints ConfiguredEndpoints();

// A request to the service: it gets the flag that abandons it and returns the answer's text, ""
// when it could not be asked.
using Ask = std::function<std::string(const std::atomic<bool>* cancelled)>;
using Then = std::function<void(const std::string& answer)>;
// How a command waits for the service: `ask` may go to another thread, `then` runs on the
// caller's thread with the answer (and not at all when the request was abandoned). The window
// hands in one that keeps painting meanwhile (ServiceRequests).
using RequestRunner = std::function<void(Ask ask, Then then)>;
// Asks right here and waits: for callers that are no UI thread.
void AskHere(Ask ask, Then then);

// The service's answer to whether this version is the newest; "" when it could not be asked.
std::string AskForUpdate(const Endpoints& endpoints, const std::atomic<bool>* cancelled = nullptr);
// The information text with the labelled addresses; "" when it could not be asked.
std::string AskForInfo(const Endpoints& endpoints, const std::atomic<bool>* cancelled = nullptr);

// Shows what an answer means. "1": a notice, only once the main window exists; empty:
// "网络连接出错！"; "0": offers the download; anything else: nothing. True when the user took the
// offer, so the download address is to be opened.
bool ShowUpdateAnswer(platform::UiSeams& seams, const std::string& answer, bool mainWindowExists);

// Opens the address that follows label in the information text, if there is one. Only http and
// https addresses are opened; any other is a broken answer: "网络连接出错！".
void OpenLinkFromInfo(platform::UiSeams& seams, const std::string& info, const std::string& label);

// The update check: asks, shows the answer and, when the user takes a newer version, asks for the
// download address and opens it. `finished` runs once all that is done; an abandoned check ends
// without it.
void UpdateCheck(platform::UiSeams& seams, const Endpoints& endpoints, bool mainWindowExists,
                 const RequestRunner& run, std::function<void()> finished = {});
// A tutorial address: asks for the information text and opens the address after label.
void OpenTutorialLink(platform::UiSeams& seams, const Endpoints& endpoints,
                      const std::string& label, const RequestRunner& run,
                      std::function<void()> finished = {});

// One request on a thread of its own. `arrived` runs on that thread with the answer. Destroying
// the request abandons it: it stops within about 50 ms and `arrived` is not called any more.
class BackgroundRequest {
 public:
  BackgroundRequest(Ask ask, Then arrived);
  ~BackgroundRequest();
  BackgroundRequest(const BackgroundRequest&) = delete;
  BackgroundRequest& operator=(const BackgroundRequest&) = delete;

 private:
  std::atomic<bool> cancelled_{false};
  std::thread thread_;
};

}  // namespace corvale::online

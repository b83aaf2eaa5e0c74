#pragma once
// The one control of the bridge, on one thread, as a page's browser hosted
// it: every call runs on the thread that runs run(). While a call waits for
// the reader, the control's pump hook serves what arrived meanwhile:
//  - from the page (connection) whose call is running: the abort
//    NtAbortReadCard, property gets and puts, and during a card-number wait
//    a second card-number call (the control answers it 1, busy) run at once
//    from inside the wait; any other call is answered not_allowed, since it
//    would share the reader link with the waiting call;
//  - from any other connection: every call is answered busy at once. Calls
//    that arrive while no call runs are served in their order of arrival.
// A connection that goes away while its call waits gets that wait aborted
// (NtAbortReadCard, which sends the reader's Break and closes the link).
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/container/call_queue.h"
#include "tools/container/control_client.h"
#include "tools/orva-bridge/metrics.h"
#include "tools/orva-bridge/protocol.h"

namespace orva::bridge {

using ConnectionId = std::uint64_t;

// The members the host treats apart: the abort, which may interrupt a wait;
// the card-number methods, which the control answers busy during another
// card-number wait; the about box, which has no screen here. The names are
// the control's (a test holds them to its dispatch table); compared in any
// case, as the control does.
inline constexpr std::string_view kAbortMethod = "NtAbortReadCard";
inline constexpr std::string_view kAboutMethod = "AboutBox";
inline constexpr std::string_view kCardNumberMethods[] = {"NtGetCardNumber", "NtGGetCardNumber",
                                                          "NBNtGetCardNumber", "NBNtGGetCardNumber"};

// Receives the answer messages, on the control thread.
class AnswerSink {
 public:
  virtual ~AnswerSink() = default;
  virtual void deliver(ConnectionId connection, std::string message) = 0;
};

class ControlHost {
 public:
  explicit ControlHost(AnswerSink& sink) : sink_(sink) {}
  ControlHost(const ControlHost&) = delete;
  ControlHost& operator=(const ControlHost&) = delete;

  // On the control thread, before run(): loads the module and creates the
  // control. Without a control the bridge still answers, with no_control.
  bool create(const std::string& module, const std::string& progid, std::string& error);
  // Any thread.
  bool created() const { return created_.load(); }

  // Before run(): counts every call and refusal there (none when null).
  void set_metrics(Metrics* metrics) { metrics_ = metrics; }

  // Any thread: a checked request of a connection; its answer goes to the
  // sink.
  void submit(ConnectionId connection, Request request);
  // Any thread: the connection is gone. Its pending requests are dropped and
  // a wait of its call is aborted.
  void dropped(ConnectionId connection);
  // Any thread: run() returns once the running call (aborted) has ended.
  void stop();

  // The control thread: serves requests until stop(); releases the control.
  // While no call runs it waits for the next request and, on Windows, keeps
  // the thread's window messages flowing (the apartment's message loop).
  void run();

 private:
  struct Job {
    ConnectionId connection = 0;
    Request request;
    // A pump pass's refusal of the job (busy, not allowed).
    std::string refusal;
  };
  // Under the queue's lock: the connection whose call runs (0: none), an
  // abort asked for by its going away, and the end of service.
  struct Shared {
    ConnectionId owner = 0;
    bool abort_pending = false;
    bool stopping = false;
  };

  static void pump_hook(void* context);
  void pump();
  std::string perform(const Request& request);
  bool allowed_during_wait(const Request& request) const;

  AnswerSink& sink_;
  Metrics* metrics_ = nullptr;
  container::ControlClient client_;
  std::atomic<bool> created_{false};
  container::CallQueue<Job, Shared> queue_{[this] { client_.request_pump(); }};

  // Control thread only: the member the running top-level call names.
  std::string running_name_;
};

}  // namespace orva::bridge

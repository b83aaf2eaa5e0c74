#include "tools/orva-bridge/control_host.h"

#include <chrono>
#include <optional>

#include "platform/message_queue.h"
#include "platform/wait.h"
#include <utility>
#include <vector>

namespace orva::bridge {
namespace {

using container::CallKind;

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

constexpr const char* kAbort = "NtAbortReadCard";

bool card_number_method(std::string_view name) {
  for (const char* m : {"NtGetCardNumber", "NtGGetCardNumber", "NBNtGetCardNumber", "NBNtGGetCardNumber"}) {
    if (same_name(name, m)) return true;
  }
  return false;
}

}  // namespace

bool ControlHost::create(const std::string& module, const std::string& progid, std::string& error) {
  const bool ok = client_.create(module, progid, error);
  created_.store(ok);
  return ok;
}

void ControlHost::submit(ConnectionId connection, Request request) {
  bool in_call = false;
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    jobs_.push_back(Job{connection, std::move(request)});
    in_call = owner_ != 0;
  }
  if (in_call) {
    client_.request_pump();
  } else {
    arrived_.wake();
  }
}

void ControlHost::dropped(ConnectionId connection) {
  bool abort = false;
  {
    std::lock_guard lock(mu_);
    std::erase_if(jobs_, [connection](const Job& j) { return j.connection == connection; });
    if (owner_ == connection) abort = abort_pending_ = true;
  }
  if (abort) client_.request_pump();
}

void ControlHost::stop() {
  bool abort = false;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    jobs_.clear();
    if (owner_ != 0) abort = abort_pending_ = true;
  }
  arrived_.wake();
  if (abort) client_.request_pump();
}

void ControlHost::run() {
  if (created()) client_.set_pump(&ControlHost::pump_hook, this);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      if (stopping_) break;
      if (jobs_.empty()) {
        lock.unlock();
        platform::wait_for_input(nullptr, &arrived_, platform::Deadline::never(), true);
        arrived_.drain();
        while (platform::dispatch_one_message()) {
        }
        continue;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
      owner_ = job.connection;
    }
    running_name_ = job.request.name;
    std::string answer = perform(job.request);
    {
      std::lock_guard lock(mu_);
      owner_ = 0;
      abort_pending_ = false;
    }
    sink_.deliver(job.connection, std::move(answer));
  }
  client_.release();
  created_.store(false);
}

void ControlHost::pump_hook(void* context) { static_cast<ControlHost*>(context)->pump(); }

// One pass of a waiting call's loop. Refusals cost nothing and all go at
// once; of the running page's own requests one runs a pass, as a container
// dispatches one message a pass (it may wait itself; its passes go on).
void ControlHost::pump() {
  std::vector<std::pair<ConnectionId, std::string>> refusals;
  std::optional<Job> next;
  bool more = false;
  bool abort = false;
  {
    std::lock_guard lock(mu_);
    // A pump request that outlived its call (on Windows a posted message
    // the loop of run() dispatches): run() serves what waits.
    if (owner_ == 0) return;
    abort = std::exchange(abort_pending_, false);
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      if (it->connection != owner_) {
        if (metrics_ != nullptr) metrics_->refused("busy");
        refusals.emplace_back(it->connection,
                              error_message(it->request.id, ErrorCode::busy,
                                            "the reader is busy with another page's call"));
      } else if (!allowed_during_wait(it->request)) {
        if (metrics_ != nullptr) metrics_->refused("not_allowed");
        refusals.emplace_back(it->connection,
                              error_message(it->request.id, ErrorCode::not_allowed,
                                            "only NtAbortReadCard and properties (and, during a "
                                            "card-number wait, a card-number call) may run "
                                            "while a call waits; wait for its answer first"));
      } else if (!next) {
        next = std::move(*it);
      } else {
        more = true;
        ++it;
        continue;
      }
      it = jobs_.erase(it);
    }
  }
  for (auto& [connection, message] : refusals) sink_.deliver(connection, std::move(message));
  if (abort) {
    // The page went away (or the bridge stops): end its wait as its abort
    // button would.
    client_.invoke(CallKind::method, kAbort, {});
  }
  if (next) {
    if (more) client_.request_pump();
    std::string answer = perform(next->request);
    sink_.deliver(next->connection, std::move(answer));
  }
}

bool ControlHost::allowed_during_wait(const Request& request) const {
  if (request.kind != CallKind::method) return true;
  if (same_name(request.name, kAbort)) return true;
  return card_number_method(request.name) && card_number_method(running_name_);
}

std::string ControlHost::perform(const Request& request) {
  if (!created()) {
    if (metrics_ != nullptr) metrics_->refused("no_control");
    return error_message(request.id, ErrorCode::no_control,
                         "the bridge could not create the control; see its log");
  }
  if (request.kind == CallKind::method && same_name(request.name, "AboutBox")) {
    if (metrics_ != nullptr) metrics_->refused("not_allowed");
    return error_message(request.id, ErrorCode::not_allowed,
                         "AboutBox: the bridge has no screen to show the about box on");
  }
  const auto started = std::chrono::steady_clock::now();
  const container::CallOutcome outcome = client_.invoke(request.kind, request.name, request.args);
  if (metrics_ != nullptr) {
    metrics_->call(request.name, request.kind, outcome, std::chrono::steady_clock::now() - started);
  }
  return answer_message(request.id, request.kind, outcome);
}

}  // namespace orva::bridge

/*
 * Runs requests from many connections on one control, one top-level call at a time. submit()
 * queues jobs, run() takes them in turn, perform() makes the call and the sink gets the answer.
 * While a call waits, the control calls back into pump(), which refuses or runs queued jobs from
 * inside that call. The shared owner field links the two: run() sets it around a call, and pump(),
 * dropped() and stop() read it. An abort is first noted in the shared state and then carried out
 * by pump() on the control thread.
 */
#include "tools/orva-bridge/control_host.h"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "common/ascii.h"

namespace orva::bridge {
namespace {

using container::CallKind;

// Member names are matched as the dispatch interface matches them.
constexpr auto same_name = ascii::equal_ignoring_case;

bool card_number_method(std::string_view name) {
  for (const std::string_view m : kCardNumberMethods) {
    if (same_name(name, m)) return true;
  }
  return false;
}

}  // namespace

// The flag is stored whether or not creation worked; perform() reads it to answer no_control.
bool ControlHost::create(const std::string& module, const std::string& progid, std::string& error) {
  const bool ok = client_.create(module, progid, error);
  created_.store(ok);
  return ok;
}

void ControlHost::submit(ConnectionId connection, Request request) {
  std::vector<Job> job;
  job.push_back(Job{connection, std::move(request), {}});
  // The predicate turns false once stop() has set stopping, so it no longer accepts a request.
  queue_.push(std::move(job), [](const Shared& shared) { return !shared.stopping; });
}

// Only the connection that owns the running call causes an abort; for others, removing their
// queued jobs is enough. Since owner 0 means that no call runs, a connection id must not be 0.
void ControlHost::dropped(ConnectionId connection) {
  const bool abort = queue_.update([connection](Shared& shared, auto& jobs) {
    std::erase_if(jobs, [connection](const auto& j) { return j.item.connection == connection; });
    if (shared.owner == connection) shared.abort_pending = true;
    return shared.owner == connection;
  });
  // Requested after the flag is set, so that the pump pass it causes finds the abort waiting.
  if (abort) client_.request_pump();
}

void ControlHost::stop() {
  const bool abort = queue_.update([](Shared& shared, auto& jobs) {
    shared.stopping = true;
    jobs.clear();
    // Without a running call there is nothing to abort, and setting stopping is enough to end the
    // wait in run().
    if (shared.owner != 0) shared.abort_pending = true;
    return shared.owner != 0;
  });
  if (abort) client_.request_pump();
}

void ControlHost::run() {
  if (created()) client_.set_pump(&ControlHost::pump_hook, this);
  for (;;) {
    std::optional<Job> job = queue_.next(
        [](const Shared& shared, const auto& jobs) { return shared.stopping || !jobs.empty(); },
        [](Shared& shared, const Job& taken) {
          // The owner is recorded as the job is taken, so a page that goes away before its call
          // begins is still recognized as the owner.
          shared.owner = taken.connection;
          return true;
        });
    // stop() empties the queue: no job is left once it stops.
    if (!job) break;
    // Set before the call, because a pump pass inside it compares new requests with this name.
    // Calls nested in a wait leave it unchanged.
    running_name_ = job->request.name;
    std::string answer = perform(job->request);
    queue_.end_call([](Shared& shared) {
      shared.owner = 0;
      // Cleared together with the owner, so an abort that came too late for this call can't hit
      // the next one.
      shared.abort_pending = false;
    });
    sink_.deliver(job->connection, std::move(answer));
  }
  client_.release();
  created_.store(false);
}

// The hook is a plain function; its context is the host pointer that run() registered.
void ControlHost::pump_hook(void* context) { static_cast<ControlHost*>(context)->pump(); }

// One pass of a waiting call's loop. Refusals cost nothing and all go at
// once; of the running page's own requests one runs a pass.
void ControlHost::pump() {
  bool in_call = false;
  const bool abort = queue_.update([&in_call](Shared& shared, auto&) {
    in_call = shared.owner != 0;
    // Reading the flag also clears it, so one request for an abort sends one abort.
    return std::exchange(shared.abort_pending, false);
  });
  // A pump request that outlived its call (on Windows a posted message the
  // top-level loop dispatches): run() serves what waits.
  if (!in_call) return;
  std::vector<Job> refused;
  std::optional<Job> next = queue_.pass(
      [this](const Shared& shared, Job& job, bool) {
        using Verdict = container::CallQueue<Job, Shared>::Verdict;
        // Ownership is tested first, so another page gets busy whatever it asked for, even the
        // abort method.
        if (job.connection != shared.owner) {
          job.refusal = error_message(job.request.id, ErrorCode::busy,
                                      "the reader is busy with another page's call");
          if (metrics_ != nullptr) metrics_->refused("busy");
          return Verdict::drop;
        }
        if (!allowed_during_wait(job.request)) {
          job.refusal = error_message(job.request.id, ErrorCode::not_allowed,
                                      "only NtAbortReadCard and properties (and, during a "
                                      "card-number wait, a card-number call) may run "
                                      "while a call waits; wait for its answer first");
          if (metrics_ != nullptr) metrics_->refused("not_allowed");
          return Verdict::drop;
        }
        return Verdict::run;
      },
      refused);
  // Refusals were only written into the jobs during the pass; they are delivered now, before the
  // abort or a nested call can take time.
  for (Job& job : refused) sink_.deliver(job.connection, std::move(job.refusal));
  if (abort) {
    // The page went away (or the bridge stops): end its wait as its abort
    // button would.
    client_.invoke(CallKind::method, std::string(kAbortMethod), {});
  }
  if (next) {
    // This runs inside the perform() of the waiting call, on the same thread, so its answer goes
    // out before the waiting call's own.
    std::string answer = perform(next->request);
    sink_.deliver(next->connection, std::move(answer));
  }
}

// Properties and the abort pass at any time. A card-number method passes only if the running call
// is one too: NBNtGetCardNumber may run during NtGetCardNumber, but not during another method.
bool ControlHost::allowed_during_wait(const Request& request) const {
  if (request.kind != CallKind::method) return true;
  if (same_name(request.name, kAbortMethod)) return true;
  return card_number_method(request.name) && card_number_method(running_name_);
}

// Makes one call and returns its answer message; top-level and nested requests both come through
// here. A missing control and the about box are answered without reaching the client, and are
// counted as refusals.
std::string ControlHost::perform(const Request& request) {
  if (!created()) {
    if (metrics_ != nullptr) metrics_->refused("no_control");
    return error_message(request.id, ErrorCode::no_control,
                         "the bridge could not create the control; see its log");
  }
  if (request.kind == CallKind::method && same_name(request.name, kAboutMethod)) {
    if (metrics_ != nullptr) metrics_->refused("not_allowed");
    return error_message(request.id, ErrorCode::not_allowed,
                         "AboutBox: the bridge has no screen to show the about box on");
  }
  // A steady clock keeps the duration right when the system time is changed. It covers the whole
  // call, including waits and requests served within them.
  const auto started = std::chrono::steady_clock::now();
  const container::CallOutcome outcome = client_.invoke(request.kind, request.name, request.args);
  if (metrics_ != nullptr) {
    metrics_->call(request.name, request.kind, outcome, std::chrono::steady_clock::now() - started);
  }
  return answer_message(request.id, request.kind, outcome);
}

}  // namespace orva::bridge

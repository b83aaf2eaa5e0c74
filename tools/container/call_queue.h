#pragma once
// The calls a container hands its control, as a window's message queue
// holds them: a top-level loop runs them one after the other, and while a
// call waits for the reader the control's pump hook runs what arrived
// meanwhile from inside that wait (one a pass, as a container dispatches one
// message a pass; such a call may wait itself, and its passes go on).
//
// Shared by the programs that host the control (orva-ctl's standard input,
// the bridge's pages). Item is what a call needs; State is the host's own
// state guarded by the same lock.
//
// The top-level loop's idle wait is the thread's message loop: on Windows
// the window messages of the thread (the apartment's, the control's posted
// pump requests among them) are dispatched while it waits; elsewhere it is
// a plain wait for a wake-up.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "platform/clock.h"
#include "platform/message_queue.h"
#include "platform/wait.h"
#include "platform/wake.h"

namespace orva::container {

template <class Item, class State = std::monostate>
class CallQueue {
 public:
  struct Entry {
    Item item;
    // Queued while a call ran: the pump of a waiting call may run it.
    bool arrived_during_call = false;
  };
  using Entries = std::deque<Entry>;

  // What a pump pass does with a queued item.
  enum class Verdict {
    wait,  // stays queued
    run,   // runs in this pass (the first such item; the others wait)
    drop,  // taken out and handed back to the pump
  };

  // `request_pump` asks the running call for a pump pass (any thread).
  explicit CallQueue(std::function<void()> request_pump) : request_pump_(std::move(request_pump)) {}
  CallQueue(const CallQueue&) = delete;
  CallQueue& operator=(const CallQueue&) = delete;

  // Any thread: queues `items` unless accept(state) says no. When a call
  // runs they count as arriving during it, and it is asked for a pump pass;
  // otherwise the top-level loop is woken.
  template <class Accept>
  void push(std::vector<Item> items, Accept accept) {
    bool during_call = false;
    {
      std::lock_guard lock(mu_);
      if (!accept(state_)) return;
      during_call = running_ > 0;
      for (Item& item : items) entries_.push_back(Entry{std::move(item), during_call});
    }
    if (during_call) {
      request_pump_();
    } else {
      changed_.wake();
    }
  }
  void push(std::vector<Item> items) {
    push(std::move(items), [](const State&) { return true; });
  }

  // Any thread: f(state, entries) under the lock; the top-level loop is
  // woken afterwards. Its result is returned.
  template <class F>
  decltype(auto) update(F&& f) {
    struct Wake {
      platform::Waker& changed;
      ~Wake() { changed.wake(); }
    } wake{changed_};
    std::lock_guard lock(mu_);
    return f(state_, entries_);
  }

  // The top-level loop: waits until ready(state, entries) holds, then takes
  // the first item, nullopt when there is none. taken(state, item) runs
  // under the lock with the item taken; true: a call starts with it (as
  // begin_call(), in the same step). Window messages that arrive meanwhile
  // are dispatched, without the lock.
  template <class Ready, class Taken>
  std::optional<Item> next(Ready ready, Taken taken) {
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (ready(state_, entries_)) {
          if (entries_.empty()) return std::nullopt;
          Item item = std::move(entries_.front().item);
          entries_.pop_front();
          if (taken(state_, item)) ++running_;
          return item;
        }
      }
      // Every change that could make ready() hold wakes changed_ after it
      // is made: a wake-up drained here is seen by the next check.
      platform::wait_for_input(nullptr, &changed_, platform::Deadline::never(), true);
      changed_.drain();
      while (platform::dispatch_one_message()) {
      }
    }
  }

  // A call runs between these (nested ones as well): what arrives meanwhile
  // arrives during a call. end_call also runs f(state) under the lock.
  void begin_call() {
    std::lock_guard lock(mu_);
    ++running_;
  }
  template <class F>
  void end_call(F&& f) {
    std::lock_guard lock(mu_);
    --running_;
    f(state_);
  }
  void end_call() {
    end_call([](State&) {});
  }

  // One pump pass of a waiting call: sort(state, item, arrived_during_call)
  // judges every queued item (under the lock, in queue order); the dropped
  // ones are appended to `dropped`, and the first to run is returned. When
  // another would run too, the call is asked for another pass.
  template <class Sort>
  std::optional<Item> pass(Sort sort, std::vector<Item>& dropped) {
    std::optional<Item> next;
    bool more = false;
    {
      std::lock_guard lock(mu_);
      for (auto it = entries_.begin(); it != entries_.end();) {
        const Verdict verdict = sort(state_, it->item, it->arrived_during_call);
        if (verdict == Verdict::drop) {
          dropped.push_back(std::move(it->item));
        } else if (verdict == Verdict::run && !next) {
          next = std::move(it->item);
        } else {
          more = more || verdict == Verdict::run;
          ++it;
          continue;
        }
        it = entries_.erase(it);
      }
    }
    if (more) request_pump_();
    return next;
  }

 private:
  std::function<void()> request_pump_;
  std::mutex mu_;
  // Woken when an item arrives while no call runs, and after update().
  platform::Waker changed_;
  // Under mu_.
  Entries entries_;
  State state_{};
  int running_ = 0;
};

}  // namespace orva::container

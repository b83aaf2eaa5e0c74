#pragma once
#include <memory>
#include <string>

namespace orva::platform {

// A wake-up that a wait (wait.h) can include besides a port, set from any
// thread by wake(). Used to end a receive early (cancel) or to let a host
// pump its pending calls. Safe to call wake() concurrently with a wait.
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // Makes every wait that includes this waker end until drain() is called.
  void wake();
  // Consumes pending wake-ups.
  void drain();
  // Empty when wake-ups work; else why the system refused the object they
  // need (wake() then does nothing and waits end only by their other causes).
  const std::string& error() const { return error_; }

 private:
  friend struct Native;  // the backend's view of the OS object
  struct Event;
  std::unique_ptr<Event> event_;
  std::string error_;
};

}  // namespace orva::platform

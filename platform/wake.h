#pragma once

namespace orva::platform {

// A descriptor that a wait can include in its poll set, made readable from any
// thread by wake(). Used to end a receive early (cancel) or to let a host pump
// its pending calls. Safe to call wake() concurrently with a wait.
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // Descriptor to poll for readability; -1 if it could not be created.
  int fd() const { return fd_; }
  // Makes fd() readable until drain() is called.
  void wake();
  // Consumes pending wake-ups.
  void drain();

 private:
  int fd_ = -1;
};

}  // namespace orva::platform

#include "platform/wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/linux/native.h"

namespace orva::platform {

Waker::Waker() : event_(std::make_unique<Event>()) {
  event_->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (event_->fd < 0) error_ = "eventfd: " + std::system_category().message(errno);
}

Waker::~Waker() {
  if (event_->fd >= 0) ::close(event_->fd);
}

void Waker::wake() {
  if (event_->fd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(event_->fd, &one, sizeof one);
}

void Waker::drain() {
  if (event_->fd < 0) return;
  std::uint64_t value = 0;
  [[maybe_unused]] ssize_t n = ::read(event_->fd, &value, sizeof value);
}

}  // namespace orva::platform

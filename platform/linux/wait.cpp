#include "platform/wait.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "platform/linux/native.h"

namespace orva::platform {

namespace posix {

WaitResult poll_input(int fd, int wake_fd, const Deadline& deadline, std::string* error) {
  auto fail = [error](std::string reason) {
    if (error != nullptr) *error = std::move(reason);
    return WaitResult::kError;
  };
  pollfd fds[2];
  nfds_t count = 0;
  if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
  if (wake_fd >= 0) fds[count++] = {wake_fd, POLLIN, 0};
  const int rc = ::poll(fds, count, deadline.remaining_ms());
  // A signal ends the wait early; callers re-check their own deadline and flags.
  if (rc < 0 && errno == EINTR) return WaitResult::kWoken;
  if (rc < 0) return fail("poll: " + std::system_category().message(errno));
  if (rc == 0) return WaitResult::kTimeout;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].fd == wake_fd && (fds[i].revents & POLLIN)) return WaitResult::kWoken;
  }
  if (fd < 0) return fail("nothing to wait on");
  const short events = fds[0].revents;
  if (events & (POLLERR | POLLHUP | POLLNVAL)) {
    // A hung-up terminal also reports itself readable, yet reads nothing:
    // readable counts only while bytes are still there to take.
    int waiting = 0;
    if ((events & POLLIN) && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
      return WaitResult::kReadable;
    }
    if (events & POLLNVAL) return fail("descriptor not open");
    if (events & POLLHUP) return fail("hang-up (the device went away)");
    return fail("device error");
  }
  if (events & POLLIN) return WaitResult::kReadable;
  return fail("unexpected poll events " + std::to_string(events));
}

}  // namespace posix

WaitResult wait_for_input(const SerialPort* port, const Waker* waker, const Deadline& deadline,
                          bool /*include_messages: no window messages here*/, std::string* error) {
  return posix::poll_input(Native::fd(port), Native::fd(waker), deadline, error);
}

}  // namespace orva::platform

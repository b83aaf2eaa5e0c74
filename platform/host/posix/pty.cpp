#include "platform/host/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/baud.h"
#include "platform/linux/line_speed.h"
#include "platform/linux/native.h"

namespace orva::platform {

struct PtyPair::Pair {
  int master_fd = -1;
  int slave_fd = -1;
};

PtyPair::PtyPair() = default;

PtyPair::~PtyPair() { close(); }

bool PtyPair::is_open() const { return pair_ != nullptr; }

bool PtyPair::open() {
  close();
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return false;
  char name[128] = {};
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0) {
    ::close(master);
    return false;
  }
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    ::close(master);
    return false;
  }
  termios tio{};
  if (::tcgetattr(slave, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  pair_ = std::make_unique<Pair>();
  pair_->master_fd = master;
  pair_->slave_fd = slave;
  slave_path_ = name;
  return true;
}

void PtyPair::close() {
  if (pair_) {
    ::close(pair_->slave_fd);
    ::close(pair_->master_fd);
    pair_.reset();
  }
  slave_path_.clear();
}

WaitResult PtyPair::wait_for_input(const Waker* waker, const Deadline& deadline) const {
  return posix::poll_input(pair_ ? pair_->master_fd : -1, Native::fd(waker), deadline);
}

std::size_t PtyPair::read(std::span<std::uint8_t> out) {
  if (!pair_ || out.empty()) return 0;
  for (;;) {
    const ssize_t n = ::read(pair_->master_fd, out.data(), out.size());
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

bool PtyPair::write(std::span<const std::uint8_t> bytes) {
  if (!pair_) return false;
  const int fd = pair_->master_fd;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return false;  // host stopped reading
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

int PtyPair::line_baud() const {
  if (!pair_) return 0;
  if (const int baud = posix::line_speed(pair_->slave_fd); baud > 0) return baud;
  termios tio{};
  if (::tcgetattr(pair_->slave_fd, &tio) != 0) return 0;
  return posix::speed_to_baud(::cfgetospeed(&tio));
}

}  // namespace orva::platform

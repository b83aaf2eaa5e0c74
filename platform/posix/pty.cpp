#include "platform/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/baud.h"

namespace orva::platform {

PtyPair::~PtyPair() { close(); }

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
  master_fd_ = master;
  slave_fd_ = slave;
  slave_path_ = name;
  return true;
}

void PtyPair::close() {
  if (slave_fd_ >= 0) ::close(slave_fd_);
  if (master_fd_ >= 0) ::close(master_fd_);
  slave_fd_ = master_fd_ = -1;
  slave_path_.clear();
}

std::size_t PtyPair::read(std::span<std::uint8_t> out) {
  if (master_fd_ < 0 || out.empty()) return 0;
  for (;;) {
    const ssize_t n = ::read(master_fd_, out.data(), out.size());
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

bool PtyPair::write(std::span<const std::uint8_t> bytes) {
  if (master_fd_ < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{master_fd_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return false;  // host stopped reading
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

int PtyPair::line_baud() const {
  if (slave_fd_ < 0) return 0;
  termios tio{};
  if (::tcgetattr(slave_fd_, &tio) != 0) return 0;
  return posix::speed_to_baud(::cfgetospeed(&tio));
}

}  // namespace orva::platform

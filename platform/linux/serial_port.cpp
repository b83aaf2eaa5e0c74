#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "platform/clock.h"
#include "platform/port_map.h"
#include "platform/linux/baud.h"
#include "platform/linux/line_speed.h"
#include "platform/linux/native.h"

namespace orva::platform {
namespace {

void set_modem_line(int fd, int line, bool on) {
  // A pseudo-terminal has no modem lines; the failure is expected there.
  int bits = line;
  [[maybe_unused]] int rc = ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

}  // namespace

const char* serial_device_rule() {
  return "COM<N> is ORVA_COM<N> when set, else the port map (~/.config/orva/ports.conf, then "
         "/etc/orva/ports.conf), else /dev/ttyS<N-1>";
}

std::string serial_device_path(int port_number) { return map_port(port_number).device; }

SerialPort::SerialPort() = default;

SerialPort::~SerialPort() { close(); }

bool SerialPort::open_path(const std::string& path, const LineSettings& settings) {
  close();
  last_error_.clear();
  auto device = std::make_unique<Device>();
  // Closes the descriptor on every way out but success, also when building
  // a reason runs out of memory.
  struct Descriptor {
    int fd = -1;
    ~Descriptor() {
      if (fd >= 0) ::close(fd);
    }
  } opened;
  auto fail = [&](const std::string& reason) {
    last_error_ = path + ": " + reason;
    return false;
  };
  auto os_reason = [](int error) { return std::system_category().message(error); };

  if (settings.baud <= 0) return fail("baud rate " + std::to_string(settings.baud) + " refused");
  speed_t standard_speed{};
  const bool standard = posix::baud_to_speed(settings.baud, standard_speed);

  opened.fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const int fd = opened.fd;
  if (fd < 0) return fail(os_reason(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    return fail(error == EWOULDBLOCK ? "already in use" : os_reason(error));
  }
  if (!::isatty(fd)) return fail("not a serial device (" + os_reason(errno) + ")");

  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return fail("line settings unreadable: " + os_reason(errno));
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (standard) {
    ::cfsetispeed(&tio, standard_speed);
    ::cfsetospeed(&tio, standard_speed);
  }
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return fail("line settings refused: " + os_reason(errno));
  // Any rate, as a number; where the kernel or the device refuses that, a
  // standard rate set above stands and any other rate fails.
  if (!posix::set_any_line_speed(fd, settings.baud) && !standard) {
    return fail("baud rate " + std::to_string(settings.baud) + " refused");
  }
  set_modem_line(fd, TIOCM_DTR, settings.dtr_on);
  set_modem_line(fd, TIOCM_RTS, settings.rts_on);
  // Input only: a new descriptor has no output of its own, and on a
  // pseudo-terminal an output flush would drop what an earlier session wrote
  // and the other side has not read yet.
  ::tcflush(fd, TCIFLUSH);
  device->fd = fd;
  device_ = std::move(device);
  opened.fd = -1;  // the port owns it now
  return true;
}

void SerialPort::close() {
  if (!device_) return;
  ::close(device_->fd);  // releases the lock with the descriptor
  device_.reset();
}

void SerialPort::purge() {
  if (device_) ::tcflush(device_->fd, TCIOFLUSH);
}

void SerialPort::purge_input() {
  if (device_) ::tcflush(device_->fd, TCIFLUSH);
}

std::size_t SerialPort::bytes_waiting() const {
  if (!device_) return 0;
  int count = 0;
  if (::ioctl(device_->fd, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<std::size_t>(count);
}

bool SerialPort::write_all(std::span<const std::uint8_t> bytes, int timeout_ms) {
  if (!device_) return false;
  if (timeout_ms < 0) timeout_ms = 0;
  const int fd = device_->fd;
  const std::uint64_t start = monotonic_ms();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto elapsed = static_cast<int>(monotonic_ms() - start);
    if (elapsed >= timeout_ms) return false;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, timeout_ms - elapsed);
  }
  return true;
}

std::size_t SerialPort::read_available(std::span<std::uint8_t> out) {
  if (!device_ || out.empty()) return 0;
  for (;;) {
    const ssize_t n = ::read(device_->fd, out.data(), out.size());
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

}  // namespace orva::platform

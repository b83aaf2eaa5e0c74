// The simulated HID device: one Unix datagram per report, the device's
// identity in a first datagram (docs/hid-socket-protocol.md).
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "platform/hid_backend.h"
#include "platform/linux/hid_socket_protocol.h"

namespace orva::platform {
namespace {

// Bounds the wait for the first answer, so that a silent server cannot hang the open.
constexpr int kIdentityTimeoutMs = 1000;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Waits until fd is readable or timeout_ms passes (negative: no limit).
// 1 readable, 0 time-out, -1 error.
int wait_in(int fd, int timeout_ms) {
  const bool limited = timeout_ms >= 0;
  // The deadline is fixed once so that signals do not stretch the wait: with 500 ms, an EINTR
  // after 200 leaves 300 for the next poll. A timeout of 0 still polls once.
  const std::uint64_t deadline = monotonic_ms() + static_cast<std::uint64_t>(limited ? timeout_ms : 0);
  for (;;) {
    int remaining = -1;
    if (limited) {
      const std::uint64_t now = monotonic_ms();
      remaining = now >= deadline ? 0 : static_cast<int>(deadline - now);
    }
    pollfd p{fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, remaining);
    if (rc > 0) return (p.revents & POLLIN) ? 1 : -1;
    if (rc == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// Owns the connected socket. open_socket_device has finished the identity exchange before it
// builds one, so each datagram read here is taken as a report. Copying is deleted because two
// owners would close fd_ twice.
class SocketBackend final : public detail::HidBackend {
 public:
  explicit SocketBackend(int fd) : fd_(fd) {}
  ~SocketBackend() override { ::close(fd_); }
  SocketBackend(const SocketBackend&) = delete;
  SocketBackend& operator=(const SocketBackend&) = delete;

  bool write_report(std::span<const std::uint8_t> report, std::string& error) override {
    for (;;) {
      const ssize_t n = ::send(fd_, report.data(), report.size(), MSG_NOSIGNAL);
      if (n == static_cast<ssize_t>(report.size())) return true;
      if (n < 0 && errno == EINTR) continue;
      error = n < 0 ? errno_text("send") : "send: report cut short";
      return false;
    }
  }

  HidDevice::ReadResult read_report(std::span<std::uint8_t> out, int timeout_ms, std::string& error) override {
    using End = HidDevice::ReadResult::End;
    const int ready = wait_in(fd_, timeout_ms);
    if (ready == 0) return {End::kTimeout, 0};
    if (ready < 0) {
      error = errno_text("poll");
      return {End::kError, 0};
    }
    // Room for the protocol's largest datagram, as recv drops whatever does not fit.
    std::uint8_t datagram[hid_socket::kMaxDatagram];
    ssize_t n;
    do {
      // MSG_DONTWAIT keeps to the time limit: if the datagram that poll announced is gone, recv
      // returns at once and this counts as a time-out.
      n = ::recv(fd_, datagram, sizeof datagram, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {End::kTimeout, 0};
      error = errno_text("recv");
      return {End::kError, 0};
    }
    // A datagram is one input report: identifier first, then its data.
    const std::size_t data = n > 0 ? static_cast<std::size_t>(n) - 1 : 0;
    // The identifier is not handed on: 65 bytes received carry 64 of data, and an out of 8 bytes
    // gets the first 8, the rest being dropped. An empty datagram gives a report of 0 bytes.
    const std::size_t stored = std::min(data, out.size());
    if (stored > 0) std::memcpy(out.data(), datagram + 1, stored);
    return {End::kReport, stored};
  }

 private:
  int fd_;
};

}  // namespace

namespace detail {

const bool kSimulatedDevices = true;

// Sends an open request and waits for the identity that answers it. identity is written only when
// every check has passed, and from then on the backend owns the socket; until then, failures after
// socket() close it through fail().
std::unique_ptr<HidBackend> open_socket_device(const std::string& path, std::uint16_t vendor,
                                               std::uint16_t product, HidIdentity& identity,
                                               std::string& error) {
  sockaddr_un server{};
  server.sun_family = AF_UNIX;
  // An equal length is refused too, which keeps a zero after the path in the cleared sun_path.
  if (path.size() >= sizeof server.sun_path) {
    error = path + ": socket path too long";
    return nullptr;
  }
  std::memcpy(server.sun_path, path.data(), path.size());

  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno_text("socket");
    return nullptr;
  }
  // The argument is built before the body runs, so close() cannot disturb the errno it reports.
  auto fail = [&](std::string why) -> std::unique_ptr<HidBackend> {
    error = path + ": " + why;
    ::close(fd);
    return nullptr;
  };
  // An abstract address of the kernel's choosing, so the device can answer.
  sockaddr_un self{};
  self.sun_family = AF_UNIX;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof(sa_family_t)) != 0) return fail(errno_text("bind"));
  // Connecting a datagram socket fixes the peer, so send and recv need no address and datagrams
  // from other senders do not arrive.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) return fail(errno_text("connect"));

  const std::string hello = hid_socket::open_request(vendor, product);
  if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
    return fail(errno_text("send"));
  }
  const int ready = wait_in(fd, kIdentityTimeoutMs);
  if (ready <= 0) return fail(ready == 0 ? "the device did not announce itself" : errno_text("poll"));
  char datagram[hid_socket::kMaxDatagram];
  const ssize_t n = ::recv(fd, datagram, sizeof datagram, 0);
  if (n < 0) return fail(errno_text("recv"));

  HidIdentity announced;
  if (!hid_socket::parse_identity(std::string_view(datagram, static_cast<std::size_t>(n)), announced)) {
    return fail("no such device");
  }
  if (announced.vendor != vendor || announced.product != product) return fail("another device answered");
  announced.path = path;
  identity = std::move(announced);
  return std::make_unique<SocketBackend>(fd);
}

}  // namespace detail
}  // namespace orva::platform

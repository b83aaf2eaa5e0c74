#include "platform/host/hid_socket_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/clock.h"
#include "platform/linux/hid_socket_protocol.h"

namespace orva::platform {

struct HidSocketServer::Impl {
  int fd = -1;
  int wake_fd = -1;
  std::string path;
  // The client replies go to; written by receive, read by senders on other
  // threads.
  std::mutex client_mu;
  sockaddr_un client{};
  socklen_t client_len = 0;
  sockaddr_un last{};
  socklen_t last_len = 0;

  bool send_to_client(const void* data, std::size_t size) {
    std::lock_guard lock(client_mu);
    if (fd < 0 || client_len == 0) return false;
    for (;;) {
      const ssize_t n = ::sendto(fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&client), client_len);
      if (n == static_cast<ssize_t>(size)) return true;
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
  }
};

HidSocketServer::HidSocketServer() : impl_(std::make_unique<Impl>()) {
  impl_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

HidSocketServer::~HidSocketServer() {
  close();
  if (impl_->wake_fd >= 0) ::close(impl_->wake_fd);
}

bool HidSocketServer::open(const std::string& path, std::string* error) {
  close();
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    if (impl_->fd >= 0) ::close(impl_->fd);
    impl_->fd = -1;
    return false;
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return fail("unusable socket path");
  std::memcpy(address.sun_path, path.data(), path.size());
  // Only a socket left by an earlier run is replaced, never another file.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return fail("exists and is not a socket");
    ::unlink(path.c_str());
  }
  impl_->fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (impl_->fd < 0) return fail(std::strerror(errno));
  // Owner only: the socket gives whoever reaches it the reader.
  const mode_t old_mask = ::umask(0077);
  const int rc = ::bind(impl_->fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::umask(old_mask);
  if (rc != 0) return fail(std::strerror(errno));
  impl_->path = path;
  return true;
}

void HidSocketServer::close() {
  std::lock_guard lock(impl_->client_mu);
  if (impl_->fd < 0) return;
  ::close(impl_->fd);
  impl_->fd = -1;
  ::unlink(impl_->path.c_str());
  impl_->path.clear();
  impl_->client_len = 0;
}

bool HidSocketServer::is_open() const { return impl_->fd >= 0; }

HidSocketServer::Event HidSocketServer::receive(std::span<std::uint8_t> out, int timeout_ms) {
  using Kind = Event::Kind;
  if (impl_->fd < 0) return {};
  const bool limited = timeout_ms >= 0;
  const std::uint64_t deadline = monotonic_ms() + static_cast<std::uint64_t>(limited ? timeout_ms : 0);
  for (;;) {
    std::uint8_t datagram[hid_socket::kMaxDatagram];
    impl_->last_len = sizeof impl_->last;
    const ssize_t n = ::recvfrom(impl_->fd, datagram, sizeof datagram, 0,
                                 reinterpret_cast<sockaddr*>(&impl_->last), &impl_->last_len);
    if (n >= 0) {
      const std::string_view text(reinterpret_cast<const char*>(datagram), static_cast<std::size_t>(n));
      if (const auto request = hid_socket::parse_open_request(text)) {
        std::lock_guard lock(impl_->client_mu);
        impl_->client = impl_->last;
        impl_->client_len = impl_->last_len;
        return {Kind::kOpen, request->vendor, request->product, 0};
      }
      const std::size_t stored = std::min(out.size(), static_cast<std::size_t>(n));
      std::memcpy(out.data(), datagram, stored);
      return {Kind::kReport, 0, 0, stored};
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return {};

    int remaining = -1;
    if (limited) {
      const std::uint64_t now = monotonic_ms();
      if (now >= deadline) return {Kind::kTimeout};
      remaining = static_cast<int>(deadline - now);
    }
    pollfd fds[2] = {{impl_->fd, POLLIN, 0}, {impl_->wake_fd, POLLIN, 0}};
    const int rc = ::poll(fds, impl_->wake_fd >= 0 ? 2 : 1, remaining);
    if (rc < 0 && errno != EINTR) return {};
    if (rc > 0 && (fds[1].revents & POLLIN)) {
      std::uint64_t value = 0;
      [[maybe_unused]] ssize_t drained = ::read(impl_->wake_fd, &value, sizeof value);
      return {Kind::kInterrupted};
    }
  }
}

bool HidSocketServer::announce(const HidIdentity& identity) {
  const std::string text = hid_socket::identity_text(identity);
  return impl_->send_to_client(text.data(), text.size());
}

bool HidSocketServer::refuse() {
  const std::string text = hid_socket::refusal_text();
  return impl_->send_to_client(text.data(), text.size());
}

bool HidSocketServer::send_report(std::span<const std::uint8_t> report) {
  return impl_->send_to_client(report.data(), report.size());
}

void HidSocketServer::interrupt() {
  if (impl_->wake_fd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(impl_->wake_fd, &one, sizeof one);
}

}  // namespace orva::platform

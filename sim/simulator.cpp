#include "sim/simulator.h"

#include <algorithm>
#include <string_view>

#include "platform/clock.h"
#include "sim/selection.h"

namespace orva::sim {
namespace {

// Bytes that no module recognises stay pending this long for more input
// before the first of them is dropped, so a stray byte cannot wedge the
// reader and a command split across writes is still understood.
constexpr std::uint64_t kPendingIdleMs = 300;

std::vector<std::uint8_t> default_device_info() {
  std::string_view text = "ORVA T10 READER SIM V1.00 SN00000001";  // 36 characters
  std::vector<std::uint8_t> info(text.begin(), text.end());
  info.resize(37, 0x00);
  return info;
}

}  // namespace

Simulator::Simulator() : ic_(std::make_shared<IcFrames>()) {
  state_.device_info = default_device_info();
  modules_.push_back({BankPrefixes::kPriority, std::make_shared<BankPrefixes>()});
  modules_.push_back({ModuleSelection::kPriority, std::make_shared<ModuleSelection>()});
  modules_.push_back({DeviceInfoQuery::kPriority, std::make_shared<DeviceInfoQuery>()});
  modules_.push_back({IcFrames::kPriority, ic_});
  // IC module information: an identification the host only passes through.
  const std::string_view module_info = "ORVA-IC SIM V1.00";
  ic_->set_answer(0x3111, IcAnswer{0x0000, {module_info.begin(), module_info.end()}});
}

Simulator::~Simulator() { stop(); }

bool Simulator::start() {
  if (running_) return true;
  if (!pty_.open()) return false;
  running_ = true;
  thread_ = std::thread([this] { run(); });
  return true;
}

void Simulator::stop() {
  if (!running_) return;
  stopping_ = true;
  stop_waker_.wake();
  thread_.join();
  running_ = false;
  stopping_ = false;
  stop_waker_.drain();
  pty_.close();
}

const std::string& Simulator::slave_path() const { return pty_.slave_path(); }

void Simulator::add_module(std::shared_ptr<Module> module, int priority) {
  std::lock_guard lock(mu_);
  Entry entry{priority, std::move(module)};
  auto it = std::upper_bound(modules_.begin(), modules_.end(), entry,
                             [](const Entry& a, const Entry& b) { return a.priority < b.priority; });
  modules_.insert(it, std::move(entry));
}

void Simulator::pace(std::size_t bytes, std::uint64_t& line_free_us) {
  const int baud = pty_.line_baud();
  if (!pacing_ || baud <= 0) return;
  const std::uint64_t now = platform::monotonic_us();
  line_free_us = std::max(now, line_free_us) + bytes * 10'000'000ULL / static_cast<std::uint64_t>(baud);
  // To the microsecond: rounding each wait up to a whole millisecond made an
  // exchange at 115200 baud last about a tenth longer than its bytes.
  platform::sleep_until_us(line_free_us);
}

void Simulator::send(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (reply_link_ != nullptr) {
    recorder_.record(Direction::kFromReader, bytes);
    reply_link_->queue(bytes);
    return;
  }
  pace(bytes.size(), from_reader_free_us_);
  recorder_.record(Direction::kFromReader, bytes);
  pty_.write(bytes);
}

void Simulator::after(int delay_ms, std::function<void(Simulator&)> action) {
  timed_.push_back({platform::monotonic_ms() + static_cast<std::uint64_t>(std::max(delay_ms, 0)),
                    timed_seq_++, std::move(action)});
  stop_waker_.wake();  // re-arm the wait with the new deadline
}

void Simulator::send_after(int delay_ms, std::vector<std::uint8_t> bytes) {
  if (delay_ms <= 0) {
    send(bytes);
    return;
  }
  after(delay_ms, [bytes = std::move(bytes)](Simulator& sim) { sim.send(bytes); });
}

int Simulator::current_line_baud() { return pty_.line_baud(); }

void Simulator::feed(std::span<const std::uint8_t> bytes, HostLink& link) {
  if (bytes.empty()) return;
  std::lock_guard lock(mu_);
  reply_link_ = &link;
  recorder_.record(Direction::kToReader, bytes);
  if (pending_.empty()) pending_since_ms_ = platform::monotonic_ms();
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  dispatch(false);
  flush_link();
  // The simulator thread's wait must learn of a command still incomplete.
  if (!pending_.empty()) stop_waker_.wake();
}

void Simulator::detach(HostLink& link) {
  std::lock_guard lock(mu_);
  if (reply_link_ == &link) reply_link_ = nullptr;
}

void Simulator::flush_link() {
  if (reply_link_ != nullptr) reply_link_->flush();
}

int Simulator::next_wait_ms(std::uint64_t now) const {
  std::uint64_t due = UINT64_MAX;
  for (const auto& t : timed_) due = std::min(due, t.due_ms);
  if (!pending_.empty()) due = std::min(due, pending_since_ms_ + kPendingIdleMs);
  if (due == UINT64_MAX) return -1;
  return due <= now ? 0 : static_cast<int>(due - now);
}

void Simulator::run_due_events() {
  for (;;) {
    const std::uint64_t now = platform::monotonic_ms();
    auto it = std::min_element(timed_.begin(), timed_.end(), [](const Timed& a, const Timed& b) {
      return a.due_ms != b.due_ms ? a.due_ms < b.due_ms : a.seq < b.seq;
    });
    if (it == timed_.end() || it->due_ms > now) return;
    auto action = std::move(it->action);
    timed_.erase(it);
    action(*this);
  }
}

void Simulator::dispatch(bool idle_expired) {
  while (!pending_.empty()) {
    bool need_more = false;
    int taken = 0;
    for (auto& entry : modules_) {
      const int r = entry.module->take(pending_, *this);
      if (r > 0) {
        taken = r;
        break;
      }
      if (r == Module::kNeedMore) need_more = true;
    }
    if (taken > 0) {
      pending_.erase(pending_.begin(), pending_.begin() + std::min<std::size_t>(taken, pending_.size()));
      pending_since_ms_ = platform::monotonic_ms();
      continue;
    }
    if (need_more && !idle_expired) return;
    // Nobody recognises the first byte (or a command never completed).
    pending_.erase(pending_.begin());
    idle_expired = false;
  }
}

void Simulator::run() {
  std::uint8_t buffer[4096];
  for (;;) {
    int wait_ms;
    {
      std::lock_guard lock(mu_);
      wait_ms = next_wait_ms(platform::monotonic_ms());
    }
    pty_.wait_for_input(&stop_waker_,
                        wait_ms < 0 ? platform::Deadline::never() : platform::Deadline::in_ms(wait_ms));
    // Drain before looking at the flag: a stop that wakes us after the look
    // must leave its wake-up pending, or the next wait never ends.
    stop_waker_.drain();
    if (stopping_) return;

    std::lock_guard lock(mu_);
    state_.line_baud = pty_.line_baud();
    bool got = false;
    for (;;) {
      const std::size_t n = pty_.read(buffer);
      if (n == 0) break;
      reply_link_ = nullptr;  // answers go back the way the command came
      recorder_.record(Direction::kToReader, std::span(buffer, n));
      pace(n, to_reader_free_us_);
      if (pending_.empty()) pending_since_ms_ = platform::monotonic_ms();
      pending_.insert(pending_.end(), buffer, buffer + n);
      got = true;
    }
    const bool idle_expired =
        !got && !pending_.empty() && platform::monotonic_ms() >= pending_since_ms_ + kPendingIdleMs;
    if (got || idle_expired) dispatch(idle_expired);
    run_due_events();
    flush_link();
  }
}

}  // namespace orva::sim

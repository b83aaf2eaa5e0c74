#include "tests/control/link_fixture.h"

#include "control/link/host_hooks.h"
#include "platform/host/environment.h"

namespace orva::test {

void reset_link_state() {
  using namespace orva::control;
  serial.Close();
  gatePort.Close();
  cancelFlg = false;
  m_hCom = -1;
  slotType = 1;
  cardSW1 = 0;
  cardSW2 = 0;
  set_pump_hook({});
  wait_hooks().waker.drain();
}

Pump control_pump() {
  return {[](std::function<void()> hook) { control::set_pump_hook(std::move(hook)); },
          [] { control::request_pump(); }};
}

void LinkFixture::SetUp() {
  SimFixture::SetUp();
  reset_link_state();
}

void LinkFixture::TearDown() {
  reset_link_state();
  SimFixture::TearDown();
}

void LinkFixture::reader_sends_after(int delay_ms, std::vector<std::uint8_t> bytes) {
  sim().with_lock([&](auto&, auto&) { sim().send_after(delay_ms, std::move(bytes)); });
}

void LinkFixture::fault(const sim::AnswerFault& f) {
  sim().with_lock([&](auto&, sim::IcFrames& ic) { ic.queue_fault(f); });
}

void LinkFixture::answer(std::uint16_t command, std::uint16_t status, std::vector<std::uint8_t> data) {
  sim().with_lock([&](auto&, sim::IcFrames& ic) { ic.set_answer(command, sim::IcAnswer{status, std::move(data)}); });
}

std::vector<std::vector<std::uint8_t>> LinkFixture::ic_commands() {
  return sim().with_lock([](auto&, sim::IcFrames& ic) { return ic.commands(); });
}

std::vector<sim::ReaderState::SeenSelection> LinkFixture::selections() {
  return sim().with_lock([](sim::ReaderState& state, auto&) { return state.selections; });
}

void LinkFixture::unplug(int port) {
  platform::set_environment("ORVA_COM" + std::to_string(port), "/nonexistent/tty");
}

}  // namespace orva::test

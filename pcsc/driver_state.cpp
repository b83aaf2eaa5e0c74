#include "pcsc/driver_state.h"

namespace orva::pcsc {
namespace {

unsigned bit(std::size_t slot) { return slot < kSlotCount ? 1u << slot : 0u; }

}  // namespace

bool DriverState::join(std::uint32_t number, std::size_t slot, const std::string& device) {
  std::lock_guard lock(mu_);
  auto it = readers_.find(number);
  if (it == readers_.end() || it->second.device != device || slot == 0 || slot >= kSlotCount) return false;
  it->second.open_slots |= bit(slot);
  return true;
}

void DriverState::add(std::uint32_t number, std::size_t slot, const std::string& device,
                      std::shared_ptr<Reader> reader) {
  Entry old;
  {
    std::lock_guard lock(mu_);
    old = std::move(readers_[number]);
    readers_[number] = Entry{std::move(reader), device, bit(slot)};
  }
  // old's reader closes here, outside the table's lock.
}

void DriverState::close_slot(std::uint32_t number, std::size_t slot) {
  std::shared_ptr<Reader> old;
  {
    std::lock_guard lock(mu_);
    auto it = readers_.find(number);
    if (it == readers_.end()) return;
    it->second.open_slots &= ~bit(slot);
    if (it->second.open_slots != 0) return;
    old = std::move(it->second.reader);
    readers_.erase(it);
  }
}

std::shared_ptr<Reader> DriverState::find(std::uint32_t number) {
  std::lock_guard lock(mu_);
  auto it = readers_.find(number);
  return it == readers_.end() ? nullptr : it->second.reader;
}

DriverState& driver_state() {
  // Never destroyed: pcscd may still call in while the process exits.
  static DriverState* state = new DriverState;
  return *state;
}

}  // namespace orva::pcsc

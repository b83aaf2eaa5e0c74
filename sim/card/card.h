#pragma once
// A card as it sits in a contact slot or in the contactless field: what it
// answers to power-up or activation, and its model (exactly one of them).
#include <memory>

#include "sim/card/apdu.h"
#include "sim/card/cpu_card.h"
#include "sim/card/memory_card.h"

namespace orva::sim {

struct Card {
  Bytes atr;                           // contact: answer to reset
  Bytes power_on_tail{0x90, 0x00};     // the two bytes the reader adds after it
  Bytes activation;                    // contactless: activation answer (tail added too)
  std::shared_ptr<CpuCard> cpu;
  std::shared_ptr<MemoryCard> memory;
  std::shared_ptr<ContactlessMemoryCard> contactless_memory;
};

}  // namespace orva::sim

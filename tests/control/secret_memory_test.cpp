// A PIN handed to NTVerifyOfflinePinCode is gone from every block of memory
// the control frees during the call, however the call ends: also when a
// later argument (PinLenth) cannot be converted and the method never runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/include/orva_automation.h"
#include "tests/control/card_info/card_info_fixture.h"
#include "tests/control/control_instance.h"
#include "tests/support/freed_memory_watch.h"

namespace orva::control {
namespace {

constexpr std::int32_t kNTVerifyOfflinePinCode = 16;

class SecretMemory : public test::CardInfoFixture {
 protected:
  void SetUp() override {
    CardInfoFixture::SetUp();
    ASSERT_EQ(test::create_control(&control_), ORVA_S_OK);
  }
  void TearDown() override {
    if (control_ != nullptr) control_->vtbl->Release(control_);
    CardInfoFixture::TearDown();
  }

  OrvaDispatch* control_ = nullptr;
};

// Makes the compiler keep an allocation it could otherwise drop unseen.
void used(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

// The watch sees what it is meant to see: a freed block that held the PIN.
TEST(FreedMemoryWatch, FindsASecretInAFreedBlock) {
  const std::string pin = "73916482";
  int freed = 0;
  int holding = 0;
  {
    test::FreedMemoryWatch watch(pin);
    auto* kept = new std::vector<char>(pin.begin(), pin.end());
    used(kept->data());
    delete kept;
    auto* wiped = new std::vector<char>(pin.begin(), pin.end());
    std::fill(wiped->begin(), wiped->end(), '\0');
    used(wiped->data());
    delete wiped;
    freed = watch.blocks_freed();
    holding = watch.blocks_holding_secret();
  }
  EXPECT_EQ(freed, 4) << "two vectors, each an object and its buffer";
  EXPECT_EQ(holding, 1);
}

TEST_F(SecretMemory, ThePinIsWipedFromFreedMemoryOnEveryExit) {
  struct Case {
    const char* what;
    const char* pin;
    const char* length;
    OrvaResult result;
    const char* answer;
  };
  const Case cases[] = {
      // The PIN's text is converted before PinLenth fails.
      {"PinLenth not a number", "739164", "abc", ORVA_DISP_E_TYPEMISMATCH, ""},
      {"PinLenth beyond 16 bits", "739164", "70000", ORVA_DISP_E_OVERFLOW, ""},
      {"a PIN longer than a short string holds", "73916482057316429", "abc",
       ORVA_DISP_E_TYPEMISMATCH, ""},
      // The method runs and the port is refused.
      {"the method ran", "739164", "6", ORVA_S_OK, "-101|0"},
  };
  for (const auto& c : cases) {
    // The test's own copies of the PIN: made before the watch (in place, so
    // that no freed temporary holds it) and kept until after it.
    std::vector<std::string> texts;
    texts.reserve(6);
    for (const char* t : {"1", "17", "9600", "", c.pin, c.length}) texts.emplace_back(t);
    test::Invoked r;
    int freed = 0;
    int holding = 0;
    {
      test::FreedMemoryWatch watch(c.pin);
      r = test::invoke_with_texts(control_, kNTVerifyOfflinePinCode, ORVA_DISPATCH_METHOD, texts);
      freed = watch.blocks_freed();
      holding = watch.blocks_holding_secret();
    }
    EXPECT_EQ(r.result, c.result) << c.what;
    EXPECT_EQ(r.answer, c.answer) << c.what;
    EXPECT_GT(freed, 0) << c.what;
    EXPECT_EQ(holding, 0) << c.what << ": freed blocks still holding the PIN";
    std::fill(texts[4].begin(), texts[4].end(), '\0');
  }
}

}  // namespace
}  // namespace orva::control

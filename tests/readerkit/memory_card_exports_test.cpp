// Contact and contactless memory-card exports over a real PTY against the
// simulated reader: payloads on the wire, chunking, results.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>

#include "tests/readerkit/card_fixture.h"

namespace {

using orva::hex::bytes;
using orva::test::Bytes;

class MemoryCardExports : public orva::test::CardFixture {
 protected:
  void SetUp() override {
    CardFixture::SetUp();
    load("memory_cards.json");
  }
  // The memory of the card in a contact slot.
  Bytes memory(std::uint8_t slot) {
    return reader_->with_lock([&](orva::sim::CardReader& r) { return r.memory(slot)->data().memory; });
  }
};

struct Command {
  const char* name;
  std::function<int()> call;
  std::vector<const char*> payloads;
  int result;
};

const unsigned char kCode6[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const unsigned char kPin4442[] = {0xFF, 0xFF, 0xFF};
const unsigned char kKeyB[] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
const unsigned char kTransportKey[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

TEST_F(MemoryCardExports, ContactCommandsOnTheWire) {
  unsigned char type = 0;
  const Command cases[] = {
      {"card type 8", [] { return ContactCard_SetMCardType(1, 8); }, {"32 31 01 10"}, 0},
      {"card type 0", [] { return ContactCard_SetMCardType(1, 0); }, {"32 31 01 01"}, 0},
      {"card type 7", [] { return ContactCard_SetMCardType(0, 7); }, {"32 31 00 07"}, 0},
      {"card type 9", [] { return ContactCard_SetMCardType(0, 9); }, {"32 31 00 09"}, 0},
      {"card type 10", [] { return ContactCard_SetMCardType(0, 10); }, {"32 31 00 01"}, 0},
      {"identify", [&] { return ContactCard_IdentifyMCardType(0, &type); }, {"32 32 00"}, 5},
      {"PIN", [] { return ContactCard_ConfirmMCardPin(0, 3, kPin4442); }, {"32 34 00 03 FF FF FF"}, 0},
      {"wrong PIN", [] { return ContactCard_ConfirmMCardPin(0, 2, kPin4442); }, {"32 34 00 02 FF FF"}, -9},
      {"new PIN", [] { return ContactCard_InitMCardPin(0, 3, kCode6); }, {"32 33 00 03 11 22 33"}, -9},
      {"error counter", [] { return ContactCard_M4442ReadErrCounter(0); }, {"32 37 00"}, 2},
      {"erase", [] { return ContactCard_EraseCard(1, 0x0123, 4); }, {"32 4C 01 01 23 04"}, 0},
      {"102 security code", [] { return ContactCard_ConfirmMCardPin_102(1, 0, bytes("F0 F0").data()); },
       {"32 6A 01 04 00 0A F0 F0"}, 0},
      {"102 zone-1 key", [] { return ContactCard_InitMCardPin_102(1, 1, kCode6); },
       {"32 6B 01 08 00 56 11 22 33 44 55 66"}, 0},
      {"102 zone-2 key", [] { return ContactCard_ConfirmMCardPin_102(1, 2, bytes("A1 A2 A3 A4").data()); },
       {"32 6A 01 06 00 9C A1 A2 A3 A4"}, 0},
      {"fuse", [] { return ContactCard_FuseCard(1); }, {"32 4D 01 00"}, 0},
      {"memory command to an empty slot", [] { return ContactCard_FuseCard(3); }, {"32 4D 11 00"}, -9},
  };
  for (const auto& c : cases) {
    forget();
    EXPECT_EQ(c.call(), c.result) << c.name;
    EXPECT_EQ(wire(), std::vector<std::string>(c.payloads.begin(), c.payloads.end())) << c.name;
  }
  EXPECT_EQ(type, 5);
  const Bytes m = memory(0x01);
  EXPECT_EQ(Bytes(m.begin() + 0x123, m.begin() + 0x127), bytes("FF FF FF FF"));
  EXPECT_EQ(m[0x122], 0x00);
  EXPECT_EQ(m[0x127], 0x00);
  reader_->with_lock([](orva::sim::CardReader& r) {
    EXPECT_TRUE(r.memory(0x01)->data().fused);
    EXPECT_EQ(r.memory(0x01)->data().codes_102[1], bytes("11 22 33 44 55 66"));
  });
}

TEST_F(MemoryCardExports, ChunkedReadOfSixHundredBytes) {
  reader_->with_lock([](orva::sim::CardReader& r) {
    auto& mem = r.memory(0x01)->data().memory;
    for (std::size_t i = 0; i < mem.size(); ++i) mem[i] = static_cast<std::uint8_t>(i * 7);
  });
  Bytes out(610, 0xEE);
  EXPECT_EQ(ContactCard_ReadMCardData(1, 0x0100, 600, out.data()), 0);
  EXPECT_EQ(wire(), (std::vector<std::string>{"32 35 01 00 01 00 FA", "32 35 01 FA 01 00 FA",
                                              "32 35 01 F4 02 00 64"}));
  const Bytes m = memory(0x01);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 600), Bytes(m.begin() + 0x100, m.begin() + 0x100 + 600));
  EXPECT_EQ(out[600], 0xEE);
}

TEST_F(MemoryCardExports, ReadStopsAtTheFirstFailingChunk) {
  Bytes out(600, 0xEE);
  fault({});
  fault({.status = 0x0006});
  EXPECT_EQ(ContactCard_ReadMCardData(1, 0, 600, out.data()), -9);
  EXPECT_EQ(wire(), (std::vector<std::string>{"32 35 01 00 00 00 FA", "32 35 01 FA 00 00 FA"}));
  EXPECT_EQ(out[249], 0x00) << "the first chunk stays copied";
  EXPECT_EQ(out[250], 0xEE) << "the failed one is not";
}

TEST_F(MemoryCardExports, ShortChunkAnswerIsPaddedWithZeros) {
  answer(0x3235, {0x0000, bytes("01 02 03")});
  Bytes out(260, 0xEE);
  EXPECT_EQ(ContactCard_ReadMCardData(0, 0, 260, out.data()), 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), bytes("01 02 03 00"));
  EXPECT_EQ(out[249], 0x00);
  EXPECT_EQ(Bytes(out.begin() + 250, out.begin() + 254), bytes("01 02 03 00"));
  EXPECT_EQ(out[259], 0x00);
}

TEST_F(MemoryCardExports, ChunkedWrite) {
  Bytes data(600);
  std::iota(data.begin(), data.end(), 0);
  EXPECT_EQ(ContactCard_WriteMCardData(2, 0, 250, data.data()), 0);
  auto sent = payloads();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].size(), 257u);
  EXPECT_EQ(Bytes(sent[0].begin(), sent[0].begin() + 7), bytes("32 36 10 00 00 00 FA"));
  EXPECT_EQ(Bytes(sent[0].begin() + 7, sent[0].end()), Bytes(data.begin(), data.begin() + 250));

  forget();
  EXPECT_EQ(ContactCard_WriteMCardData(2, 0x0300, 600, data.data()), 0);
  sent = payloads();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(Bytes(sent[1].begin(), sent[1].begin() + 7), bytes("32 36 10 FA 03 00 FA"));
  EXPECT_EQ(sent[2].size(), 107u);
  EXPECT_EQ(Bytes(sent[2].begin(), sent[2].begin() + 7), bytes("32 36 10 F4 04 00 64"));
  const Bytes m = memory(0x10);
  EXPECT_EQ(Bytes(m.begin() + 0x300, m.begin() + 0x300 + 600), data);
}

TEST_F(MemoryCardExports, WriteNeedsThePinOnA4442Card) {
  const unsigned char data[] = {0xAB};
  EXPECT_EQ(ContactCard_WriteMCardData(0, 0x20, 1, data), -9);
  ASSERT_EQ(ContactCard_ConfirmMCardPin(0, 3, kPin4442), 0);
  EXPECT_EQ(ContactCard_WriteMCardData(0, 0x20, 1, data), 0);
  EXPECT_EQ(memory(0x00)[0x20], 0xAB);
}

TEST_F(MemoryCardExports, ArgumentsRefusedBeforeSending) {
  unsigned char out[16];
  const Bytes long_pin(256, 0x01);
  const Command cases[] = {
      {"read negative length", [&] { return ContactCard_ReadMCardData(0, 0, -1, out); }, {}, -1},
      {"write negative length", [&] { return ContactCard_WriteMCardData(0, 0, -5, out); }, {}, -1},
      {"read nothing", [] { return ContactCard_ReadMCardData(0, 0, 0, nullptr); }, {}, 0},
      {"write nothing", [] { return ContactCard_WriteMCardData(0, 0, 0, nullptr); }, {}, 0},
      {"read into null", [] { return ContactCard_ReadMCardData(0, 0, 4, nullptr); }, {}, -1},
      {"PIN too long", [&] { return ContactCard_InitMCardPin(0, 256, long_pin.data()); }, {}, -1},
      {"PIN negative", [&] { return ContactCard_ConfirmMCardPin(0, -1, long_pin.data()); }, {}, -1},
      {"102 kind 3", [] { return ContactCard_InitMCardPin_102(0, 3, kCode6); }, {}, -1},
      {"102 kind -1", [] { return ContactCard_ConfirmMCardPin_102(0, -1, kCode6); }, {}, -1},
      {"102 null code", [] { return ContactCard_ConfirmMCardPin_102(0, 0, nullptr); }, {}, -1},
      {"identify into null", [] { return ContactCard_IdentifyMCardType(0, nullptr); }, {}, -1},
      {"value null", [] { return ContactlessMemoryCard_WriteVal(4, nullptr); }, {}, -1},
      {"key null", [] { return ContactlessMemoryCard_ConfirmKey(4, 0, nullptr); }, {}, -1},
      {"block null", [] { return ContactlessMemoryCard_ReadBlock(4, nullptr); }, {}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.result) << c.name;
  EXPECT_TRUE(sent_to_reader().empty());
}

TEST_F(MemoryCardExports, ErrorCounterMapping) {
  const std::pair<const char*, int> cases[] = {{"07", 3}, {"06", 2}, {"04", 1}, {"03", 0}, {"00", 0}, {"", -9}};
  for (const auto& [byte, result] : cases) {
    answer(0x3237, {0x0000, bytes(byte)});
    EXPECT_EQ(ContactCard_M4442ReadErrCounter(0), result) << byte;
  }
}

TEST_F(MemoryCardExports, ContactlessCommandsOnTheWire) {
  unsigned char out[600];
  std::int32_t v258 = 258;
  std::int32_t v10 = 10;
  std::int32_t v30 = 30;
  const Command cases[] = {
      {"activate", [&] { return ContactlessMemoryCard_Activate(2, out); }, {"32 41 00 02"}, 4},
      {"key B, block 8", [] { return ContactlessMemoryCard_ConfirmKey(8, 1, kKeyB); },
       {"32 42 08 61 B0 B1 B2 B3 B4 B5"}, 0},
      {"load key: second argument first", [] { return ContactlessMemoryCard_LoadKey(1, 2, kKeyB); },
       {"32 49 02 01 B0 B1 B2 B3 B4 B5"}, 0},
      {"block of another sector", [&] { return ContactlessMemoryCard_ReadBlock(4, out); }, {"32 43 04"}, -9},
      {"key A, block 4", [] { return ContactlessMemoryCard_ConfirmKey(4, 0, kTransportKey); },
       {"32 42 04 60 FF FF FF FF FF FF"}, 0},
      {"read block", [&] { return ContactlessMemoryCard_ReadBlock(4, out); }, {"32 43 04"}, 16},
      {"write value 258", [&] { return ContactlessMemoryCard_WriteVal(4, &v258); }, {"32 46 04 02 01 00 00"}, 0},
      {"add 10", [&] { return ContactlessMemoryCard_AddVal(4, &v10); }, {"32 47 04 0A 00 00 00"}, 0},
      {"subtract 30", [&] { return ContactlessMemoryCard_SubVal(4, &v30); }, {"32 48 04 1E 00 00 00"}, 0},
      {"read value", [&] { return ContactlessMemoryCard_ReadVal(4, out); }, {"32 45 04"}, 4},
  };
  for (const auto& c : cases) {
    forget();
    EXPECT_EQ(c.call(), c.result) << c.name;
    EXPECT_EQ(wire(), std::vector<std::string>(c.payloads.begin(), c.payloads.end())) << c.name;
  }
  EXPECT_EQ(Bytes(out, out + 4), bytes("EE 00 00 00")) << "258 + 10 - 30";
  const unsigned char block[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  forget();
  EXPECT_EQ(ContactlessMemoryCard_WriteBlock(6, block), 0);
  EXPECT_EQ(wire(), std::vector<std::string>{"32 44 06 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"});
  reader_->with_lock([](orva::sim::CardReader& r) {
    ASSERT_EQ(r.events().loaded_keys.size(), 1u);
    EXPECT_EQ(r.events().loaded_keys[0].first, 0x02);
  });
}

TEST_F(MemoryCardExports, BlockAndValueAnswersAreCutToTheirSize) {
  answer(0x3243, {0x0000, Bytes(20, 0x5A)});
  answer(0x3245, {0x0000, Bytes(8, 0x5A)});
  unsigned char out[32];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(ContactlessMemoryCard_ReadBlock(1, out), 16);
  EXPECT_EQ(out[15], 0x5A);
  EXPECT_EQ(out[16], 0xEE);
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(ContactlessMemoryCard_ReadVal(1, out), 4);
  EXPECT_EQ(out[4], 0xEE);
}

}  // namespace

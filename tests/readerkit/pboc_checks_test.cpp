// The checks the card walk applies to a card's FCIs, directory records,
// processing-options answers and records.
#include "readerkit/pboc_checks.h"

#include <gtest/gtest.h>

#include "common/hex.h"

namespace orva::readerkit::pboc {
namespace {

using hex::bytes;

struct FciCase {
  const char* fci;
  bool directory;
  bool valid;
};

TEST(FciCheck, Cases) {
  // 84 0E "1PAY.SYS.DDF01" as a prefix of directory FCIs.
  const std::string pse = "84 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31 ";
  const std::string pse_a5_88 = "6F 15 " + pse + "A5 03 88 01 01";
  const FciCase cases[] = {
      {pse_a5_88.c_str(), true, true},
      {"6F 15 84 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31 A5 03 88 01 0B", true, false},  // SFI 11
      {"6F 15 84 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31 A5 03 88 01 00", true, false},  // SFI 0
      {"6F 12 84 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31 A5 00", true, false},           // no 88
      {"6F 12 84 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31 A5 00", false, true},
      {"6F 05 84 01 A0 A5 00", false, true},
      {"6F 03 84 01 A0", false, false},                    // no A5
      {"6F 02 A5 00", false, false},                       // no 84
      {"70 05 84 01 A0 A5 00", false, false},              // not 6F
      {"6F 06 84 01 A0 A5 00", false, false},              // 6F longer than the FCI
      {"6F 05 84 01 A0 A5 01", false, false},              // A5 runs past 6F
      {"6F 07 84 01 A0 A5 02 50 01", false, false},        // 50 runs past A5
      {"6F 81 05 84 01 A0 A5 00", false, true},            // long form
      {"6F 82 00 05 84 01 A0 A5 00", false, true},
      {"6F 83 00 00 05 84 01 A0 A5 00", false, false},     // unsupported length form
      {"6F 07 00 84 01 A0 FF A5 00", false, true},         // padding between elements
      {"6F 0B 84 01 A0 A5 06 50 01 41 87 01 01", false, true},
      {"6F 0E 84 01 A0 A5 09 50 01 41 87 01 01 87 01 02", false, false},  // 87 twice
      {"6F 0C 84 01 A0 A5 07 50 01 41 87 02 01 02", false, false},        // 87 of 2 bytes
      {"6F 0B 84 01 A0 50 01 41 A5 03 50 01 42", false, false},           // 50 in 6F and in A5
      {"6F 0C 84 01 A0 A5 07 9F 11 02 01 01 00 00", false, false},        // 9F11 of 2 bytes
      {"6F 0E 84 01 A0 A5 09 9F 38 03 9F 02 06 DF 01 00", false, true},   // others stepped over
      {"6F 13 84 01 A0 A5 0E 9F 38 00 9F 38 00 5F 2D 02 7A 68 9F 12 00", false, false},  // 9F38 twice
      {"6F 0E 84 01 A0 A5 09 BF 0C 06 9F 4D 02 0B 0A 00", false, true},
      {"6F 0D 84 01 A0 A5 08 BF 0C 05 9F 4D 01 0B 00", false, false},     // 9F4D of 1 byte
      {"6F 0C 84 01 A0 A5 07 BF 0C 04 9F 4D 05 0B", false, false},        // runs past BF0C
  };
  for (const auto& c : cases) {
    Fci fci;
    EXPECT_EQ(check_fci(bytes(c.fci), c.directory, fci), c.valid) << c.fci;
  }
}

TEST(FciCheck, KeepsTheElementsTheWalkUses) {
  Fci fci;
  ASSERT_TRUE(check_fci(bytes("6F 18 84 02 A0 01 A5 12 50 02 41 42 87 01 03 9F 38 03 9F 02 06 5F 2D 02 7A 68"), false,
                        fci));
  EXPECT_EQ(fci.df_name, bytes("A0 01"));
  EXPECT_EQ(fci.label, bytes("41 42"));
  EXPECT_EQ(fci.priority, 3);
  EXPECT_EQ(fci.pdol, bytes("9F 02 06"));
  EXPECT_EQ(fci.language, bytes("7A 68"));
}

TEST(DirectoryRecordCheck, EntriesAndTheirChecks) {
  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(check_directory_record(
      bytes("70 19 61 0C 4F 02 A0 01 50 01 41 87 01 02 73 00 61 05 9D 03 44 44 46 5F 50 00 00"), entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, DirectoryEntry::Kind::kApplication);
  EXPECT_EQ(entries[0].name, bytes("A0 01"));
  EXPECT_TRUE(entries[0].has_label);
  EXPECT_EQ(entries[0].priority, 2);
  EXPECT_EQ(entries[1].kind, DirectoryEntry::Kind::kDirectory);
  EXPECT_EQ(entries[1].name, bytes("44 44 46"));

  const std::pair<const char*, bool> cases[] = {
      {"70 04 61 02 4F 00", true},
      {"70 04 61 02 4F 00 00", false},        // record longer than its template
      {"70 05 61 02 4F 00", false},           // template longer than the record
      {"70 05 61 03 87 02 01", false},        // runs past the entry
      {"70 06 61 04 87 02 01 02", false},     // priority of 2 bytes
      {"70 06 61 03 4F 01 A0 00", true},      // padding at the top level
      {"70 06 61 04 4F 01 A0 FF", true},      // padding inside an entry
      {"61 02 4F 00", false},                 // not a 70 template
  };
  for (const auto& [record, valid] : cases) {
    EXPECT_EQ(check_directory_record(bytes(record), entries), valid) << record;
  }
}

TEST(ProcessingOptionsCheck, Cases) {
  const std::pair<const char*, bool> cases[] = {
      {"80 06 7C 00 08 01 01 00", true},
      {"80 0A 7C 00 08 01 01 00 10 01 03 01", true},
      {"80 0A 7C 00 08 01 01 00 10 01 03", false},   // announced longer than received
      {"80 06 7C 00 08 01 01 00 00", false},         // a byte more than announced
      {"80 05 7C 00 08 01 01", false},               // not whole entries
      {"80 06 7C 00 08 01 00 00", false},            // last record 0
      {"80 02 7C 00", false},                        // no AFL
      {"77 0A 82 02 7C 00 94 04 08 01 01 00", true},
      {"77 0A 82 02 7C 00 94 04 08 00 01 00", true}, // entries checked when read
      {"77 0B 82 02 7C 00 94 05 08 01 01 00 00", false},
      {"77 0D 82 02 7C 00 94 04 08 01 01 00 9F 36 00", false},
      {"77 0E 82 02 7C 00 94 04 08 01 01 00 82 02 7C 00", false},
      {"77 09 82 01 7C 94 04 08 01 01 00", false},   // AIP of one byte
      {"77 06 94 04 08 01 01 00", false},
      {"", false},
  };
  for (const auto& [answer, valid] : cases) {
    ProcessingOptions po;
    EXPECT_EQ(check_processing_options(bytes(answer), po), valid) << answer;
  }
  ProcessingOptions po;
  ASSERT_TRUE(check_processing_options(bytes("77 0A 82 02 7C 00 94 04 08 01 01 00"), po));
  EXPECT_EQ(po.aip, bytes("7C 00"));
  EXPECT_EQ(po.afl, bytes("08 01 01 00"));
}

TEST(DolLength, SumsTheLengthsOfEveryEntry) {
  EXPECT_EQ(dol_data_length(bytes("9F 02 06 9F 1A 02")), 8u);
  EXPECT_EQ(dol_data_length(bytes("9F 66 04 95 05 DF 81 01 03")), 12u);  // three-byte tag
  EXPECT_EQ(dol_data_length(bytes("9F 02 06 9F 1A")), 6u);               // incomplete last entry
  EXPECT_EQ(dol_data_length({}), 0u);
}

}  // namespace
}  // namespace orva::readerkit::pboc

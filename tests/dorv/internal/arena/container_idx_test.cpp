// The bit layout of container handles and their debug form.
#include <gtest/gtest.h>

#include "dorv/internal/arena/container_idx.h"

namespace dorv::internal {
namespace {

using common::ContainerType;

// Pins down how a handle packs a slot and a kind into 32 bits. The slot takes the low 27 bits and
// the kind the five above them. Text at slot 5 is 2 << 27 | 5, or 0x10000005. An unknown kind sets
// the top bit and keeps its low four bits, so 7 and 23 both give field 23 and read back as 7.
TEST(DorvContainerIdx, Layout) {
  const struct {
    std::uint32_t slot;
    ContainerType type;
    std::uint32_t raw;
    const char* debug;
  } cases[] = {
      {0, ContainerType::map(), 0x0000'0000, "ContainerIdx(Map 0)"},
      {1, ContainerType::list(), 0x0800'0001, "ContainerIdx(List 1)"},
      {5, ContainerType::text(), 0x1000'0005, "ContainerIdx(Text 5)"},
      {9, ContainerType::tree(), 0x1800'0009, "ContainerIdx(Tree 9)"},
      {2, ContainerType::movable_list(), 0x2000'0002, "ContainerIdx(MovableList 2)"},
      {3, *ContainerType::unknown(7), 0xB800'0003, "ContainerIdx(Unknown(7) 3)"},
      {3, *ContainerType::unknown(23), 0xB800'0003, "ContainerIdx(Unknown(7) 3)"},
      {0x07FF'FFFF, ContainerType::text(), 0x17FF'FFFF, "ContainerIdx(Text 134217727)"},
  };
  for (const auto& c : cases) {
    const ContainerIdx idx = ContainerIdx::from_slot(c.slot, c.type);
    EXPECT_EQ(idx.to_raw(), c.raw) << c.debug;
    EXPECT_EQ(idx.slot(), c.slot) << c.debug;
    EXPECT_EQ(to_debug_string(idx), c.debug);
    EXPECT_EQ(ContainerIdx::from_raw(c.raw), idx);
  }
}

// Kind fields are read back from every value the five bits can hold.
TEST(DorvContainerIdx, KindReadBack) {
  for (std::uint32_t field = 0; field < 32; ++field) {
    const ContainerIdx idx = ContainerIdx::from_raw(field << 27 | 4);
    // Fields 0 to 4 are the known kinds and 5 to 15 read as unknown kinds of that number. From 16
    // on the top bit is masked off, so field 23 gives 7.
    const ContainerType expected = field >= 16  ? *ContainerType::unknown(field & 15)
                                   : field >= 5 ? *ContainerType::unknown(field)
                                                : *ContainerType::from_byte_code(field);
    EXPECT_EQ(idx.kind(), expected) << field;
    EXPECT_EQ(idx.slot(), 4u);
  }
}

TEST(DorvContainerIdx, UnknownKindsAgreeingInTheirLowBitsLookAlike) {
  EXPECT_EQ(ContainerIdx::from_slot(8, *ContainerType::unknown(7)),
            ContainerIdx::from_slot(8, *ContainerType::unknown(23)));
  // 8 differs from 7 within the low four bits, so these handles stay apart.
  EXPECT_NE(ContainerIdx::from_slot(8, *ContainerType::unknown(7)),
            ContainerIdx::from_slot(8, *ContainerType::unknown(8)));
}

// kMaxSlots is 2^27, one more than the largest slot in the Layout cases. Without the stop, its
// extra bit would run into the kind field.
TEST(DorvContainerIdxDeathTest, SlotBeyondTheSlotBits) {
  EXPECT_DEATH(ContainerIdx::from_slot(ContainerIdx::kMaxSlots, ContainerType::map()),
               "container slot 134217728 does not fit the 27 slot bits of a container handle");
}

}  // namespace
}  // namespace dorv::internal

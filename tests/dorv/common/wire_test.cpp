// The compact serializer's reader: every primitive, and its failures.
#include "dorv/common/wire.h"

#include <gtest/gtest.h>

namespace dorv::common {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DorvWire, RoundTripsPrimitives) {
  Bytes out;
  put_u8(out, 7);
  put_bool(out, true);
  put_f64(out, -0.5);
  put_text(out, "héllo");
  put_byte_string(out, Bytes{1, 2, 3});
  // The bytes carry no type tags, so the reads below must come in the same order as the writes
  // above.
  WireReader in(out);
  EXPECT_EQ(in.u8(), 7);
  EXPECT_EQ(in.boolean(), true);
  EXPECT_EQ(in.f64(), -0.5);
  EXPECT_EQ(in.text(), "héllo");
  auto bytes = in.byte_string();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(Bytes(bytes->begin(), bytes->end()), (Bytes{1, 2, 3}));
  EXPECT_TRUE(in.at_end());
  // Reading past the end gives an error result, not a default value.
  EXPECT_EQ(in.u8().error().kind, WireErrorKind::end_of_input);
}

TEST(DorvWire, Failures) {
  struct Case {
    Bytes bytes;
    WireErrorKind kind;
    // Selects the reader call to run, because the same bytes can be valid for one primitive and
    // wrong for another.
    int what;  // 0 bool, 1 text, 2 option tag, 3 f64, 4 u32, 5 count
  };
  // For the u32, four bytes carry 28 bits and the fifth may add four more, so 0x1f is one bit too
  // wide. The count of 5 is refused with two bytes left, since five items could not fit there, so
  // a caller cannot be led to reserve space for them.
  const Case cases[] = {
      {{2}, WireErrorKind::decode_custom, 0},
      {{2, 0xc3, 0x28}, WireErrorKind::decode_custom, 1},  // invalid UTF-8
      {{3, 'a'}, WireErrorKind::end_of_input, 1},          // length beyond the input
      {{2}, WireErrorKind::bad_option_tag, 2},
      {{1, 2, 3}, WireErrorKind::end_of_input, 3},
      {{0xff, 0xff, 0xff, 0xff, 0x1f}, WireErrorKind::bad_varint, 4},
      {{5, 0, 0}, WireErrorKind::end_of_input, 5},  // count larger than what can follow
  };
  for (const auto& c : cases) {
    WireReader in(c.bytes);
    WireError e;
    switch (c.what) {
      case 0:
        e = in.boolean().error();
        break;
      case 1:
        e = in.text().error();
        break;
      case 2:
        e = in.option_tag().error();
        break;
      case 3:
        e = in.f64().error();
        break;
      case 4:
        e = in.u32().error();
        break;
      default:
        e = in.count().error();
        break;
    }
    EXPECT_EQ(e.kind, c.kind) << c.what;
  }
}

}  // namespace
}  // namespace dorv::common

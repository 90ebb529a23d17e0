// The header and change_meta sections of change blocks: what encode_changes
// writes, what decode_changes_header rebuilds, and every refusal with its
// exact text.
#include "dorv/internal/oplog/block_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostic_capture.h"
#include "dorv/columnar/delta_of_delta.h"
#include "dorv/columnar/rle.h"
#include "dorv/common/endian.h"
#include "dorv/common/leb128.h"
#include "hex.h"

namespace dorv::internal {
namespace {

using common::DorvError;
using common::ID;
using Bytes = std::vector<std::uint8_t>;

// A header section built part by part with the codec's own column writers,
// so a case can hold exactly the fault it is about.
struct HeaderParts {
  // Peer 258 is 0x0102, so its little-endian bytes start 02 01 and a swapped byte order would
  // show. Left unedited, the fields describe one change by the peer at index 0 with no
  // dependencies.
  std::vector<std::uint64_t> peers{258};
  std::vector<std::uint64_t> lengths;  // all changes but the last
  std::vector<bool> self_flags{false};
  std::vector<std::uint64_t> dep_counts{0};
  std::vector<std::uint64_t> dep_peers;
  std::vector<std::int64_t> dep_counters;
  std::vector<std::int64_t> lamports;

  // Writes the parts in the order the decoder takes them: peer count, peers of 8 bytes each,
  // lengths, self flags, dependency counts, dependency peers, dependency counters, lamports.
  // Nothing checks that the parts agree with one another, which is what lets a case break just one
  // of them.
  Bytes bytes() const {
    Bytes out;
    common::put_uleb128(out, peers.size());
    for (auto p : peers) {
      common::put_le(out, p);
    }
    for (auto l : lengths) {
      common::put_uleb128(out, l);
    }
    columnar::BoolRleEncoder flags;
    for (bool f : self_flags) {
      flags.append(f);
    }
    columnar::AnyRleEncoder<std::uint64_t> counts;
    for (auto c : dep_counts) {
      counts.append_value(c);
    }
    columnar::AnyRleEncoder<std::uint64_t> dep_peer_column;
    for (auto p : dep_peers) {
      dep_peer_column.append_value(p);
    }
    columnar::DeltaOfDeltaEncoder counters;
    for (auto c : dep_counters) {
      (void)counters.append(c);
    }
    columnar::DeltaOfDeltaEncoder lamport_column;
    for (auto l : lamports) {
      (void)lamport_column.append(l);
    }
    // finish() consumes its encoder, hence the moves. The elements of a braced list are evaluated
    // and stored left to right, so this list fixes the column order; a column without values is
    // still finished and appended.
    for (const Bytes& part : {std::move(flags).finish(), std::move(counts).finish(),
                              std::move(dep_peer_column).finish(), std::move(counters).finish(),
                              std::move(lamport_column).finish()}) {
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  }
};

// Builds a change whose single op covers len atoms, so it spans counter to counter + len. The op's
// container and content are arbitrary, because these tests read back just ids, lengths,
// dependencies, lamports, timestamps and messages.
Change change_at(common::PeerID peer, common::Counter counter, common::Lamport lamport,
                 common::Counter len, Frontiers deps, std::int64_t timestamp = 0,
                 CommitMessage message = nullptr) {
  Change c;
  c.id = {peer, counter};
  c.lamport = lamport;
  c.deps = std::move(deps);
  c.timestamp = timestamp;
  c.commit_msg = std::move(message);
  if (len > 0) {
    c.ops.push(Op(counter, ContainerIdx::from_slot(0, common::ContainerType::map()),
                  InnerListOp(list_op::Insert{SliceRange{0, static_cast<std::uint32_t>(len)}, 0})));
  }
  return c;
}

TEST(DorvBlockHeader, PeerTableAndOneChange) {
  PeerRegister peers;
  peers.register_value(258);
  const std::vector<Change> changes{change_at(258, 0, 40, 5, {})};
  const EncodedChanges encoded = encode_changes(changes, peers);
  // The nine expected bytes are the count 1 and then 258 as eight little-endian bytes. The size
  // has to be asserted first, or begin() + 9 could run past the section.
  ASSERT_GE(encoded.header.size(), 9u);
  EXPECT_EQ(Bytes(encoded.header.begin(), encoded.header.begin() + 9),
            testing::hex("01 02 01 00 00 00 00 00 00"));
  // One change: no lengths and no lamports are stored; both come from the
  // leading numbers.
  const auto header = decode_changes_header(encoded.header, 1, 0, 5, 40, 5);
  ASSERT_TRUE(header.has_value()) << header.error().message();
  EXPECT_EQ((*header)->peer, 258u);
  EXPECT_EQ((*header)->peers, std::vector<common::PeerID>{258});
  // The counters hold one entry more than there are changes: the start 0 and the end 0 + 5. Change
  // i spans counters[i] to counters[i + 1].
  EXPECT_EQ((*header)->counters, (std::vector<common::Counter>{0, 5}));
  EXPECT_EQ((*header)->lamports, std::vector<common::Lamport>{40});
  EXPECT_EQ((*header)->deps, std::vector<Frontiers>{Frontiers()});
  // Decoding the header section alone fills neither the key table nor the container list, so both
  // pointers stay null.
  EXPECT_EQ((*header)->keys.get(), nullptr);
  EXPECT_EQ((*header)->cids.get(), nullptr);
}

TEST(DorvBlockHeader, LengthsCountersDependenciesAndLamportsRoundTrip) {
  constexpr common::PeerID kSelf = 9;
  // The changes cover counters 10..13, 13..17 and 17..22 without a gap, but the lamports jump from
  // 107 to 200 before the third, so lamports cannot be derived from the counters.
  const std::vector<Change> changes{
      change_at(kSelf, 10, 100, 3, Frontiers{ID{4, 7}, ID{2, 1}}, 1000,
                std::make_shared<const std::string>("first")),
      change_at(kSelf, 13, 103, 4, Frontiers(ID{kSelf, 12}), 1001),
      change_at(kSelf, 17, 200, 5, Frontiers{ID{kSelf, 16}, ID{4, 9}}, 999,
                std::make_shared<const std::string>("")),
  };
  PeerRegister peers;
  peers.register_value(kSelf);
  const EncodedChanges encoded = encode_changes(changes, peers);
  // Dependency peers are registered sorted by peer: 2 before 4.
  EXPECT_EQ(peers.values(), (std::vector<common::PeerID>{kSelf, 2, 4}));
  // The lengths of all changes but the last follow the peer table.
  EXPECT_EQ(encoded.header[1 + 3 * 8], 3);
  // One count byte and three peers of 8 bytes put the first length at offset 25 and the second at
  // 26. The third length is not stored; the decoder gets it as 12 - (3 + 4) = 5.
  EXPECT_EQ(encoded.header[2 + 3 * 8], 4);
  // The counter length 12 is 3 + 4 + 5. The lamport length 105 runs from 100 to the last change's
  // end, 200 + 5, so the last lamport comes back as 100 + 105 - 5 = 200.
  const auto header = decode_changes_header(encoded.header, 3, 10, 12, 100, 105);
  ASSERT_TRUE(header.has_value()) << header.error().message();
  EXPECT_EQ((*header)->counters, (std::vector<common::Counter>{10, 13, 17, 22}));
  EXPECT_EQ((*header)->lamports, (std::vector<common::Lamport>{100, 103, 200}));
  // The second and third changes depend on the peer's own atoms 12 and 16, one below their starts
  // 13 and 17. Comparing whole frontiers shows that those ids are rebuilt next to the ones of
  // other peers.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ((*header)->deps[i], changes[i].deps) << i;
  }

  const auto meta = ChangeMetaColumns::read(encoded.change_meta, 3);
  ASSERT_TRUE(meta.has_value());
  // The last timestamp is smaller than the one before it, so the column has to carry a negative
  // step (+1, then -2).
  EXPECT_EQ(meta->timestamps, (std::vector<std::int64_t>{1000, 1001, 999}));
  const auto messages = meta->messages();
  ASSERT_TRUE(messages.has_value());
  ASSERT_EQ(messages->size(), 3u);
  ASSERT_TRUE((*messages)[0]);
  EXPECT_EQ(*(*messages)[0], "first");
  EXPECT_FALSE((*messages)[1]);
  EXPECT_FALSE((*messages)[2]) << "an empty message reads back as none";
}

TEST(DorvBlockHeader, SelfFlagAndOtherCounts) {
  // A dependency on the peer's own previous atom, here counter 4 below the start 5, is stored as
  // the flag alone. The count covers the remaining dependencies, so {1@4, 8@0} gives true and 1.
  const struct {
    const char* name;
    Frontiers deps;
    bool flag;
    std::uint64_t count;
  } cases[] = {
      {"only the own previous op", Frontiers(ID{1, 4}), true, 0},
      {"own and another peer", Frontiers{ID{1, 4}, ID{8, 0}}, true, 1},
      {"another peer only", Frontiers(ID{8, 0}), false, 1},
  };
  for (const auto& c : cases) {
    PeerRegister peers;
    peers.register_value(1);
    const std::vector<Change> changes{change_at(1, 5, 0, 1, c.deps)};
    const EncodedChanges encoded = encode_changes(changes, peers);
    // With a single change no lengths follow the peer table, so the flags start right after it.
    // The table's size must be read after encoding, because encoding registers the dependency
    // peers: the offset is 9 for one peer and 17 for two.
    bytes::ByteView rest = bytes::ByteView(encoded.header).subspan(1 + 8 * peers.size());
    auto flags = columnar::BoolRleDecoder(rest).take_n_finalize(1);
    ASSERT_TRUE(flags.has_value()) << c.name;
    EXPECT_EQ(flags->first, std::vector<bool>{c.flag}) << c.name;
    // Each column decoder hands back the bytes behind its column, and the next decoder has to
    // start from exactly those.
    auto counts = columnar::AnyRleDecoder<std::uint64_t>(flags->second).take_n_finalize(1);
    ASSERT_TRUE(counts.has_value()) << c.name;
    EXPECT_EQ(counts->first, std::vector<std::uint64_t>{c.count}) << c.name;
    const auto header = decode_changes_header(encoded.header, 1, 5, 1, 0, 1);
    ASSERT_TRUE(header.has_value()) << c.name;
    EXPECT_EQ((*header)->deps[0], c.deps) << c.name;
  }
}

TEST(DorvBlockHeader, Refusals) {
  // Applies one edit to otherwise sound parts, so the refusal can be traced to that edit.
  const auto with = [](auto edit) {
    HeaderParts parts;
    edit(parts);
    return parts.bytes();
  };
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t change_count, counter_start, counter_length, lamport_start, lamport_length;
    const char* text;
  };
  // The numbers in a row follow the decoder's parameters. The peer count 2^61 is refused because 8
  // bytes for each peer would make 2^64, one more than 64 bits can hold.
  const Case cases[] = {
      {"no changes", {}, 0, 0, 0, 0, 0, "empty change block"},
      {"no peer count", {}, 1, 0, 1, 0, 1, "unexpected end of input"},
      {"peer count 2^61", testing::hex("80 80 80 80 80 80 80 80 20"), 1, 0, 1, 0, 1,
       "peer length overflow"},
      {"peer count 0", testing::hex("00"), 1, 0, 1, 0, 1, "invalid peer table"},
      {"peer table cut short", testing::hex("02 01 00 00 00 00 00 00 00 02"), 1, 0, 1, 0, 1,
       "invalid peer table"},
      {"change length cut short", testing::hex("01 02 01 00 00 00 00 00 00 80"), 2, 0, 1, 0, 1,
       "unexpected end of input"},
      {"change length past 64 bits",
       testing::hex("01 02 01 00 00 00 00 00 00 FF FF FF FF FF FF FF FF FF 02"), 2, 0, 1, 0, 1,
       "malformed variable-length integer"},
      {"lengths overflow", with([](HeaderParts& p) {
         // 0x7FFFFFFF is the largest signed 32-bit counter, so adding the second length of 1
         // overflows the running sum. Flags and counts are given for three changes, so they are
         // not at fault.
         p.lengths = {0x7FFF'FFFF, 1};
         p.self_flags = {false, false, false};
         p.dep_counts = {0, 0, 0};
       }),
       3, 0, 1, 0, 1, "counter length overflow"},
      {"negative length", with([](HeaderParts& p) {
         // Taken as a signed 32-bit number, 0xFFFFFFFF is -1.
         p.lengths = {0xFFFF'FFFF};
         p.self_flags = {false, false};
         p.dep_counts = {0, 0};
       }),
       2, 0, 1, 0, 1, "invalid counter length"},
      {"last length negative", with([](HeaderParts& p) {
         // The first length 5 is larger than the total counter length 3, which would leave 3 - 5 =
         // -2 for the last change.
         p.lengths = {5};
         p.self_flags = {false, false};
         p.dep_counts = {0, 0};
         p.lamports = {0};
       }),
       2, 0, 3, 0, 3, "invalid counter length"},
      {"flags missing", with([](HeaderParts& p) {
         p.self_flags = {};
         p.dep_counts = {};
       }),
       1, 0, 1, 0, 1, "invalid deps"},
      {"dependency counter missing",
       [&] {
         Bytes b = with([](HeaderParts& p) {
           p.dep_counts = {1};
           p.dep_peers = {0};
         });
         b.resize(b.size() - 4);  // no counter column and no lamport column
         return b;
       }(),
       1, 0, 1, 0, 1, "invalid deps"},
      {"dependency count beyond the bytes",
       with([](HeaderParts& p) { p.dep_counts = {std::uint64_t{1} << 40}; }), 1, 0, 1, 0, 1,
       "invalid deps"},
      {"self dependency before the smallest counter",
       with([](HeaderParts& p) { p.self_flags = {true}; }), 1, 2147483648u, 1, 0, 1,
       "invalid self dependency"},
      {"dependency peer index at the table's length", with([](HeaderParts& p) {
         // The table holds one peer, so 0 is the only valid index; 1 is the first one past it.
         p.dep_counts = {1};
         p.dep_peers = {1};
         p.dep_counters = {3};
       }),
       1, 0, 1, 0, 1, "invalid peer index"},
      {"counters overflow", with([](HeaderParts&) {}), 1, 0x7FFF'FFFF, 1, 0, 1, "counter overflow"},
      {"lamport end overflows", with([](HeaderParts&) {}), 1, 0, 1, 4294967295u, 1,
       "invalid lamport"},
      {"lamport end below the last length", with([](HeaderParts&) {}), 1, 0, 5, 0, 3,
       "invalid lamport"},
      {"lamports falling from change to change", with([](HeaderParts& p) {
         // The counter length 3 leaves the last change 3 - 2 = 1 atom, so its lamport is 0 + 5 - 1
         // = 4, below the first change's 5.
         p.lengths = {2};
         p.self_flags = {false, false};
         p.dep_counts = {0, 0};
         p.lamports = {5};
       }),
       2, 0, 3, 0, 5, "invalid lamport"},
      {"a lamport the change before still covers", with([](HeaderParts& p) {
         // Here the last lamport is 0 + 7 - 1 = 6. It is above 5, yet the first change has two
         // atoms and still holds lamports 5 and 6.
         p.lengths = {2};
         p.self_flags = {false, false};
         p.dep_counts = {0, 0};
         p.lamports = {5};
       }),
       2, 0, 3, 0, 7, "invalid lamport"},
      {"lamports missing", with([](HeaderParts& p) {
         p.lengths = {1};
         p.self_flags = {false, false};
         p.dep_counts = {0, 0};
       }),
       2, 0, 2, 0, 2, "invalid lamport"},
  };
  for (const auto& c : cases) {
    const auto header = decode_changes_header(c.bytes, c.change_count, c.counter_start,
                                              c.counter_length, c.lamport_start, c.lamport_length);
    ASSERT_FALSE(header.has_value()) << c.name;
    const auto* error = header.error().get<DorvError::DecodeError>();
    ASSERT_NE(error, nullptr) << c.name;
    const std::string text = c.text;
    // Errors from reading a number follow the prefix without a colon, as in "Decode block error
    // unexpected end of input", while the block's own checks have one, as in "Decode block error:
    // invalid deps".
    const bool is_number = text == "unexpected end of input" || text.starts_with("malformed");
    EXPECT_EQ(error->text, (is_number ? "Decode block error " : "Decode block error: ") + text)
        << c.name;
  }
}

TEST(DorvBlockHeader, ChangeMetaRefusals) {
  // Lays out the section as zero timestamps (one for each length), then the length column, then
  // the message bytes. Lengths and message bytes are given apart so that they can disagree: 2 + 3
  // asks for five bytes where "abcd" has four.
  const auto meta_with = [](std::vector<std::uint32_t> lengths, const std::string& messages) {
    columnar::DeltaOfDeltaEncoder timestamps;
    columnar::AnyRleEncoder<std::uint32_t> length_column;
    for (const auto length : lengths) {
      (void)timestamps.append(0);
      length_column.append_value(length);
    }
    Bytes out = std::move(timestamps).finish();
    const Bytes column = std::move(length_column).finish();
    out.insert(out.end(), column.begin(), column.end());
    out.insert(out.end(), messages.begin(), messages.end());
    return out;
  };
  // Has to exist before the first case decodes. The cases share it, and take() empties it, so the
  // note of the UTF-8 case does not count against the ones after it.
  testing::DiagnosticCapture notes;
  // columns_read separates the two places a refusal can come from: read() itself when a column is
  // short, or messages() later, when the columns are sound but the text behind them is not.
  const struct {
    const char* name;
    Bytes bytes;
    std::size_t change_count;
    bool columns_read;
    const char* note;
  } cases[] = {
      {"message past the end", meta_with({2, 3}, "abcd"), 2, true, nullptr},
      {"message not UTF-8", meta_with({2}, "\xC3\x28"), 1, true, "Invalid UTF8 String"},
      {"fewer lengths than changes", meta_with({1}, "a"), 2, false, nullptr},
      {"no timestamps", {}, 1, false, nullptr},
  };
  for (const auto& c : cases) {
    auto meta = ChangeMetaColumns::read(c.bytes, c.change_count);
    ASSERT_EQ(meta.has_value(), c.columns_read) << c.name;
    std::optional<DorvError> error;
    if (meta) {
      auto messages = meta->messages();
      ASSERT_FALSE(messages.has_value()) << c.name;
      error = messages.error();
    } else {
      error = meta.error();
    }
    EXPECT_TRUE(error->is<DorvError::DecodeDataCorruptionError>()) << c.name;
    const auto taken = notes.take();
    EXPECT_EQ(taken.empty(), c.note == nullptr) << c.name;
    if (c.note != nullptr && !taken.empty()) {
      EXPECT_EQ(taken.back(), c.note) << c.name;
    }
  }
}

}  // namespace
}  // namespace dorv::internal

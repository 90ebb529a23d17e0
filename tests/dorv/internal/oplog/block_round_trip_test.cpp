// Random runs of changes with every kind of op go through a change block and
// come back field by field equal, and encode again to the same bytes; then
// every single-byte change and every truncation of such blocks and of the
// fixture blocks decodes or fails with an error, never stops. Seeds are fixed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "dorv/internal/encoding/decode_op.h"
#include "dorv/internal/oplog/block_encode.h"

namespace dorv::internal {
namespace {

using common::ContainerID;
using common::ContainerType;
using common::DorvValue;
using testing::Bytes;

// Author of the generated changes. Dependencies and tree ids of other peers use 100 to 102, so an
// id with this peer refers to the block's own counters.
constexpr common::PeerID kPeer = 0xABCDEF;

// Generates changes whose ops point into its own arena, so the arena has to live as long as the
// changes are used. Drawing goes through one generator, so adding or reordering a draw alters what
// the same seed gives from there on.
class RandomBlock {
 public:
  explicit RandomBlock(std::uint32_t seed) : rng_(seed) {
    const ContainerType types[] = {ContainerType::text(), ContainerType::map(),
                                   ContainerType::list(), ContainerType::movable_list(),
                                   ContainerType::tree(), *ContainerType::unknown(9)};
    // Each of the six types gets a root and a normal container, twelve in all. The ids differ at
    // least in their type, so no two slots share a container.
    for (const auto& type : types) {
      containers_.push_back(arena.register_container(ContainerID::new_root("r", type)));
      containers_.push_back(
          arena.register_container(ContainerID::new_normal({pick(4) + 1, int(pick(50))}, type)));
    }
  }

  SharedArena arena;

  // Builds a gapless run: each change starts at the counter where the one before it ended.
  // Lamports move on by at least the change's length, so a change of 5 atoms at lamport 40 is
  // followed by one at 45, 46 or 47.
  std::vector<Change> changes(std::size_t count) {
    std::vector<Change> out;
    common::Counter counter = static_cast<common::Counter>(pick(1000));
    common::Lamport lamport = static_cast<common::Lamport>(pick(1000));
    for (std::size_t i = 0; i < count; ++i) {
      Change c;
      c.id = {kPeer, counter};
      c.lamport = lamport;
      c.timestamp = static_cast<std::int64_t>(pick(1'000'000)) - 500'000;
      // At least one character is drawn, because an empty message reads back as none and would not
      // compare equal.
      if (pick(3) == 0) {
        c.commit_msg = std::make_shared<const std::string>(text(1 + pick(6)));
      }
      std::vector<common::ID> deps;
      // The first change gets no dependency on its own peer; its counter can be 0, where counter -
      // 1 would be negative.
      if (i > 0 && pick(4) != 0) {
        deps.push_back({kPeer, counter - 1});
      }
      for (std::uint64_t d = pick(3); d > 0; --d) {
        deps.push_back({100 + pick(3), static_cast<common::Counter>(pick(200))});
      }
      c.deps = Frontiers::from_ids(deps);
      std::optional<std::uint32_t> last_slot;
      for (std::uint64_t k = 1 + pick(6); k > 0; --k) {
        // Neighbouring ops edit different containers, so none merge.
        std::uint32_t slot;
        // An empty optional equals no slot, so the first op may take any container. The loop ends
        // because there is more than one container to draw from.
        do {
          slot = static_cast<std::uint32_t>(pick(containers_.size()));
        } while (last_slot == slot);
        last_slot = slot;
        // The op is made at the current counter and the counter moves on afterwards, because ops
        // build container and tree ids from their own counter.
        auto made = op(containers_[slot], counter);
        counter += static_cast<common::Counter>(made.atom_len());
        c.ops.push(std::move(made));
      }
      lamport += static_cast<common::Lamport>(c.atom_len()) + static_cast<common::Lamport>(pick(3));
      out.push_back(std::move(c));
    }
    return out;
  }

 private:
  // Returns 0 to n - 1. n must be at least 1, since 0 - 1 wraps to the largest 64-bit value. The
  // standard leaves the distribution's algorithm open, so a seed gives the same block only with
  // the same standard library.
  std::uint64_t pick(std::uint64_t n) {
    return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_);
  }

  // The pieces take one to four bytes in UTF-8, so byte, UTF-16 and character counts differ: the
  // emoji is 4 bytes, 2 UTF-16 units and 1 code point.
  std::string text(std::size_t chars) {
    static const char* const kChars[] = {
        "a", "Z", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF0\x90\x8D\x88", "\n"};
    std::string out;
    for (std::size_t i = 0; i < chars; ++i) {
      out += kChars[pick(std::size(kChars))];
    }
    return out;
  }

  common::InternalString key() {
    static const char* const kKeys[] = {"a", "b", "r", "a much longer key than seven bytes"};
    return kKeys[pick(std::size(kKeys))];
  }

  // A value nesting lists and maps; container references appear where they
  // read back as themselves: as a list insert's i-th element with the id of
  // that insert's i-th atom.
  DorvValue value(int depth) {
    // Cases 7 and 8 are the ones that recurse, and they drop out beyond depth 2, which bounds the
    // nesting.
    switch (pick(depth > 2 ? 7 : 9)) {
      case 0:
        return DorvValue();
      case 1:
        return DorvValue(pick(2) == 0);
      case 2:
        return DorvValue(static_cast<std::int64_t>(rng_()) - static_cast<std::int64_t>(rng_()));
      case 3:
        // Eighths are exact in binary, so the doubles, from -60 to 64.875, can be compared for
        // equality.
        return DorvValue(static_cast<double>(pick(1000)) / 8.0 - 60);
      case 4:
        return DorvValue(text(pick(5)));
      case 5:
        return DorvValue(Bytes{static_cast<std::uint8_t>(pick(256)), 0, 0xFF});
      case 6:
        return DorvValue(std::vector<DorvValue>{});
      case 7: {
        std::vector<DorvValue> list;
        for (std::uint64_t n = pick(4); n > 0; --n) {
          list.push_back(value(depth + 1));
        }
        return DorvValue(std::move(list));
      }
      default: {
        common::DorvMap map;
        for (std::uint64_t n = pick(4); n > 0; --n) {
          // Keys are drawn from four and may repeat; the later value then replaces the earlier, so
          // the map can end up smaller than the number drawn.
          map.insert_or_assign(std::string(key().as_str()), value(depth + 1));
        }
        return DorvValue(std::move(map));
      }
    }
  }

  fractional_index::FractionalIndex position() {
    Bytes b;
    for (std::uint64_t n = 1 + pick(3); n > 0; --n) {
      b.push_back(static_cast<std::uint8_t>(0x70 + pick(32)));
    }
    return fractional_index::FractionalIndex::from_bytes(std::move(b));
  }

  common::TreeID tree_id(common::Counter op_counter) {
    // One time in three the id is the op's own, which the encoding may treat differently from an
    // id of another peer.
    return pick(3) == 0 ? common::TreeID{kPeer, op_counter}
                        : common::TreeID{100 + pick(3), static_cast<common::Counter>(pick(90))};
  }

  OwnedValue kept_value(common::Counter counter) {
    switch (pick(8)) {
      case 0:
        return {owned_value::I64{static_cast<std::int64_t>(rng_())}};
      case 1:
        return {owned_value::String{bytes::BytesSlice::from_bytes(bytes::view_of(text(3)))}};
      case 2:
        // Draws a kind from 17 to 127.
        return {owned_value::UnknownKind{static_cast<std::uint8_t>(17 + pick(111)),
                                         bytes::BytesSlice::from_bytes(Bytes{1, 2, 3})}};
      case 3:
        return {owned_value::ContainerIndex{pick(5)}};
      case 4:
        return {owned_value::MarkStart{key(), value(1), static_cast<std::uint32_t>(pick(9)), 3}};
      case 5:
        return {owned_value::IndexedTreeMove{pick(3), false, pick(3), pick(3)}};
      case 6:
        return {owned_value::SignedDelta{static_cast<std::int32_t>(rng_())}};
      default:
        return {owned_value::NestedValue{value(static_cast<int>(counter % 2))}};
    }
  }

  Op op(ContainerIdx idx, common::Counter counter) {
    const ContainerType type = idx.kind();
    const auto list_insert = [&] {
      std::vector<DorvValue> values;
      for (std::uint64_t n = pick(4); n > 0; --n) {
        // The element's index is the list's size before the push, so the third element of an
        // insert at counter 30 names the container 32.
        values.push_back(pick(5) == 0
                             ? DorvValue(ContainerID::new_normal(
                                   {kPeer, counter + static_cast<common::Counter>(values.size())},
                                   ContainerType::map()))
                             : value(0));
      }
      // An insert without values would cover no atom, and the next op would then start at the same
      // counter.
      if (values.empty()) {
        values.push_back(DorvValue(1));
      }
      // The op keeps only the range; the values live in the arena, which is needed again to encode
      // or compare it.
      const auto range = arena.alloc_values(values);
      return Op(counter, idx,
                InnerListOp(list_op::Insert{SliceRange{range.start, range.end}, pick(20)}));
    };
    const auto deletion = [&] {
      // Lengths run from 1 to 5 in either sign, so deletions in both directions occur.
      const std::int64_t len = static_cast<std::int64_t>(1 + pick(5)) * (pick(2) == 0 ? 1 : -1);
      return Op(
          counter, idx,
          InnerListOp(DeleteSpanWithId{{100 + pick(3), static_cast<common::Counter>(pick(99))},
                                       DeleteSpan{static_cast<std::int64_t>(pick(30)), len}}));
    };
    switch (type.kind()) {
      case ContainerType::Kind::text:
        switch (pick(4)) {
          case 0:
            return testing::text_op(arena, idx, counter, text(1 + pick(5)),
                                    static_cast<std::uint32_t>(pick(20)));
          case 1:
            return deletion();
          case 2:
            return Op(counter, idx,
                      InnerListOp(list_op::StyleStart{static_cast<std::uint32_t>(pick(10)),
                                                      static_cast<std::uint32_t>(10 + pick(10)),
                                                      key(),
                                                      value(1),
                                                      {static_cast<std::uint8_t>(pick(256))}}));
          default:
            return Op(counter, idx, InnerListOp(list_op::StyleEnd{}));
        }
      case ContainerType::Kind::map:
        if (pick(4) == 0) {
          return Op(counter, idx, MapSet{key(), std::nullopt});
        }
        return Op(counter, idx,
                  MapSet{key(), pick(5) == 0 ? DorvValue(ContainerID::new_normal(
                                                   {kPeer, counter}, ContainerType::text()))
                                             : value(0)});
      case ContainerType::Kind::list:
        return pick(2) == 0 ? list_insert() : deletion();
      case ContainerType::Kind::movable_list:
        switch (pick(4)) {
          case 0:
            return list_insert();
          case 1:
            return deletion();
          case 2:
            return Op(
                counter, idx,
                InnerListOp(list_op::Move{static_cast<std::uint32_t>(pick(9)),
                                          {100 + pick(3), static_cast<common::Lamport>(pick(99))},
                                          static_cast<std::uint32_t>(pick(9))}));
          default:
            return Op(counter, idx,
                      InnerListOp(list_op::Set{
                          {100 + pick(3), static_cast<common::Lamport>(pick(99))}, value(1)}));
        }
      case ContainerType::Kind::tree: {
        const common::TreeID target = tree_id(counter);
        // The parent is drawn with the next counter, so a created node is not its own parent.
        const std::optional<common::TreeID> parent =
            pick(2) == 0 ? std::nullopt : std::optional(tree_id(counter + 1));
        std::shared_ptr<const TreeOp> tree;
        switch (pick(3)) {
          case 0:
            tree = std::make_shared<const TreeOp>(
                TreeOp{TreeOp::Create{{kPeer, counter}, parent, position()}});
            break;
          case 1:
            // A move of the op's own id would read back as its creation.
            tree = std::make_shared<const TreeOp>(TreeOp{TreeOp::Move{
                {100 + pick(3), static_cast<common::Counter>(pick(90))}, parent, position()}});
            break;
          default:
            tree = std::make_shared<const TreeOp>(TreeOp{TreeOp::Delete{target}});
        }
        return Op(counter, idx, std::move(tree));
      }
      case ContainerType::Kind::unknown:
        return Op(counter, idx,
                  FutureContent{static_cast<std::int32_t>(rng_()), kept_value(counter)});
    }
    // The cases above all return; this line only gives the function a value on the path behind the
    // switch.
    return Op(counter, idx, InnerListOp(list_op::StyleEnd{}));
  }

  std::mt19937 rng_;
  std::vector<ContainerIdx> containers_;
};

TEST(DorvChangeBlockRoundTrip, RandomRunsComeBackEqual) {
  // The 60 seeds give 1 to 12 changes, each count five times.
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    RandomBlock random(seed);
    const std::vector<Change> changes = random.changes(1 + seed % 12);
    const Bytes bytes = encode_block(changes, random.arena);
    // A fresh arena makes the decoder rebuild containers and values from the bytes alone. Indices
    // can differ between the arenas, so the comparison takes both.
    SharedArena fresh;
    const auto decoded = decode_block(bytes, fresh);
    ASSERT_TRUE(decoded.has_value()) << "seed " << seed << ": " << decoded.error().message();
    testing::expect_same_changes(*decoded, fresh, changes, random.arena);
    // Encoding from the other arena has to give the same bytes, so the output must not depend on
    // arena indices.
    EXPECT_EQ(encode_block(*decoded, fresh), bytes) << "seed " << seed;
    const auto header = decode_cids(bytes);
    ASSERT_TRUE(header.has_value()) << "seed " << seed;
    EXPECT_EQ((*header)->change_count, changes.size());
    const auto range = decode_block_range(bytes);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->counter_start, static_cast<std::uint32_t>(changes.front().id.counter));
    EXPECT_EQ(range->counter_end, static_cast<std::uint32_t>(changes.back().end_counter()));
    if (HasFailure()) {
      return;
    }
  }
}

// Decodes at every depth; the answers do not matter, only that each returns.
void decode_everything(bytes::ByteView bytes) {
  (void)decode_block_range(bytes);
  (void)decode_header(bytes);
  // A header that was read before is a second way into the decoder. It gets its own arena, so
  // neither decode sees what the other registered.
  if (auto header = decode_cids(bytes)) {
    SharedArena with_header;
    (void)decode_block(bytes, with_header, *header);
  }
  SharedArena fresh;
  (void)decode_block(bytes, fresh);
}

// Tries the prefixes shorter than the block, then single-byte changes. With every_value that is
// 255 decodes for each byte, otherwise at most six.
void sweep(const Bytes& block, bool every_value) {
  for (std::size_t cut = 0; cut < block.size(); ++cut) {
    decode_everything(bytes::ByteView(block).first(cut));
  }
  Bytes mutated = block;
  for (std::size_t at = 0; at < block.size(); ++at) {
    for (int v = 0; v < 256; ++v) {
      // 0x7F is the largest byte without the continuation bit of a LEB128 number and 0x80 the
      // smallest with it; the last two values alter a number slightly, with 0xFF wrapping to 0.
      if (!every_value && v != 0 && v != 0x7F && v != 0x80 && v != 0xFF && v != (block[at] ^ 1) &&
          v != (block[at] + 1) % 256) {
        continue;
      }
      if (v == block[at]) {
        continue;
      }
      mutated[at] = static_cast<std::uint8_t>(v);
      decode_everything(mutated);
    }
    // Restores the byte, so one byte at a time differs from the block.
    mutated[at] = block[at];
  }
}

TEST(DorvChangeBlockRoundTrip, MutationsAndTruncationsNeverStop) {
  {
    SharedArena arena;
    const auto text = arena.register_container(ContainerID::new_root("t", ContainerType::text()));
    Change c;
    c.id = {kPeer, 0};
    c.ops.push(testing::text_op(arena, text, 0, "abc", 0));
    sweep(encode_block(std::vector<Change>{c}, arena), true);
  }
  for (std::uint32_t seed = 100; seed < 106; ++seed) {
    RandomBlock random(seed);
    // changes() registers values in the arena as it runs, but the arena is passed by reference, so
    // the encoder sees them whichever argument is evaluated first. Only seed 100 gets the full
    // sweep.
    sweep(encode_block(random.changes(4), random.arena), seed == 100);
  }
}

}  // namespace
}  // namespace dorv::internal

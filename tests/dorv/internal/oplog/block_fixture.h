// What the change-block tests share: a block taken apart into its leading
// numbers and sections and put back together (so a case can change one part),
// builders of ops over an arena, and a comparison of decoded changes with the
// originals that looks through arena offsets to the texts and values.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dorv/common/leb128.h"
#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/change/change.h"

namespace dorv::internal::testing {

using Bytes = std::vector<std::uint8_t>;

struct BlockParts {
  std::array<std::uint64_t, 5> numbers{};
  // header, change_meta, cids, keys, positions, ops, delete_id_starts, values
  std::array<Bytes, 8> sections;

  enum Section { header, change_meta, cids, keys, positions, ops, delete_id_starts, values };

  static BlockParts split(bytes::ByteView bytes) {
    BlockParts parts;
    for (auto& n : parts.numbers) {
      n = *common::read_uleb128_u64(bytes);
    }
    for (auto& section : parts.sections) {
      const auto len = static_cast<std::size_t>(*common::read_uleb128_u64(bytes));
      section.assign(bytes.begin(), bytes.begin() + len);
      bytes = bytes.subspan(len);
    }
    return parts;
  }

  // A section as it stands in the block: its length, then its bytes.
  Bytes framed(Section s) const {
    Bytes out;
    common::put_uleb128(out, sections[s].size());
    out.insert(out.end(), sections[s].begin(), sections[s].end());
    return out;
  }

  Bytes bytes() const {
    Bytes out;
    for (auto n : numbers) {
      common::put_uleb128(out, n);
    }
    for (int s = 0; s < 8; ++s) {
      const Bytes f = framed(static_cast<Section>(s));
      out.insert(out.end(), f.begin(), f.end());
    }
    return out;
  }
};

inline Op text_op(SharedArena& arena, ContainerIdx text, common::Counter counter,
                  std::string_view inserted, std::uint32_t pos) {
  const AllocatedStr stored = arena.alloc_str_with_slice(inserted);
  return Op(counter, text,
            InnerListOp(list_op::InsertText{stored.bytes, stored.unicode.start,
                                            stored.unicode.end - stored.unicode.start, pos}));
}

// Decoded ops against the ops they came from, through their arenas: texts by
// bytes and length, list inserts by their values, containers by id.
inline void expect_same_op(const Op& got, const SharedArena& got_arena, const Op& want,
                           const SharedArena& want_arena, const std::string& where) {
  EXPECT_EQ(got.counter, want.counter) << where;
  EXPECT_EQ(got_arena.get_container_id(got.container), want_arena.get_container_id(want.container))
      << where;
  const auto* got_list = got.content.as_list();
  const auto* want_list = want.content.as_list();
  if (got_list && want_list) {
    if (const auto* w = want_list->get<list_op::InsertText>()) {
      const auto* g = got_list->get<list_op::InsertText>();
      ASSERT_NE(g, nullptr) << where;
      EXPECT_EQ(g->slice.as_str(), w->slice.as_str()) << where;
      EXPECT_EQ(g->unicode_len, w->unicode_len) << where;
      EXPECT_EQ(g->pos, w->pos) << where;
      return;
    }
    if (const auto* w = want_list->get<list_op::Insert>()) {
      const auto* g = got_list->get<list_op::Insert>();
      ASSERT_NE(g, nullptr) << where;
      EXPECT_EQ(g->pos, w->pos) << where;
      const auto values = [](const SharedArena& arena, SliceRange range) {
        return range.end > range.start ? arena.get_values({range.start, range.end})
                                       : std::vector<common::DorvValue>{};
      };
      EXPECT_EQ(values(got_arena, g->slice), values(want_arena, w->slice)) << where;
      return;
    }
  }
  EXPECT_EQ(got.content, want.content) << where;
}

inline void expect_same_changes(const std::vector<Change>& got, const SharedArena& got_arena,
                                const std::vector<Change>& want, const SharedArena& want_arena) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const std::string where = "change " + std::to_string(i);
    EXPECT_EQ(got[i].id, want[i].id) << where;
    EXPECT_EQ(got[i].deps, want[i].deps) << where;
    EXPECT_EQ(got[i].lamport, want[i].lamport) << where;
    EXPECT_EQ(got[i].timestamp, want[i].timestamp) << where;
    EXPECT_EQ(got[i].commit_msg ? *got[i].commit_msg : "<none>",
              want[i].commit_msg ? *want[i].commit_msg : "<none>")
        << where;
    ASSERT_EQ(got[i].ops.size(), want[i].ops.size()) << where;
    for (std::size_t k = 0; k < got[i].ops.size(); ++k) {
      expect_same_op(got[i].ops[k], got_arena, want[i].ops[k], want_arena,
                     where + " op " + std::to_string(k));
    }
  }
}

}  // namespace dorv::internal::testing

// A linear difference written as runs: one peer's typing, backspacing and
// deleting, imported whole into an empty document, shows what its author
// shows after applying the same changes one at a time (the same characters
// with the same ids and style anchors) and what a plain vector of characters
// and anchors shows after the same edits.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "random_history.h"

namespace dorv::internal::diff_test {
namespace {

// One change: `del` characters deleted at `pos` (as a backwards span when
// `reversed`), or `text` typed at `pos`, or a style over [pos, pos + del).
struct Edit {
  enum Kind { type, erase, erase_reversed, style } kind;
  std::size_t pos;
  std::size_t del = 0;
  std::string text = {};
};

Edit typed(std::size_t pos, std::string text) {
  return {Edit::type, pos, 0, std::move(text)};
}
Edit erased(std::size_t pos, std::size_t n) {
  return {Edit::erase, pos, n};
}
Edit backspaced(std::size_t pos, std::size_t n) {
  return {Edit::erase_reversed, pos, n};
}

// The id of the character at each entity position (none for an anchor).
std::vector<std::optional<common::ID>> ids_of(Replica& r, ContainerIdx text) {
  std::vector<std::optional<common::ID>> ids;
  r.container(text)->as_richtext()->get_mut().iter([&](const RichtextStateChunk& e) {
    if (const TextChunk* t = e.text()) {
      for (std::uint32_t k = 0; k < t->unicode_len(); ++k)
        ids.push_back(common::ID{t->id().peer, t->id().counter + static_cast<common::Counter>(k)});
    } else {
      ids.push_back(std::nullopt);
    }
  });
  return ids;
}

// The characters of `text`, one string each.
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80 && !out.empty())
      out.back() += c;
    else
      out.emplace_back(1, c);
  }
  return out;
}

struct Case {
  const char* name;
  std::vector<Edit> edits;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class DorvLinearRuns : public ::testing::TestWithParam<Case> {};

TEST_P(DorvLinearRuns, ImportedWholeEqualsAppliedOneByOne) {
  World world;
  Replica author(world, 7);
  std::vector<Change> changes;
  // Each entity: a character, or an empty string for a style anchor.
  std::vector<std::string> entities;
  for (const Edit& e : GetParam().edits) {
    Change c = author.next_change();
    if (e.kind == Edit::type) {
      const AllocatedStr s = world.arena.alloc_str_with_slice(e.text);
      author.push_op(
          c, world.text,
          InnerListOp(list_op::InsertText{s.bytes, s.unicode.start, s.unicode.end - s.unicode.start,
                                          static_cast<std::uint32_t>(e.pos)}));
      const auto chars = characters(e.text);
      entities.insert(entities.begin() + static_cast<std::ptrdiff_t>(e.pos), chars.begin(),
                      chars.end());
    } else if (e.kind == Edit::style) {
      author.push_op(
          c, world.text,
          InnerListOp(list_op::StyleStart{
              static_cast<std::uint32_t>(e.pos), static_cast<std::uint32_t>(e.pos + e.del),
              common::InternalString("bold"), DorvValue(true), TextStyleInfoFlag{0x04}}));
      author.push_op(c, world.text, InnerListOp(list_op::StyleEnd{}));
      entities.insert(entities.begin() + static_cast<std::ptrdiff_t>(e.pos), std::string());
      entities.insert(entities.begin() + static_cast<std::ptrdiff_t>(e.pos + e.del + 1),
                      std::string());
    } else {
      const auto ids = ids_of(author, world.text);
      ASSERT_LT(e.pos + e.del - 1, ids.size()) << GetParam().name;
      ASSERT_TRUE(ids[e.pos]) << GetParam().name;
      const auto n = static_cast<std::int64_t>(e.del);
      const DeleteSpan span = e.kind == Edit::erase
                                  ? DeleteSpan{static_cast<std::int64_t>(e.pos), n}
                                  : DeleteSpan{static_cast<std::int64_t>(e.pos) + n - 1, -n};
      author.push_op(c, world.text, InnerListOp(DeleteSpanWithId{*ids[e.pos], span}));
      entities.erase(entities.begin() + static_cast<std::ptrdiff_t>(e.pos),
                     entities.begin() + static_cast<std::ptrdiff_t>(e.pos + e.del));
    }
    // A map write after each edit keeps the history from joining the text
    // operations of consecutive changes into one.
    author.push_op(
        c, world.map,
        MapSet{common::InternalString("n"), DorvValue(static_cast<std::int64_t>(changes.size()))});
    changes.push_back(author.commit(std::move(c)));
  }

  std::string expected;
  for (const std::string& e : entities)
    expected += e;

  Replica reader(world, 8);
  const auto mode = reader.import(changes);
  ASSERT_TRUE(mode.has_value());
  EXPECT_EQ(*mode, DiffMode::linear);
  EXPECT_EQ(reader.value(world.text), DorvValue(expected)) << GetParam().name;
  EXPECT_EQ(author.value(world.text), DorvValue(expected)) << GetParam().name;
  expect_same(seen(author), seen(reader), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, DorvLinearRuns,
    ::testing::Values(
        Case{"typing on", {typed(0, "a"), typed(1, "b"), typed(2, "c"), typed(3, "d")}},
        Case{"backspace over the end of what was typed",
             {typed(0, "a"), typed(1, "b"), typed(2, "c"), backspaced(2, 1), erased(1, 1),
              typed(1, "x")}},
        Case{"backspace over all that was typed",
             {typed(0, "q"), typed(0, "a"), typed(1, "b"), erased(1, 1), erased(0, 1),
              typed(0, "z")}},
        Case{"forward deletes at one place and a backspace run",
             {typed(0, "hello world"), typed(11, "!"), erased(0, 1), erased(0, 1), erased(0, 2),
              erased(5, 1), backspaced(4, 1), erased(3, 1)}},
        Case{"typing inside a run",
             {typed(0, "a"), typed(1, "b"), typed(2, "c"), typed(1, "X"), typed(2, "Y"),
              typed(5, "e")}},
        Case{"a deletion reaching past what was typed",
             {typed(0, "hello"), typed(5, "a"), typed(6, "b"), erased(4, 3), typed(4, "c")}},
        Case{"a deletion inside what was typed",
             {typed(0, "a"), typed(1, "b"), typed(2, "c"), erased(1, 1), typed(2, "d")}},
        Case{"deletions apart from each other",
             {typed(0, "abcdefgh"), erased(6, 1), erased(2, 1), backspaced(0, 2), erased(1, 1)}},
        Case{"characters of several bytes",
             {typed(0, "日"), typed(1, "本"), typed(2, "é"), backspaced(2, 1), typed(2, "語"),
              erased(0, 1), typed(0, "ü")}},
        Case{"a style between typed text",
             {typed(0, "a"),
              typed(1, "b"),
              {Edit::style, 0, 2},
              typed(4, "c"),
              typed(5, "d"),
              backspaced(5, 1)}}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
          ch = '_';
      }
      return name;
    });

}  // namespace
}  // namespace dorv::internal::diff_test

// The delta rope over list values and over text slices: the pushes and
// their joining, item splits, the finder at boundaries, replacements that
// cancel what the rope inserted, attributes, packing of list values, and
// random compositions against the same replacements on a plain sequence.
#include "dorv/delta/delta_rope.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "delta_model.h"
#include "dorv/btree/check.h"
#include "dorv/delta/list_delta.h"
#include "dorv/delta/text_delta.h"

namespace dorv::delta {
namespace {

struct Tok {
  int v = 0;
  friend bool operator==(const Tok&, const Tok&) = default;
};
std::string to_debug_string(const Tok& t) {
  return std::to_string(t.v);
}

using Values = ArrayVec<Tok, 8>;
using Rope = ListDelta<Tok>;
using Item = Rope::Item;

// Callers pass at most eight numbers, the capacity of Values.
Values values(std::initializer_list<int> vs) {
  Values out;
  for (int v : vs)
    out.push(Tok{v});
  return out;
}

std::vector<Tok> elements(const Values& v) {
  return v.items();
}

// The items as text: R3 for a retain, I[1,2]-4 for a replacement.
std::string shape(const Rope& rope) {
  std::string out;
  rope.iter([&out](const Item& i) {
    if (!out.empty())
      out += " ";
    if (const auto* r = i.as_retain()) {
      // A trailing m marks an item whose from_move attribute is set, so two retains of 2 can show
      // up as R2 and R2m.
      out += "R" + std::to_string(r->len) + (r->attr.from_move ? "m" : "");
      return;
    }
    const auto* r = i.as_replace();
    out += "I[";
    for (std::size_t k = 0; k < r->value.size(); ++k)
      out += (k ? "," : "") + std::to_string(r->value.items()[k].v);
    out += "]-" + std::to_string(r->delete_count) + (r->attr.from_move ? "m" : "");
  });
  return out;
}

TEST(DeltaRope, PushesJoinWithTheLastItem) {
  struct Case {
    const char* what;
    std::function<void(Rope&)> build;
    const char* shape;
    // The expected rope length counts retained and inserted elements but not deleted ones: "R1
    // I[]-2" has length 1.
    std::size_t len;
  };
  // Two pushes join when their kind and attributes agree and the values fit in one item. Seven and
  // one make eight and join, while seven and two stay as two items, with no values moved over to
  // fill the first. A deletion is a replacement without values, so it adds its count to a
  // replacement before it.
  const Case cases[] = {
      {"retains join",
       [](Rope& r) {
         r.push_retain(2);
         r.push_retain(3);
       },
       "R5", 5},
      {"empty pushes change nothing",
       [](Rope& r) {
         r.push_retain(2);
         r.push_retain(0);
         r.push_insert(Values());
         r.push_delete(0);
       },
       "R2", 2},
      {"delete after a replacement adds to it",
       [](Rope& r) {
         r.push_insert(values({1}));
         r.push_delete(3);
       },
       "I[1]-3", 1},
      {"delete after a retain is a pure deletion",
       [](Rope& r) {
         r.push_retain(1);
         r.push_delete(2);
       },
       "R1 I[]-2", 1},
      {"delete after a pure deletion adds to it",
       [](Rope& r) {
         r.push_delete(2);
         r.push_delete(2);
       },
       "I[]-4", 0},
      {"inserts join up to eight values",
       [](Rope& r) {
         r.push_insert(values({1, 2, 3, 4, 5, 6, 7}));
         r.push_insert(values({8}));
       },
       "I[1,2,3,4,5,6,7,8]-0", 8},
      {"seven and two do not join",
       [](Rope& r) {
         r.push_insert(values({1, 2, 3, 4, 5, 6, 7}));
         r.push_insert(values({8, 9}));
       },
       "I[1,2,3,4,5,6,7]-0 I[8,9]-0", 9},
      {"retains with other attributes stay apart",
       [](Rope& r) {
         r.push_retain(1);
         r.push_retain(1, ListDeltaMeta{true});
       },
       "R1 R1m", 2},
      {"replace joins a replacement",
       [](Rope& r) {
         r.push_replace(values({1}), {}, 1);
         r.push_replace(values({2}), {}, 2);
       },
       "I[1,2]-3", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rope rope;
    c.build(rope);
    EXPECT_EQ(shape(rope), c.shape);
    EXPECT_EQ(rope.len(), c.len);
    // Joining changes items in place inside the tree, so the tree's own invariants are checked
    // along with the visible shape.
    EXPECT_EQ(btree::find_violation(rope.tree()), std::nullopt);
  }
}

TEST(DeltaItem, SplitAndJoin) {
  struct Case {
    std::size_t at;
    const char* kept;
    const char* rest;
  };
  // The split position runs over the values first and then over the deletions, here 3 + 2 = 5
  // units. At 4, the first part keeps all three values and one deletion, leaving one deletion for
  // the rest. At 3, the cut falls between the two, and both deletions go to the rest.
  for (const Case& c : {Case{1, "I[1]-0", "I[2,3]-2"}, Case{4, "I[1,2,3]-1", "I[]-1"},
                        Case{3, "I[1,2,3]-0", "I[]-2"}}) {
    SCOPED_TRACE(c.at);
    Item item = Item::replace(values({1, 2, 3}), {}, 2);
    Item rest = item.split(c.at);
    EXPECT_EQ(shape(Rope::from_items({item})), c.kept);
    EXPECT_EQ(shape(Rope::from_items({rest})), c.rest);
    // A split must lose nothing: the two parts together still cover 5 units.
    EXPECT_EQ(item.delta_len() + rest.delta_len(), 5u);
  }
  Item retain = Item::retain(5);
  const Item tail = retain.split(2);
  EXPECT_EQ(retain.as_retain()->len, 2u);
  EXPECT_EQ(tail.as_retain()->len, 3u);
  EXPECT_TRUE(retain.can_merge(tail));
  EXPECT_FALSE(retain.can_merge(Item::replace(values({1}))));
  // Both are replacements and their values would fit together, so the differing from_move
  // attribute is what keeps them apart.
  EXPECT_FALSE(Item::replace(values({1}), {}, 0).can_merge(Item::replace(values({2}), {true}, 0)));
}

TEST(DeltaItem, UpdateWithSplitJoinsThePieces) {
  // The middle of a retain becomes a replacement; pieces that can merge
  // after it come back joined.
  Item item = Item::retain(6);
  // The range 2 to 4 cuts the retain of 6 into three parts of 2, and the callback changes the
  // middle one. The item itself keeps the first part, and the other two come back as the pair.
  auto pieces =
      item.update_with_split(2, 4, [](Item& m) { m = Item::replace(values({9}), {}, 2); });
  EXPECT_EQ(shape(Rope::from_items({item, *pieces.first, *pieces.second})), "R2 I[9]-2 R2");
  // A middle left empty disappears and the retains around it join.
  Item joined = Item::retain(6);
  auto none = joined.update_with_split(2, 4, [](Item& m) { m = Item::retain(0); });
  // With the middle gone, the outer parts add up to 2 + 2 = 4 in the item itself, and the first
  // optional piece stays empty.
  EXPECT_EQ(joined.as_retain()->len, 4u);
  EXPECT_FALSE(none.first.has_value());
}

TEST(DeltaRope, FinderSkipsPureDeletionsAtBoundaries) {
  Rope rope;
  rope.push_retain(2);
  rope.push_delete(3);
  rope.push_retain(1);
  ASSERT_EQ(shape(rope), "R2 I[]-3 R1");
  // A pure deletion has no length, so position 2 is the end of the first retain, the place of the
  // deletion and the start of the last retain all at once. The finder must settle on the last of
  // these, at offset 0.
  const btree::QueryOutcome at = rope.find(2);
  EXPECT_TRUE(rope.tree().get_elem(at.cursor.leaf)->is_retain());
  EXPECT_EQ(at.cursor.offset, 0u);
  EXPECT_TRUE(at.found);
  // At the end, an insertion joins the last replacement.
  Rope tail;
  tail.push_retain(2);
  tail.push_delete(3);
  tail.insert_value(2, values({7}));
  EXPECT_EQ(shape(tail), "R2 I[7]-3");
}

TEST(DeltaRope, ComposeReplaceCancelsInsertedValues) {
  struct Case {
    const char* what;
    std::function<void(Rope&)> build;
    std::size_t index;
    Values value;
    std::size_t delete_count;
    const char* shape;
    // The index is passed by reference and comes back just after the new value: replacing at 3
    // with one value leaves it at 4.
    std::size_t index_after;
  };
  // In the case across items, deleting 4 from position 1 takes one element of the first retain,
  // both inserted values and one element of the last retain. The retained elements belong to the
  // old sequence and become two deletions of 1, while the inserted values vanish without a count.
  // In the second case, two of the four deletions come from the retain and two lie past the end of
  // the rope.
  const Case cases[] = {
      {"deleting an inserted value cancels it",
       [](Rope& r) {
         r.push_insert(values({1, 2}));
       },
       1, Values(), 1, "I[1]-0", 1},
      {"retains turn into deletions, the rest deletes past the end",
       [](Rope& r) { r.push_retain(2); }, 0, values({5}), 4, "I[5]-4", 1},
      {"across items: inserted values cancel, retains become deletions",
       [](Rope& r) {
         r.push_retain(2);
         r.push_insert(values({1, 2}));
         r.push_retain(2);
       },
       1, values({8}), 4, "R1 I[]-1 I[]-1 I[8]-0 R1", 2},
      {"past the end: padded with a retain", [](Rope& r) { r.push_retain(1); }, 3, values({4}), 0,
       "R3 I[4]-0", 4},
      {"inside a retain", [](Rope& r) { r.push_retain(5); }, 2, values({6}), 1, "R2 I[6]-1 R2", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rope rope;
    c.build(rope);
    std::size_t index = c.index;
    rope._compose_replace(index, c.value, c.delete_count);
    EXPECT_EQ(shape(rope), c.shape);
    EXPECT_EQ(index, c.index_after);
    EXPECT_EQ(btree::find_violation(rope.tree()), std::nullopt);
  }
}

TEST(DeltaRope, InsertValuePastTheEndPadsWithARetain) {
  Rope rope;
  rope.insert_value(3, values({1}));
  EXPECT_EQ(shape(rope), "R3 I[1]-0");
  // Position 1 lies inside the padding, so the retain of 3 is cut into 1 and 2 around the new
  // value.
  rope.insert_value(1, values({2}));
  EXPECT_EQ(shape(rope), "R1 I[2]-0 R2 I[1]-0");
  // The range covers one retained element, which becomes a deletion, and the inserted 2, which is
  // cancelled.
  rope.delete_range(0, 2);
  EXPECT_EQ(shape(rope), "I[]-1 R2 I[1]-0");
}

TEST(ListDelta, PackingAndBulkBuild) {
  std::vector<Tok> many;
  for (int i = 0; i < 20; ++i)
    many.push_back(Tok{i});
  const Rope packed = Rope::from_items(pack_list_values(many));
  // Twenty values fill items of 8, 8 and 4.
  EXPECT_EQ(packed.items().size(), 3u);
  EXPECT_EQ(packed.len(), 20u);
  EXPECT_EQ(btree::find_violation(packed.tree()), std::nullopt);
  // Three values then five join into one replacement of eight; two of
  // eight stay apart.
  EXPECT_EQ(shape(Rope::from_items(
                {Item::replace(values({1, 2, 3})), Item::replace(values({4, 5, 6, 7, 8}))})),
            "I[1,2,3,4,5,6,7,8]-0");
  EXPECT_EQ(Rope::from_items(pack_list_values(std::vector<Tok>(16, Tok{1}))).items().size(), 2u);
  // Items at a cursor merge into the item before it.
  Rope rope;
  rope.push_retain(2);
  rope.push_insert(values({1}));
  rope.push_retain(2);
  // Position 3 is the border between the inserted value and the last retain. The new value joins
  // the insertion on its left, and the new retain of 1 joins the retain of 2 to give R3.
  const btree::QueryOutcome at = rope.find(3);
  rope.insert_many_by_cursor(at.cursor, {Item::replace(values({2})), Item::retain(1)});
  EXPECT_EQ(shape(rope), "R2 I[1,2]-0 R3");
}

TEST(ListDelta, AttributesOrIntoTheRange) {
  Rope rope;
  rope.push_retain(6);
  rope.update_attr_in_range(2, 4, ListDeltaMeta{true});
  EXPECT_EQ(shape(rope), "R2 R2m R2");
  Rope other;
  other.push_retain(1);
  other.push_retain(2, ListDeltaMeta{true});
  // Positions 1 and 2 get the attribute, and position 2, which already had it, keeps it. Composing
  // cuts at the borders of both ropes, and the three equal R1m pieces are not joined again, so the
  // result need not be the shortest form.
  rope.compose(other);
  EXPECT_EQ(shape(rope), "R1 R1m R1m R1m R2");
}

TEST(TextDelta, SlicesJoinInOneBufferAndStylesCompose) {
  bytes::AppendOnlyBytes buffer;
  buffer.push_slice(bytes::view_of("hello w\xC3\xB6rld"));
  const StringSlice hello(buffer.slice(0, 5));
  const StringSlice rest(buffer.slice(5, buffer.size()));
  // Slices join if the second starts where the first ends in the same buffer, so the order
  // matters, and a slice with a string of its own does not qualify.
  EXPECT_TRUE(hello.can_merge(rest));
  EXPECT_FALSE(rest.can_merge(hello));
  EXPECT_FALSE(hello.can_merge(StringSlice(std::string(" world"))));
  TextMeta bold;
  bold.insert("bold", true);
  TextDeltaBuilder builder;
  // Both insertions have the same style and touching slices, so they form one item, and the
  // deletion adds to it.
  builder.retain(1).insert(hello, bold).insert(rest, bold).delete_len(2);
  TextDelta delta = builder.build();
  ASSERT_EQ(delta.items().size(), 2u);
  EXPECT_EQ(delta.items()[1].as_replace()->value.as_str(), "hello w\xC3\xB6rld");
  // One retained plus eleven inserted characters: the letter stored as two bytes counts once.
  EXPECT_EQ(delta.len(), 12u);
  TextMeta link;
  link.insert("link", "x");
  link.insert("bold", false);
  // Position 0 is the retain and the text starts at 1, so 3 to 5 covers the two letters "ll". The
  // replacement is cut in three, and its deletion count goes with the last part.
  delta.update_attr_in_range(3, 5, link);
  const auto items = delta.items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[2].as_replace()->value.as_str(), "ll");
  // Setting a style to false overwrites the earlier true and keeps the key, so "bold" and "link"
  // make two styles.
  EXPECT_EQ(items[2].as_replace()->attr.styles().at("bold"), common::DorvValue(false));
  EXPECT_EQ(items[2].as_replace()->attr.styles().size(), 2u);
  EXPECT_EQ(items[3].as_replace()->delete_count, 2u);
  StringSlice owned(std::string("ab"));
  owned.merge_left(StringSlice(std::string("xy")));
  // The argument goes in front of the existing text. The split that follows keeps "x" in the slice
  // and returns the other three letters.
  EXPECT_EQ(owned.as_str(), "xyab");
  EXPECT_EQ(owned.split(1).as_str(), "yab");
}

TEST(DeltaRopeModel, RandomCompositionsAgreeWithAPlainSequence) {
  std::vector<Tok> old;
  // Old elements are negative and inserted ones count up from 0, so a failed comparison shows
  // where a wrong element came from.
  for (int i = 0; i < 2000; ++i)
    old.push_back(Tok{-1 - i});
  const std::function<std::vector<Tok>(const Values&)> of = elements;
  // The output of mt19937 for a seed is fixed by the C++ standard, so a failing seed and step can
  // be run again.
  for (const std::uint32_t seed : {1u, 7u, 31u, 1234u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Rope rope;
    std::vector<Tok> model = old;
    int next = 0;
    for (int step = 0; step < 1500; ++step) {
      // Goes up to three positions past the end, so that padding with a retain is covered too.
      std::size_t index = rng() % (rope.len() + 4);
      Values value;
      for (std::size_t n = rng() % 4; n > 0; --n)
        value.push(Tok{next++});
      const std::size_t del = rng() % 3 == 0 ? 0 : rng() % 6;
      // Half of the steps go to _compose_replace. An insertion step that drew no values falls
      // through to a deletion.
      switch (rng() % 4) {
        case 0:
          if (value.size() > 0) {
            rope.insert_value(index, value);
            test::replace(model, index, elements(value), 0);
            break;
          }
          [[fallthrough]];
        case 1:
          rope.delete_range(index, del);
          test::replace(model, index, {}, del);
          break;
        default: {
          // _compose_replace moves index, and the model needs the position from before the call.
          const std::size_t before = index;
          rope._compose_replace(index, value, del);
          test::replace(model, before, elements(value), del);
          ASSERT_EQ(index, before + value.size());
        }
      }
      // The rope describes changes against old while the model holds the edited sequence, so
      // applying the rope to old after each step must give the model.
      ASSERT_EQ(test::apply(rope, old, of), model) << "step " << step << " " << shape(rope);
      ASSERT_EQ(btree::find_violation(rope.tree()), std::nullopt);
      rope.iter([](const Item& i) { ASSERT_FALSE(i.is_empty()); });
    }
  }
}

TEST(DeltaRopeModel, ComposeOfTwoDeltasAgreesWithApplyingBoth) {
  std::vector<Tok> old;
  for (int i = 0; i < 500; ++i)
    old.push_back(Tok{-1 - i});
  const std::function<std::vector<Tok>(const Values&)> of = elements;
  std::mt19937 rng(11);
  int next = 0;
  // Here at counts the input elements the delta has used, by keeping or deleting, while insertions
  // use none. A round starts below len and uses at most 4 + 3 elements, so the total can pass len
  // by up to 6. Before each round there is a one in six chance to stop early.
  auto random_delta = [&](std::size_t len) {
    DeltaRopeBuilder<Values, ListDeltaMeta> b;
    std::size_t at = 0;
    while (at < len && rng() % 6 != 0) {
      const std::size_t keep = rng() % 5;
      b.retain(keep);
      at += keep;
      Values v;
      for (std::size_t n = rng() % 3; n > 0; --n)
        v.push(Tok{next++});
      b.insert(v);
      const std::size_t del = rng() % 4;
      b.delete_len(del);
      at += del;
    }
    return b.build();
  };
  for (int round = 0; round < 200; ++round) {
    Rope a = random_delta(40);
    // May reach beyond the end of a, where composing has to deal with old elements that a leaves
    // untouched.
    const Rope b = random_delta(a.len() + 10);
    // Computed before compose, which changes a in place. The composed delta must do in one pass
    // over old what a and then b do in two.
    const std::vector<Tok> want = test::apply(b, test::apply(a, old, of), of);
    a.compose(b);
    ASSERT_EQ(test::apply(a, old, of), want) << round;
  }
}

}  // namespace
}  // namespace dorv::delta

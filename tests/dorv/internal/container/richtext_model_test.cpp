// The rich text state against a model: a plain vector of elements (one per
// character or anchor, each character with its id) and a vector of the style
// operations covering each entity position. Random typing of 1- to 4-byte
// characters at positions given in every unit, deletions across anchors and
// marks with random expansion flags, with fixed seeds; after every step the
// conversions between every pair of units, the text, the entity ranges, the
// styles of every character and of insertion points must agree with scans of
// the model. Every run is repeated with the cursor cache off, which must give
// the same answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dorv/btree/check.h"
#include "dorv/internal/container/richtext/richtext_state.h"
#include "richtext_fixture.h"

namespace dorv::internal {
namespace {

using test::Typist;

// A character has text and an id and leaves style null; an anchor has empty text and a style. Code
// that reads style must check is_char first.
struct ModelElem {
  std::string text;  // one character; empty for an anchor
  common::ID id;
  SharedStyleOp style;
  AnchorType anchor_type = AnchorType::Start;

  bool is_char() const { return !text.empty(); }
  // An anchor takes one entity position and no room in the other units. A character is 1 in
  // Unicode, Event and Entity.
  std::size_t len(PosType kind) const {
    if (!is_char())
      return kind == PosType::Entity ? 1 : 0;
    switch (kind) {
      case PosType::Bytes:
        return text.size();
      case PosType::Utf16:
        // Characters of four UTF-8 bytes lie above U+FFFF and take a surrogate pair in UTF-16;
        // shorter ones take one unit.
        return text.size() == 4 ? 2 : 1;
      default:
        return 1;
    }
  }
};

using OpSet = std::set<const StyleOp*>;

// The reference answer, kept simple enough to scan. The vectors elems and styles run in parallel,
// one style set per element, so an edit must change both at the same index.
class Model {
 public:
  std::vector<ModelElem> elems;
  std::vector<OpSet> styles;  // per entity position
  bool tracking = false;      // a style was annotated

  std::size_t total(PosType kind) const {
    std::size_t n = 0;
    for (const ModelElem& e : elems)
      n += e.len(kind);
    return n;
  }
  std::string text() const {
    std::string s;
    for (const ModelElem& e : elems)
      s += e.text;
    return s;
  }
  OpSet styles_at(std::size_t entity) const {
    // Past the end there is an empty set, so text appended at the very end inherits nothing.
    return entity < styles.size() ? styles[entity] : OpSet{};
  }
  // What new positions at `entity` carry from the style map.
  OpSet inherited(std::size_t entity) const {
    if (!tracking || entity == 0)
      return {};
    OpSet out;
    const OpSet left = styles_at(entity - 1);
    const OpSet right = styles_at(entity);
    // Only operations that cover both neighbours carry over: between two bold characters new text
    // is bold, while at the edge of the bold one side lacks it and the intersection drops it. Both
    // sets have the same pointer order, which set_intersection needs.
    std::ranges::set_intersection(left, right, std::inserter(out, out.end()));
    return out;
  }
  void insert(std::size_t at, std::vector<ModelElem> added) {
    // Must be read before the elements go in, since it looks at the neighbours on either side of
    // the gap. Every added element gets the same set.
    const OpSet carried = inherited(at);
    elems.insert(elems.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    styles.insert(styles.begin() + static_cast<std::ptrdiff_t>(at), added.size(), carried);
  }

  // The element holding unit `pos` of `kind` (rounding down inside one), the
  // first element with length in the unit at a boundary; elems.size() past
  // the end.
  std::size_t elem_holding(std::size_t pos, PosType kind) const {
    std::size_t cum = 0;
    for (std::size_t i = 0; i < elems.size(); ++i) {
      const std::size_t l = elems[i].len(kind);
      // An element of length 0 in this unit cannot match, because pos is at least cum here. With
      // a, anchor, b and Unicode position 1, the scan passes the anchor and answers 2.
      if (pos < cum + l)
        return i;
      cum += l;
    }
    return elems.size();
  }
  // Counts characters among the first `entity` elements, which is the event index of that entity
  // position; `entity` must not exceed the number of elements.
  std::size_t chars_before(std::size_t entity) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < entity; ++i)
      n += elems[i].is_char() ? 1 : 0;
    return n;
  }
  std::size_t units_before(std::size_t entity, PosType kind) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < entity; ++i)
      n += elems[i].len(kind);
    return n;
  }

  // Tells whether typed text stays before this anchor. A Start stops it when the style would not
  // take in text before it, and also when its value is null or false; an End stops it when the
  // style expands after, which keeps the text inside. For anchors only, since it reads the style.
  static bool stops(const ModelElem& a) {
    const StyleOp& op = *a.style;
    if (a.anchor_type == AnchorType::Start) {
      // The pointer is null when the value is no bool, so a string such as "x" counts as a set
      // style here.
      const bool* b = op.value.get<bool>();
      return op.value.is_null() || (b && !*b) || !op.info.expand_before();
    }
    return op.info.expand_after();
  }
  // Goes to the place right after the preceding character, then moves right over anchors until one
  // stops it or a character comes. For a, Start, b, End and Unicode position 2 the walk begins at
  // 3; it stays there if the End expands after and goes on to 4 if not.
  std::size_t best_insert_pos(std::size_t pos, PosType kind) const {
    if (elems.empty())
      return 0;
    std::size_t j = 0;
    if (pos > 0) {
      // Looking up pos - 1 lands before the anchors that follow the character; looking up pos
      // would already have skipped them. A position inside a character moves to its end: byte 1 of
      // a two-byte character at the start gives 1.
      j = elem_holding(pos - 1, kind) + 1;
    }
    while (j < elems.size() && !elems[j].is_char() && !stops(elems[j]))
      ++j;
    return j;
  }

  // Removes the End anchor's style backwards from `entity` as the style map
  // does: over the run of positions that carry it, ending there.
  void remove_style_backward(const StyleOp* op, std::size_t entity) {
    if (!tracking)
      return;
    // The decrement sits in the condition, so the unsigned p visits entity down to 0 without
    // wrapping. The first position without the operation ends the run.
    for (std::size_t p = entity + 1; p-- > 0;) {
      if (!styles[p].erase(op))
        break;
    }
  }
};

// The pool mixes characters of one, two, three and four bytes, so that byte, Unicode and UTF-16
// positions drift apart.
std::string random_char(std::mt19937& rng) {
  static const char* const pool[] = {"a",
                                     "b",
                                     "z",
                                     " ",
                                     "\xC3\xA9",
                                     "\xD0\xB9",
                                     "\xE4\xB8\xAD",
                                     "\xE6\x96\x87",
                                     "\xF0\x9F\x98\x80",
                                     "\xF0\x9F\x8E\x89"};
  return pool[rng() % std::size(pool)];
}

std::size_t utf8_width(std::uint8_t lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

PosType random_kind(std::mt19937& rng) {
  static const PosType kinds[] = {PosType::Bytes, PosType::Unicode, PosType::Utf16, PosType::Event,
                                  PosType::Entity};
  return kinds[rng() % std::size(kinds)];
}

const char* name(PosType k) {
  switch (k) {
    case PosType::Bytes:
      return "Bytes";
    case PosType::Unicode:
      return "Unicode";
    case PosType::Utf16:
      return "Utf16";
    case PosType::Event:
      return "Event";
    case PosType::Entity:
      return "Entity";
  }
  return "?";
}

// Flattens the styles of all keys into one set of operation addresses, the same form the model
// keeps, so the two compare by identity.
OpSet ops_of(const Styles& styles) {
  OpSet out;
  for (const auto& [key, value] : styles.styles)
    for (const SharedStyleOp& op : value.ops())
      out.insert(op.get());
  return out;
}

// Per key the greatest operation of a set, as the style map reports it.
StyleMeta meta_of(const OpSet& set) {
  Styles styles;
  for (const StyleOp* op : set)
    styles.add(SharedStyleOp(SharedStyleOp{}, op));  // not owning: the run keeps every op
  return StyleMeta(styles);
}

// Applies each random edit to the state and to the model alike, then compares them. Call check
// after step, and look for a fatal failure after each, since a failed ASSERT leaves only the
// function it is in.
class ModelRun {
 public:
  // Edits and probes draw from one generator, so a seed gives the same run with the cache on and
  // off as long as the answers agree.
  ModelRun(std::uint32_t seed, bool cached) : rng_(seed) {
    state_.set_cursor_cache_enabled(cached);
  }

  void step() {
    // Of a hundred picks 55 type, 25 delete and 20 mark. An empty state must type first, because
    // marking an empty tree stops the program.
    const unsigned pick = rng_() % 100;
    if (model_.elems.empty() || pick < 55)
      type();
    else if (pick < 80)
      drain();
    else
      mark();
  }

  void type() {
    const PosType kind = random_kind(rng_);
    const std::size_t total = model_.total(kind);
    // Often right after the last text, as typing does, or right before it.
    const unsigned where = rng_() % 4;
    // A quarter of the positions are anywhere, a quarter at the start of the last text and half at
    // its end, where the cursor cache is most likely to be used.
    std::size_t pos = where == 0   ? rng_() % (total + 1)
                      : where == 1 ? std::min(units_to(last_entity_start_, kind), total)
                                   : std::min(units_to(last_entity_end_, kind), total);
    const std::size_t want = model_.best_insert_pos(pos, kind);
    const std::size_t got = state_.get_entity_index_for_text_insert(pos, kind).first;
    // Placement is compared before anything is inserted; from here on the one agreed index serves
    // both sides.
    ASSERT_EQ(got, want) << "typing at " << pos << " " << name(kind);
    std::string text;
    std::vector<ModelElem> added;
    const std::size_t n = 1 + rng_() % 3;
    // The gap in the ids has to come before the text takes its ids; it keeps this text from
    // continuing the last one.
    if (rng_() % 4 == 0)
      typist_.skip(1);
    auto [bytes, id] = [&] {
      for (std::size_t i = 0; i < n; ++i)
        text += random_char(rng_);
      return typist_.next(text);
    }();
    // Here i counts bytes and k counts characters, so the character at k gets the counter
    // id.counter + k. After the loop k is the number of elements added.
    std::size_t k = 0;
    for (std::size_t i = 0; i < text.size(); ++k) {
      const std::size_t w = utf8_width(static_cast<std::uint8_t>(text[i]));
      added.push_back({text.substr(i, w),
                       common::ID{id.peer, id.counter + static_cast<common::Counter>(k)}, nullptr,
                       AnchorType::Start});
      i += w;
    }
    state_.insert_at_entity_index(got, std::move(bytes), id);
    model_.insert(got, std::move(added));
    last_entity_start_ = got;
    last_entity_end_ = got + k;
  }

  void drain() {
    const std::size_t total = model_.elems.size();
    const std::size_t pos = rng_() % (total + 1);
    // Takes at most 11 elements and never more than remain. At the end of the text the divisor is
    // 1, so the length is 0 and an empty deletion is tried too.
    const std::size_t len = rng_() % std::min<std::size_t>(total - pos + 1, 12);
    std::string drained;
    const DrainOutcome out =
        state_.drain_by_entity_index(pos, len, [&drained](const RichtextStateChunk& e) {
          drained += e.is_text() ? std::string(e.text()->as_str()) : std::string("|");
        });
    std::string want_drained;
    for (std::size_t i = pos; i < pos + len; ++i) {
      const ModelElem& e = model_.elems[i];
      want_drained += e.is_char() ? e.text : "|";
    }
    ASSERT_EQ(drained, want_drained);
    // The outcome holds the event indexes of both ends of the range as they were before the
    // deletion, so it must be compared while the model still has the elements.
    ASSERT_EQ(out, (DrainOutcome{model_.chars_before(pos), model_.chars_before(pos + len)}));
    // A deleted End anchor takes its style off the positions before the range as well, while a
    // deleted Start on its own leaves the style in place. This has to run before the erase below,
    // as the indexes refer to the old layout.
    for (std::size_t i = pos; i < pos + len; ++i) {
      const ModelElem& e = model_.elems[i];
      if (!e.is_char() && e.anchor_type == AnchorType::End)
        model_.remove_style_backward(e.style.get(), i);
    }
    model_.elems.erase(model_.elems.begin() + static_cast<std::ptrdiff_t>(pos),
                       model_.elems.begin() + static_cast<std::ptrdiff_t>(pos + len));
    model_.styles.erase(model_.styles.begin() + static_cast<std::ptrdiff_t>(pos),
                        model_.styles.begin() + static_cast<std::ptrdiff_t>(pos + len));
    // Sends much of the next typing to the place of the deletion.
    last_entity_end_ = pos;
  }

  void mark() {
    const std::size_t total = model_.elems.size();
    std::size_t start = rng_() % (total + 1);
    std::size_t end = rng_() % (total + 1);
    if (start > end)
      std::swap(start, end);
    // Half of the values are true; false and null are there because a Start with such a value
    // treats text typed before it differently.
    static const common::DorvValue values[] = {true, true, true, false, common::DorvValue(), "x"};
    const auto& value = values[rng_() % std::size(values)];
    // The mask leaves 0, 2, 4 or 6.
    const std::uint8_t flags = static_cast<std::uint8_t>(rng_() % 8) & 0x06;
    static const char* const keys[] = {"bold", "link", "italic"};
    // A fresh lamport for every mark leaves no ties when the greatest operation of a key is
    // chosen.
    ++lamport_;
    const SharedStyleOp op = test::make_style(lamport_, flags, value, keys[rng_() % 3], 50);
    // The model holds bare pointers, so the run keeps each operation alive even after both of its
    // anchors are deleted.
    ops_.push_back(op);
    state_.mark_with_entity_index(start, end, op);
    // The End goes in first, because inserting the Start would shift end by one.
    model_.insert(end, {ModelElem{"", {}, op, AnchorType::End}});
    model_.insert(start, {ModelElem{"", {}, op, AnchorType::Start}});
    model_.tracking = true;
    // With both anchors in, the End sits at end + 1, and the style covers the anchors too. Marking
    // 1 to 2 of "ab" gives a, Start, b, End and styles on positions 1, 2 and 3.
    for (std::size_t p = start; p < end + 2; ++p)
      model_.styles[p].insert(op.get());
    last_entity_end_ = start;
  }

  void check() {
    ASSERT_EQ(btree::find_violation(state_.tree()), std::nullopt);
    // The state has no style map until something is marked.
    if (state_.style_ranges()) {
      ASSERT_EQ(btree::find_violation(state_.style_ranges()->tree()), std::nullopt);
    }
    ASSERT_EQ(state_.to_string(), model_.text());
    for (const PosType k : {PosType::Bytes, PosType::Unicode, PosType::Utf16, PosType::Entity})
      ASSERT_EQ(state_.len(k), model_.total(k)) << name(k);
    check_conversions();
    check_styles();
    check_entity_ranges();
  }

  void check_conversions() {
    const std::size_t chars = model_.total(PosType::Unicode);
    for (int probe = 0; probe < 6; ++probe) {
      const PosType kind = random_kind(rng_);
      const std::size_t total = model_.total(kind);
      const std::size_t index = rng_() % (total + 1);
      // index -> event: the characters wholly before the index.
      std::size_t want_event = 0;
      if (kind == PosType::Entity) {
        want_event = model_.chars_before(index);
      } else {
        // A position inside a character rounds down to the characters before it: byte 1 of a
        // leading two-byte character gives event 0.
        const std::size_t at = model_.elem_holding(index, kind);
        want_event = model_.chars_before(at);
      }
      if (kind == PosType::Event)
        want_event = index;
      ASSERT_EQ(state_.index_to_event_index(index, kind), want_event)
          << "index " << index << " " << name(kind);
      // event -> every kind.
      const std::size_t event = rng_() % (chars + 1);
      // An event index at a boundary goes past the anchors to the next character: in a, anchor, b,
      // event 1 is entity 2. With no character left the answer is the full length, trailing
      // anchors included.
      const std::size_t at = model_.elem_holding(event, PosType::Unicode);
      for (const PosType to : {PosType::Bytes, PosType::Unicode, PosType::Utf16, PosType::Entity}) {
        const std::size_t want =
            at == model_.elems.size() ? model_.total(to) : model_.units_before(at, to);
        ASSERT_EQ(state_.event_index_to_index(event, to), want)
            << "event " << event << " to " << name(to);
      }
    }
  }

  void check_styles() {
    // Every character's styles, through the styled walk.
    std::vector<OpSet> per_char;
    state_.iter_with_styles([&per_char](std::string_view text, const Styles& styles) {
      // The walk reports stretches of text; spreading each over its characters makes the
      // comparison independent of where the stretches are cut.
      const OpSet set = ops_of(styles);
      for (std::size_t n = count_unicode_chars(bytes::view_of(text)); n > 0; --n)
        per_char.push_back(set);
    });
    std::vector<OpSet> want;
    for (std::size_t i = 0; i < model_.elems.size(); ++i)
      if (model_.elems[i].is_char())
        want.push_back(model_.tracking ? model_.styles[i] : OpSet{});
    ASSERT_EQ(per_char, want);
    if (!state_.style_ranges())
      return;
    for (int probe = 0; probe < 4; ++probe) {
      const std::size_t pos = rng_() % (model_.elems.size() + 1);
      // Asks at every kind of position, the end included, for the styles new text would take,
      // which is the intersection of the neighbours in the model.
      ASSERT_EQ(state_.style_ranges()->get_styles_for_insert(pos), meta_of(model_.inherited(pos)))
          << "styles for insert at " << pos;
    }
  }

  void check_entity_ranges() {
    for (int probe = 0; probe < 3; ++probe) {
      const PosType kind = random_kind(rng_);
      const std::size_t total = model_.total(kind);
      // Can be one past the total, so ranges that run over the end occur; like ranges of length 0,
      // they must give an empty list.
      const std::size_t pos = rng_() % (total + 2);
      const std::size_t len = rng_() % 8;
      std::vector<TextEntityRange> want;
      if (len > 0 && pos + len <= total && !model_.elems.empty()) {
        // Both ends round down to the start of the character holding them, and `to` is excluded.
        // With a two-byte character first, bytes 0 to 1 give nothing and bytes 1 to 2 give that
        // character.
        std::size_t from = kind == PosType::Entity ? pos : model_.elem_holding(pos, kind);
        std::size_t to = kind == PosType::Entity ? pos + len : model_.elem_holding(pos + len, kind);
        for (std::size_t i = from; i < to; ++i) {
          const ModelElem& e = model_.elems[i];
          if (!e.is_char())
            continue;
          // A character extends the last range only if it is the next entity and also has the next
          // counter of the same peer. An anchor in between breaks the first condition, even where
          // the ids continue.
          if (!want.empty() && want.back().entity_end == i &&
              want.back().id_start.peer == e.id.peer &&
              want.back().id_start.counter + static_cast<common::Counter>(want.back().len) ==
                  e.id.counter) {
            ++want.back().entity_end;
            ++want.back().len;
          } else {
            want.push_back({e.id, i, i + 1, 1});
          }
        }
      }
      ASSERT_EQ(state_.get_text_entity_ranges(pos, len, kind).to_vector(), want)
          << "ranges " << pos << "+" << len << " " << name(kind);
    }
  }

  const RichtextState& state() const { return state_; }

 private:
  std::size_t units_to(std::size_t entity, PosType kind) const {
    // The remembered positions can lie past the end after a deletion, so they are brought back
    // within the model before it is scanned.
    const std::size_t e = std::min(entity, model_.elems.size());
    return kind == PosType::Entity ? e : model_.units_before(e, kind);
  }

  std::mt19937 rng_;
  RichtextState state_;
  Model model_;
  Typist typist_{7};
  std::vector<SharedStyleOp> ops_;
  common::Lamport lamport_ = 0;
  std::size_t last_entity_start_ = 0;
  std::size_t last_entity_end_ = 0;
};

TEST(RichtextModel, RandomEditsAgreeWithAVectorOfElements) {
  for (const std::uint32_t seed : {1u, 2u, 3u, 5u, 42u, 99u, 2024u, 77777u}) {
    // Both settings are held to the same model, so a wrong answer in one alone points at the
    // cursor cache.
    for (const bool cached : {true, false}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (cached ? " cached" : " uncached"));
      ModelRun run(seed, cached);
      for (int i = 0; i < 600; ++i) {
        run.step();
        if (::testing::Test::HasFatalFailure())
          return;
        run.check();
        if (::testing::Test::HasFatalFailure())
          return;
      }
    }
  }
}

TEST(RichtextModel, LongTypingStaysFewChunks) {
  // Typing a long text with the cache grows few chunks and the same text as
  // without it.
  std::string cached_text;
  std::size_t cached_leaves = 0;
  for (const bool cached : {true, false}) {
    RichtextState state;
    state.set_cursor_cache_enabled(cached);
    Typist t;
    // Seeded anew for each setting, so both type the same characters at the same places.
    std::mt19937 rng(5);
    std::size_t pos = 0;
    for (int i = 0; i < 3000; ++i) {
      // About 30 of the 3000 steps jump back; each jump can cut a chunk and begin another, and the
      // typing in between should extend the chunk it is in. The bound of 150 leaves room for that
      // but not for a chunk per character.
      if (rng() % 100 == 0)
        pos = rng() % (pos + 1);
      t.type(state, pos, random_char(rng));
      ++pos;
    }
    std::size_t leaves = 0;
    state.iter([&leaves](const RichtextStateChunk&) { ++leaves; });
    if (cached) {
      cached_text = state.to_string();
      cached_leaves = leaves;
    } else {
      EXPECT_EQ(state.to_string(), cached_text);
      EXPECT_EQ(leaves, cached_leaves);
    }
    EXPECT_LT(leaves, 150u);
  }
}

}  // namespace
}  // namespace dorv::internal

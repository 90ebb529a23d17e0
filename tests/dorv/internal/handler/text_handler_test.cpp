// The text handler: positions in every unit checked against lengths and
// character boundaries before anything changes, conversions between units
// (the rich text's against those on the plain string), edits in every unit,
// the errors with their texts, and edits that open the auto-commit
// transaction or are refused on a read-only document.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "../dorv/doc_edits.h"
#include "dorv/internal/handler/handler.h"
#include "dorv/internal/handler/text_handler.h"
#include "text_fixture.h"

namespace dorv::internal {
namespace {

using test::attached_text;
using test::text_of;

constexpr std::optional<std::size_t> none = std::nullopt;
// One edit below uses this as a length, so that start plus length no longer fits in std::size_t.
constexpr std::size_t max_pos = std::numeric_limits<std::size_t>::max();

// "a", "é" (2 bytes), "😀" (4 bytes, 2 UTF-16 units), "b".
constexpr std::string_view mixed =
    "a\xC3\xA9\xF0\x9F\x98\x80"
    "b";

// Two tables run the plain-string conversions in opposite directions. Towards Unicode, a position
// inside a character rounds down to that character's start. In both directions, a position past
// the end gives no value instead of being clamped.
TEST(TextPositions, OnAPlainString) {
  struct Case {
    std::string_view text;
    std::size_t pos;
    PosType kind;
    // The expected result. In the second table the roles swap: `pos` is then the Unicode position
    // and this field holds the expected position in `kind`.
    std::optional<std::size_t> unicode;
  };
  // In `mixed` the characters start at bytes 0, 1, 3 and 7 with the end at 8, and at UTF-16 units
  // 0, 1, 2 and 4 with the end at 5. So byte 5 falls inside the emoji, which covers bytes 3 to 6,
  // and gives 2. Event positions count like Unicode ones here: 5 is past the four characters and
  // gives none.
  const Case to_unicode[] = {
      {"a\xC3\xA9", 2, PosType::Bytes, 1},  // inside "é": rounds down
      {"a\xC3\xA9", 3, PosType::Bytes, 2},
      {"a\xC3\xA9", 4, PosType::Bytes, none},
      {mixed, 3, PosType::Bytes, 2},
      {mixed, 5, PosType::Bytes, 2},
      {mixed, 7, PosType::Bytes, 3},
      {mixed, 0, PosType::Utf16, 0},
      {mixed, 2, PosType::Utf16, 2},
      {mixed, 3, PosType::Utf16, 2},  // between the two units of "😀"
      {mixed, 4, PosType::Utf16, 3},
      {mixed, 5, PosType::Utf16, 4},
      {mixed, 6, PosType::Utf16, none},
      {mixed, 4, PosType::Unicode, 4},
      {mixed, 5, PosType::Event, none},
      {"", 0, PosType::Bytes, 0},
  };
  for (const Case& c : to_unicode) {
    EXPECT_EQ(text_pos_to_unicode(c.text, c.pos, c.kind), c.unicode)
        << c.text << " @" << c.pos << " kind " << static_cast<int>(c.kind);
  }
  // Unicode position 3 is the place after the emoji: 1 + 2 + 4 = 7 bytes, but 1 + 1 + 2 = 4 UTF-16
  // units. Position 4 is the end and still converts; 5 does not in any of the units tried.
  const Case from_unicode[] = {
      {mixed, 0, PosType::Bytes, 0},    {mixed, 2, PosType::Bytes, 3},
      {mixed, 3, PosType::Bytes, 7},    {mixed, 4, PosType::Bytes, 8},
      {mixed, 5, PosType::Bytes, none}, {mixed, 3, PosType::Utf16, 4},
      {mixed, 4, PosType::Utf16, 5},    {mixed, 5, PosType::Utf16, none},
      {mixed, 4, PosType::Event, 4},    {mixed, 5, PosType::Unicode, none},
  };
  for (const Case& c : from_unicode) {
    EXPECT_EQ(unicode_to_text_pos(c.text, c.pos, c.kind), c.unicode)
        << c.text << " @" << c.pos << " kind " << static_cast<int>(c.kind);
  }
}

// The same text in each of the handler's forms.
struct Forms {
  // Has to stay the first member: members are initialised in declaration order, and the
  // initialiser of `attached` already uses the document.
  DorvDoc doc;
  TextHandler attached = attached_text(doc);
  TextHandler detached = TextHandler::new_detached();

  // Fills both forms with the same text, so a test can run the same checks on each. The checks are
  // EXPECT because the ASSERT macros return from the function they stand in, which a constructor
  // does not allow.
  explicit Forms(std::string_view text) {
    doc->start_auto_commit();
    EXPECT_TRUE(attached.insert(0, text, PosType::Unicode));
    EXPECT_TRUE(detached.insert(0, text, PosType::Unicode));
  }
  // The pointers lead into this object, so the array must not outlive it. Edits work through them
  // although they point to const, because the handler's edit methods are const.
  std::array<const TextHandler*, 2> both() const { return {&attached, &detached}; }
};

TEST(TextHandler, LengthsAndBoundaries) {
  struct Case {
    std::string_view text;
    std::size_t pos;
    PosType kind;
    bool valid;
  };
  // Only places inside a character are refused. Byte 9 of a three-byte text passes, since the
  // length is not this check's concern; the edits report such a position as out of bound. Unicode
  // and entity position 1 pass in `mixed` as well.
  const Case cases[] = {
      {"a\xC3\xA9", 1, PosType::Bytes, true},
      {"a\xC3\xA9", 2, PosType::Bytes, false},
      {"a\xC3\xA9", 3, PosType::Bytes, true},
      {"a\xC3\xA9", 9, PosType::Bytes, true},
      {"\xF0\x9F\x98\x80", 1, PosType::Utf16, false},
      {"\xF0\x9F\x98\x80", 2, PosType::Utf16, true},
      {"\xF0\x9F\x98\x80", 2, PosType::Bytes, false},
      {mixed, 3, PosType::Utf16, false},
      {mixed, 4, PosType::Utf16, true},
      {mixed, 1, PosType::Unicode, true},
      {mixed, 1, PosType::Entity, true},
  };
  for (const Case& c : cases) {
    const Forms forms(c.text);
    for (const TextHandler* text : forms.both()) {
      auto r = text->validate_text_boundary(c.pos, c.kind);
      EXPECT_EQ(r.has_value(), c.valid) << text->debug() << " " << c.text << " @" << c.pos;
      if (!r) {
        // The unit of the position decides which of the two error types and messages is due. Only
        // byte and UTF-16 cases are marked invalid in the table, so two branches are enough.
        const bool bytes = c.kind == PosType::Bytes;
        EXPECT_TRUE(bytes ? r.error().is<common::DorvError::UTF8InUnicodeCodePoint>()
                          : r.error().is<common::DorvError::UTF16InUnicodeCodePoint>());
        EXPECT_EQ(r.error().message(),
                  bytes
                      ? "Cannot insert or delete utf-8 in the middle of the codepoint in Unicode"
                      : "Cannot insert or delete utf-16 in the middle of the codepoint in Unicode");
      }
    }
  }
  const Forms astral("\xF0\x9F\x98\x80");
  const Forms ascii("plain text");
  for (const TextHandler* text : astral.both()) {
    EXPECT_EQ(*text->len_utf16(), 2u);
    EXPECT_EQ(*text->len_unicode(), 1u);
    EXPECT_EQ(*text->len_utf8(), 4u);
    EXPECT_EQ(*text->len(PosType::Event), 1u);
    EXPECT_EQ(*text->len(PosType::Entity), 1u);
  }
  // With one byte and one UTF-16 unit per character no place is inside a character. The text has
  // ten characters, so the loop takes in the end position too.
  for (const TextHandler* text : ascii.both()) {
    for (std::size_t pos = 0; pos <= 10; ++pos) {
      EXPECT_TRUE(text->validate_text_boundary(pos, PosType::Bytes));
      EXPECT_TRUE(text->validate_text_boundary(pos, PosType::Utf16));
    }
  }
}

TEST(TextHandler, ConversionsBetweenUnits) {
  struct Case {
    std::size_t index;
    PosType from, to;
    std::optional<std::size_t> want;
  };
  // Unicode position 3 becomes UTF-16 position 4, because the emoji before it takes two units.
  // Entity positions do not convert to or from another unit here. With equal units the index comes
  // back unchanged and unchecked: byte 9 stays 9 although the text ends at 8, while the same 9
  // towards Unicode gives none.
  const Case cases[] = {
      {3, PosType::Bytes, PosType::Unicode, 2},     {2, PosType::Unicode, PosType::Bytes, 3},
      {3, PosType::Unicode, PosType::Utf16, 4},     {4, PosType::Utf16, PosType::Bytes, 7},
      {8, PosType::Bytes, PosType::Utf16, 5},       {9, PosType::Bytes, PosType::Unicode, none},
      {4, PosType::Event, PosType::Bytes, 8},       {5, PosType::Unicode, PosType::Event, none},
      {1, PosType::Entity, PosType::Unicode, none}, {1, PosType::Unicode, PosType::Entity, none},
      {7, PosType::Entity, PosType::Entity, 7},     {9, PosType::Bytes, PosType::Bytes, 9},
  };
  const Forms forms(mixed);
  for (const TextHandler* text : forms.both()) {
    for (const Case& c : cases) {
      // The star takes off the outer result, which tells whether the call worked; what is compared
      // is the inner optional, where none is a valid answer.
      EXPECT_EQ(*text->convert_pos(c.index, c.from, c.to), c.want)
          << text->debug() << " " << c.index << " " << static_cast<int>(c.from) << "->"
          << static_cast<int>(c.to);
    }
  }
}

// Builds a text of `chars` characters from pieces of one to four bytes, two of them needing a
// surrogate pair in UTF-16. The engine's raw output is reduced with a remainder because the
// standard fixes the sequence of std::mt19937 but not that of its distributions, so a seed gives
// the same values everywhere.
std::string random_text(std::mt19937& rng, std::size_t chars) {
  static const char* pieces[] = {"a",
                                 "z",
                                 " ",
                                 "\n",
                                 "\xC3\xA9",
                                 "\xE2\x82\xAC",
                                 "\xE4\xB8\xAD",
                                 "\xF0\x9F\x98\x80",
                                 "\xF0\x90\x8D\x88"};
  std::string out;
  for (std::size_t i = 0; i < chars; ++i) {
    out += pieces[rng() % std::size(pieces)];
  }
  return out;
}

// A second document holding the text of `from` as its stored record, not
// yet decoded.
TextHandler held_as_record(const DorvDoc& from, const DorvDoc& into) {
  // Ends the open transaction and drops the guard that the commit hands back, before the state is
  // locked on the next line.
  from->commit_internal(CommitOptions(), false).guard.reset();
  auto state = from->state->lock();
  // The export reads the key-value layer below the store, so what the store still holds has to be
  // flushed into it first.
  EXPECT_TRUE(state->store().inner().flush());
  auto image = state->store().inner().kv().export_all();
  EXPECT_TRUE(image);
  // This lock is a temporary that ends with the statement, so the reader's state is free again
  // before the handler is made. Both documents use the default container of `attached_text`, which
  // is how the new handler finds the imported text.
  EXPECT_TRUE(into->state->lock()->store().inner().decode(*image));
  return attached_text(into);
}

// The rich text's conversions, and those of a text still held as its
// record, agree with those on the plain string at every place, in every
// pair of units.
TEST(TextHandler, ConversionsMatchThePlainString) {
  std::mt19937 rng(17);
  const PosType kinds[] = {PosType::Bytes, PosType::Unicode, PosType::Utf16, PosType::Event};
  for (int round = 0; round < 20; ++round) {
    const std::string s = random_text(rng, rng() % 40);
    const Forms forms(s);
    const DorvDoc reader;
    const TextHandler record = held_as_record(forms.doc, reader);
    for (PosType from : kinds) {
      for (PosType to : kinds) {
        // Bytes are the finest unit, so s.size() + 1 lies past the end in every unit and the loop
        // also covers the positions that must give none.
        for (std::size_t i = 0; i <= s.size() + 1; ++i) {
          const std::optional<std::size_t> u = text_pos_to_unicode(s, i, from);
          // The expected value goes through Unicode, except for equal units, which have to be
          // handled first. For "aé", byte 2 would go to Unicode 1 and back to byte 1, whereas a
          // conversion from bytes to bytes must return 2 untouched.
          const std::optional<std::size_t> want = from == to ? std::optional(i)
                                                  : u        ? unicode_to_text_pos(s, *u, to)
                                                             : none;
          for (const TextHandler* text : {&forms.attached, &forms.detached, &record}) {
            ASSERT_EQ(*text->convert_pos(i, from, to), want)
                << text->debug() << " round " << round << " @" << i;
          }
        }
        for (std::size_t i = 0; i <= s.size(); ++i) {
          EXPECT_EQ(record.validate_text_boundary(i, from).has_value(),
                    forms.attached.validate_text_boundary(i, from).has_value());
        }
      }
    }
    // Has to come before the text is edited: all the conversions and boundary checks above must
    // have worked on the record alone. The insert below then needs the decoded state, and the old
    // text has to survive that change of form.
    EXPECT_FALSE(record.attached()->has_decoded_state());
    EXPECT_EQ(text_of(record), s);
    ASSERT_TRUE(record.insert(0, "\xC3\xA9", PosType::Bytes));
    EXPECT_TRUE(record.attached()->has_decoded_state());
    EXPECT_EQ(text_of(record), "\xC3\xA9" + s);
  }
}

TEST(TextHandler, EditsInEveryUnit) {
  struct Case {
    std::size_t pos;
    std::string_view insert;  // empty: delete `len`
    std::size_t len;
    PosType kind;
    std::string_view want;
  };
  // Each position is given in the unit of its case: bytes 3 to 6 and UTF-16 units 2 and 3 are both
  // the emoji, so both deletes leave "aéb". The literals are split before "a" and "b" because a
  // hex escape would otherwise take these letters as further digits.
  const Case cases[] = {
      {3, "X", 0, PosType::Bytes,
       "a\xC3\xA9X\xF0\x9F\x98\x80"
       "b"},
      {4, "Y", 0, PosType::Utf16, "a\xC3\xA9\xF0\x9F\x98\x80Yb"},
      {2, "Z", 0, PosType::Event,
       "a\xC3\xA9Z\xF0\x9F\x98\x80"
       "b"},
      {0, "\xE4\xB8\xAD", 0, PosType::Unicode,
       "\xE4\xB8\xAD"
       "a\xC3\xA9\xF0\x9F\x98\x80"
       "b"},
      {3, "", 4, PosType::Bytes,
       "a\xC3\xA9"
       "b"},
      {2, "", 2, PosType::Utf16,
       "a\xC3\xA9"
       "b"},
      {1, "", 2, PosType::Unicode, "ab"},
      {0, "", 4, PosType::Event, ""},
  };
  for (const Case& c : cases) {
    // Made anew for each case, as the edit changes the text that the positions refer to.
    const Forms forms(mixed);
    for (const TextHandler* text : forms.both()) {
      auto r = c.insert.empty() ? text->delete_(c.pos, c.len, c.kind)
                                : text->insert(c.pos, c.insert, c.kind);
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(text_of(*text), c.want) << text->debug() << " @" << c.pos;
    }
  }
}

TEST(TextHandler, RefusedEditsChangeNothing) {
  using E = common::DorvError;
  struct Case {
    std::string_view what;
    std::function<std::expected<void, E>(const TextHandler&)> edit;
    std::size_t pos, len;  // of the OutOfBound error; len 0: another error
    std::string_view message_start;
  };
  // A delete reports its end, not its start: 2 + 3 = 5 against a length of 4. For the first case 1
  // + max_pos would wrap round to 0, and the error has to give the largest value instead, written
  // out here for a 64-bit std::size_t. The length in the message is in the unit of the edit, so
  // the same text has 8 bytes but 5 UTF-16 units. Even an empty insert is checked against the end.
  const Case cases[] = {
      {"end overflows",
       [](const TextHandler& t) { return t.delete_(1, max_pos, PosType::Unicode); }, max_pos, 4,
       "Index out of bound. The given pos is 18446744073709551615, but the length is 4. "
       "Position: "},
      {"delete past the end",
       [](const TextHandler& t) { return t.delete_(2, 3, PosType::Unicode); }, 5, 4,
       "Index out of bound. The given pos is 5, but the length is 4. Position: "},
      {"insert past the end", [](const TextHandler& t) { return t.insert(9, "x", PosType::Bytes); },
       9, 8, "Index out of bound. The given pos is 9, but the length is 8. Position: "},
      {"empty insert past the end",
       [](const TextHandler& t) { return t.insert(6, "", PosType::Utf16); }, 6, 5,
       "Index out of bound. The given pos is 6, but the length is 5. Position: "},
      {"insert inside a character",
       [](const TextHandler& t) { return t.insert(2, "x", PosType::Bytes); }, 0, 0,
       "Cannot insert or delete utf-8"},
      {"delete ending inside a surrogate pair",
       [](const TextHandler& t) { return t.delete_(0, 3, PosType::Utf16); }, 0, 0,
       "Cannot insert or delete utf-16"},
      {"text that is not UTF-8",
       [](const TextHandler& t) { return t.insert(0, "\xC3(", PosType::Unicode); }, 0, 0,
       "Invalid argument (the text is not valid UTF-8)"},
  };
  for (const Case& c : cases) {
    const Forms forms(mixed);
    for (const TextHandler* text : forms.both()) {
      auto r = c.edit(*text);
      ASSERT_FALSE(r) << c.what;
      // Only the start is compared, since an out-of-bound message goes on with details after
      // "Position: " that the table does not fix.
      EXPECT_TRUE(r.error().message().starts_with(c.message_start))
          << c.what << ": " << r.error().message();
      if (const auto* oob = r.error().get<E::OutOfBound>()) {
        EXPECT_EQ(oob->pos, c.pos) << c.what;
        EXPECT_EQ(oob->len, c.len) << c.what;
        EXPECT_TRUE(oob->info.starts_with("Position: ")) << oob->info;
      } else {
        // A case with a length in the table expects an out-of-bound error, so arriving here with
        // one means that a different error came back.
        EXPECT_EQ(c.len, 0u) << c.what << ": " << r.error().message();
      }
      EXPECT_EQ(text_of(*text), mixed) << c.what;
    }
    // The helper writes an insert as "+position:text" and a delete as "-position,length". Only the
    // insert made by the constructor may be there, so a refused edit has not left a partial
    // operation in the transaction either.
    EXPECT_EQ(test::txn_ops(forms.doc), "+0:" + std::string(mixed)) << c.what;
  }
}

TEST(TextHandler, EmptyEditsRecordNothing) {
  const Forms forms("ab");
  for (const TextHandler* text : forms.both()) {
    // A delete of length zero succeeds even at position 10 of a two-character text, unlike the
    // empty insert past the end, which is refused above. The empty insert here is at the end,
    // which is a valid place.
    EXPECT_TRUE(text->delete_(10, 0, PosType::Unicode));
    EXPECT_TRUE(text->insert(2, "", PosType::Unicode));
    EXPECT_EQ(text_of(*text), "ab");
  }
  EXPECT_EQ(test::txn_ops(forms.doc), "+0:ab");
}

TEST(TextHandler, ContainerWithoutStateEntry) {
  DorvDoc doc;
  // The handler is made from a name under which nothing was ever stored. Reading must treat that
  // as an empty text, with length 0 in the units tried and position 0 convertible, rather than as
  // an error.
  const TextHandler text = attached_text(doc, "never written");
  for (PosType kind : {PosType::Bytes, PosType::Unicode, PosType::Utf16, PosType::Event}) {
    EXPECT_EQ(*text.len(kind), 0u);
  }
  EXPECT_EQ(text_of(text), "");
  EXPECT_EQ(*text.convert_pos(0, PosType::Bytes, PosType::Utf16), 0u);
}

TEST(TextHandler, EditsOpenTheAutoCommitTransaction) {
  DorvDoc doc;
  const TextHandler text = attached_text(doc);
  // Makes sure that nothing has started auto commit yet, so that the flag found after the insert
  // can only come from the insert.
  ASSERT_FALSE(doc->auto_commit.load());
  ASSERT_TRUE(text.insert(0, "hello", PosType::Unicode));
  EXPECT_TRUE(doc->auto_commit.load());
  ASSERT_TRUE(text.delete_(1, 3, PosType::Bytes));
  EXPECT_EQ(text_of(text), "ho");
  // The delete takes "ell", positions 1 to 3, out of "hello". Both edits are in the one
  // transaction that the first of them opened, so the commit below yields a single change with two
  // operations.
  EXPECT_EQ(test::txn_ops(doc), "+0:hello -1,3");
  doc->commit_internal(CommitOptions(), false).guard.reset();
  const std::vector<Change> changes = test::changes_of(doc);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].ops.size(), 2u);
  EXPECT_EQ(text_of(text), "ho");
}

TEST(TextHandler, ReadOnlyWhenDetached) {
  DorvDoc doc;
  const TextHandler text = attached_text(doc);
  // Setting the flag directly is enough to make the document read-only; no older version has to be
  // checked out.
  doc->detached.store(true);
  auto r = text.insert(0, "x", PosType::Unicode);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<common::DorvError::AutoCommitNotStarted>());
  EXPECT_EQ(r.error().message(),
            "Auto commit has not started. The doc is readonly when detached and detached editing "
            "is not enabled.");
  EXPECT_FALSE(text.delete_(0, 1, PosType::Unicode));
  EXPECT_EQ(text_of(text), "");
  // The document remains detached; this setting alone lets the same insert through that was
  // refused above.
  doc->config.detached_editing()->store(true);
  EXPECT_TRUE(text.insert(0, "x", PosType::Unicode));
  EXPECT_EQ(text_of(text), "x");
}

TEST(TextHandler, InTransactionEditsNeedAnAttachedText) {
  DorvDoc doc;
  // Fills the transaction slot that `**slot` reaches into below. The detached text does not need
  // it: its plain insert works without a document, and only the two calls that take a transaction
  // are refused.
  doc->start_auto_commit();
  const TextHandler detached = TextHandler::new_detached();
  ASSERT_TRUE(detached.insert(0, "ab", PosType::Unicode));
  const std::string misuse =
      "The given method (inner_state) is not allowed when the container is detached. You should "
      "insert the container to the doc first.";
  auto slot = doc->txn->lock();
  auto inserted = detached.insert_with_txn_and_attr(**slot, 0, "x", nullptr, PosType::Unicode);
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().message(), misuse);
  auto deleted = detached.delete_with_txn_inline(**slot, 0, 1, PosType::Unicode);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message(), misuse);
  EXPECT_EQ(text_of(detached), "ab");
}

TEST(TextHandler, AttributesOfAnInsertWithoutStyles) {
  DorvDoc doc;
  doc->start_auto_commit();
  const TextHandler text = attached_text(doc);
  const TextAttributes attributes{{"bold", common::DorvValue(true)},
                                  {"link", common::DorvValue("x")}};
  auto slot = doc->txn->lock();
  // No style covers the place of the insert, so neither requested attribute is already in force
  // and both come back as overrides for the caller to apply.
  auto overrides = text.insert_with_txn_and_attr(**slot, 0, "ab", &attributes, PosType::Unicode);
  ASSERT_TRUE(overrides);
  ASSERT_EQ(overrides->size(), 2u);
  EXPECT_EQ((*overrides)[0].first.as_str(), "bold");
  EXPECT_EQ((*overrides)[0].second, common::DorvValue(true));
  EXPECT_EQ((*overrides)[1].first.as_str(), "link");
}

// "abcd" with "bold" over "bc" in the state itself (its anchors around
// "bc"), so that edits take the general path through entity positions.
struct StyledText {
  DorvDoc doc;
  TextHandler text = attached_text(doc);

  StyledText() {
    doc->start_auto_commit();
    EXPECT_TRUE(text.insert(0, "abcd", PosType::Unicode));
    // The style goes into the state without being recorded as an operation, which is why the
    // scripts expected below start with "+0:abcd" and name no mark.
    auto style = std::make_shared<const StyleOp>(
        StyleOp{0, 1, 0, common::InternalString("bold"), common::DorvValue(true), {}});
    auto marked = text.attached()->with_state([&](state::State& state) {
      // Before the mark the entities are a b c d at 0 to 3, so the range 1 to 3 is "bc".
      // Afterwards they are a [ b c ] d at 0 to 5: four characters and two anchors, the six
      // checked below.
      state.as_richtext()->get_mut().mark_with_entity_index(1, 3, style);
    });
    EXPECT_TRUE(marked);
    EXPECT_EQ(*text.len(PosType::Entity), 6u);
  }
};

TEST(TextHandler, StyleOverridesOfAnInsert) {
  struct Case {
    std::size_t pos;
    TextAttributes attributes;
    std::string_view want;  // key=value pairs in order
  };
  // The overrides are the difference between the wanted attributes and those the place already
  // gives. Position 2 lies between "b" and "c" and is bold: asking for bold leaves nothing to do,
  // asking for nothing must cancel it with null. Position 0 is outside the style, so there
  // bold=true has to be returned.
  const Case cases[] = {
      {2, {{"bold", common::DorvValue(true)}}, ""},
      {2, {}, "bold=null"},
      {2,
       {{"bold", common::DorvValue(false)}, {"link", common::DorvValue("x")}},
       "bold=false link=x"},
      {0, {{"bold", common::DorvValue(true)}}, "bold=true"},
  };
  for (const Case& c : cases) {
    StyledText styled;
    std::expected<StyleOverrides, common::DorvError> overrides = StyleOverrides{};
    {
      // The block ends the lock on the transaction before the text is read below; the result is
      // declared outside so that it outlives the lock.
      auto slot = styled.doc->txn->lock();
      overrides =
          styled.text.insert_with_txn_and_attr(**slot, c.pos, "X", &c.attributes, PosType::Unicode);
    }
    ASSERT_TRUE(overrides) << overrides.error().message();
    std::string got;
    // Writes the overrides in the order they were returned. A value that is neither null nor a
    // bool is read as a string without a check, so the table may use only these three kinds.
    for (const auto& [key, value] : *overrides) {
      got += (got.empty() ? "" : " ") + std::string(key.as_str()) + "=" +
             (value.is<common::DorvValue::Null>() ? std::string("null")
              : value.is<bool>() ? std::string(*value.get<bool>() ? "true" : "false")
                                 : std::string(value.get<common::DorvStringValue>()->get()));
    }
    EXPECT_EQ(got, c.want) << "@" << c.pos;
    EXPECT_EQ(text_of(styled.text), c.pos == 0 ? "Xabcd" : "abXcd");
  }
}

TEST(TextHandler, EditsAroundStyleAnchors) {
  struct Case {
    std::size_t pos, len;
    PosType kind;
    std::string_view want, ops;
  };
  // Operations use entity positions, a=0, b=2, c=3, d=5, and skip the anchors at 1 and 4. Deleting
  // "ab" therefore needs two ranges, "-2,1" and "-0,1". Working from the back keeps the positions
  // of the ranges still to be deleted valid.
  const Case cases[] = {
      // a [ b c ] d: the ranges between the anchors go from last to first.
      {0, 4, PosType::Unicode, "", "+0:abcd -5,1 -2,2 -0,1"},
      {1, 2, PosType::Unicode, "ad", "+0:abcd -2,2"},
      {0, 2, PosType::Bytes, "cd", "+0:abcd -2,1 -0,1"},
      {3, 1, PosType::Utf16, "abc", "+0:abcd -5,1"},
  };
  for (const Case& c : cases) {
    StyledText styled;
    ASSERT_TRUE(styled.text.delete_(c.pos, c.len, c.kind));
    EXPECT_EQ(text_of(styled.text), c.want);
    EXPECT_EQ(test::txn_ops(styled.doc), c.ops) << c.pos << "+" << c.len;
  }
  StyledText styled;
  ASSERT_TRUE(styled.text.insert(2, "X", PosType::Unicode));
  // Byte 5 is the end of "abXcd" as it stands after the first insert, so this also covers an
  // insert behind the closing anchor and the last character.
  ASSERT_TRUE(styled.text.insert(5, "Y", PosType::Bytes));
  EXPECT_EQ(text_of(styled.text), "abXcdY");
}

TEST(Handlers, ReadableForms) {
  DorvDoc doc;
  // The same name serves for each type, as the type is part of the container's id and keeps the
  // ids apart.
  const auto root = [](common::ContainerType type) { return into_container_id("notes", type); };
  const auto text_id = root(common::ContainerType::text());
  const auto map_id = root(common::ContainerType::map());
  const auto list_id = root(common::ContainerType::list());
  const auto movable_id = root(common::ContainerType::movable_list());
  const auto tree_id = root(common::ContainerType::tree());
  // A detached movable list prints an id even without a document: this fixed one, with the highest
  // peer and counter 0.
  const auto placeholder =
      common::ContainerID::new_normal(common::ID{std::numeric_limits<common::PeerID>::max(), 0},
                                      common::ContainerType::movable_list());
  struct Case {
    std::string got, want;
  };
  // The forms are not uniform, and the table fixes the differences: the text prints its id in
  // debug form and the others in plain form, a detached text says "Unattached" where others say
  // "Detached", and the unknown handler prints no id.
  const Case cases[] = {
      {TextHandler::new_detached().debug(), "TextHandler(Unattached)"},
      {Handler::new_attached(text_id, doc).debug(),
       "Text(TextHandler(" + common::to_debug_string(text_id) + "))"},
      {MapHandler::new_detached().debug(), "MapHandler Detached"},
      {Handler::new_attached(map_id, doc).debug(),
       "Map(MapHandler " + common::to_string(map_id) + ")"},
      {ListHandler::new_detached().debug(), "ListHandler Detached"},
      {Handler::new_attached(list_id, doc).debug(),
       "List(ListHandler " + common::to_string(list_id) + ")"},
      {TreeHandler::new_detached().debug(), "TreeHandler Detached"},
      {Handler::new_attached(tree_id, doc).debug(),
       "Tree(TreeHandler " + common::to_string(tree_id) + ")"},
      {MovableListHandler::new_detached().debug(),
       "MovableListHandler " + common::to_string(placeholder)},
      {Handler::new_attached(movable_id, doc).debug(),
       "MovableList(MovableListHandler " + common::to_string(movable_id) + ")"},
      {UnknownHandler::new_detached().debug(), "UnknownHandler"},
      {Handler(UnknownHandler::new_detached()).debug(), "Unknown(UnknownHandler)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.want);
  }
  EXPECT_EQ(into_container_id("markdown", common::ContainerType::text()),
            common::ContainerID::new_root("markdown", common::ContainerType::text()));
  const Handler text = Handler::new_attached(text_id, doc);
  ASSERT_NE(text.get<TextHandler>(), nullptr);
  // Registering the id again must return the index that the handler already holds, not a new one.
  EXPECT_EQ(text.get<TextHandler>()->attached()->container_idx(),
            doc->arena.register_container(text_id));
}

}  // namespace
}  // namespace dorv::internal

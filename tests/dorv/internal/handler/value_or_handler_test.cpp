// Values as a document hands them out: a reference to a container of any
// kind becomes that container's handler attached to the document, every
// other value stays as it is; copies share the document or the detached
// text; and the readable forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorv/internal/handler/value_or_handler.h"
#include "text_fixture.h"

namespace dorv::internal {
namespace {

using common::ContainerID;
using common::ContainerType;
using common::DorvValue;
using test::text_of;

// Asks whichever handler kind is held for its attached part. std::visit needs the same return type
// from each alternative, so every kind must offer attached() with this one type.
const BasicHandler* attached_part(const Handler& handler) {
  return std::visit([](const auto& h) { return h.attached(); }, handler.variant());
}

// Returns a reference that usually leads into `item`, so the item must outlive its use. A function
// with a return value cannot use ASSERT; after a failed check the static detached text is
// returned, so that the caller does not follow a null pointer.
const TextHandler& text_in(const ValueOrHandler& item) {
  const Handler* handler = item.handler();
  EXPECT_NE(handler, nullptr) << item.debug();
  static const TextHandler none = TextHandler::new_detached();
  const TextHandler* text = handler ? handler->get<TextHandler>() : nullptr;
  EXPECT_NE(text, nullptr) << item.debug();
  return text ? *text : none;
}

TEST(ValueOrHandler, AContainerReferenceBecomesItsHandler) {
  const DorvDoc doc;
  const ContainerType unknown = ContainerType::unknown(9).value();
  struct Case {
    ContainerID id;
    // Index of the expected alternative in the handler's variant, so the order of the alternatives
    // is fixed here as well.
    std::size_t kind;  // Text, Map, List, MovableList, Tree, Unknown
  };
  // Each kind appears with a root id, made from a name, and with a normal id, made from a peer and
  // a counter. None of these containers has been created in the document; the reference alone must
  // be enough for a handler.
  const Case cases[] = {
      {ContainerID::new_root("t", ContainerType::text()), 0},
      {ContainerID::new_root("m", ContainerType::map()), 1},
      {ContainerID::new_root("l", ContainerType::list()), 2},
      {ContainerID::new_root("ml", ContainerType::movable_list()), 3},
      {ContainerID::new_root("tr", ContainerType::tree()), 4},
      {ContainerID::new_root("u", unknown), 5},
      {ContainerID::new_normal({7, 3}, ContainerType::text()), 0},
      {ContainerID::new_normal({7, 4}, ContainerType::map()), 1},
      {ContainerID::new_normal({7, 5}, ContainerType::list()), 2},
      {ContainerID::new_normal({7, 6}, ContainerType::movable_list()), 3},
      {ContainerID::new_normal({7, 7}, ContainerType::tree()), 4},
      {ContainerID::new_normal({7, 8}, unknown), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(common::to_debug_string(c.id));
    const ValueOrHandler item = ValueOrHandler::from_value(DorvValue(c.id), doc);
    ASSERT_EQ(item.value(), nullptr);
    const Handler* handler = item.handler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->variant().index(), c.kind);
    const BasicHandler* attached = attached_part(*handler);
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached->id(), c.id);
    // Compares the shared inner document, so the handler must refer to this very document and not
    // to a copy of it. The arena must also know the id under the index that the handler holds.
    EXPECT_EQ(attached->doc().inner(), doc.inner());
    EXPECT_EQ(doc->arena.id_to_idx(c.id), attached->container_idx());
  }
}

TEST(ValueOrHandler, EveryOtherValueStaysAsItIs) {
  const DorvDoc doc;
  const DorvValue child(ContainerID::new_root("m", ContainerType::map()));
  const DorvValue values[] = {
      DorvValue(),
      DorvValue(true),
      DorvValue(2.5),
      DorvValue(-3),
      DorvValue("text"),
      DorvValue(std::vector<std::uint8_t>{1, 2}),
      // References inside a list or map are data of that value.
      DorvValue(std::vector<DorvValue>{child, DorvValue(1)}),
      DorvValue::from_pairs({{"c", child}}),
  };
  for (const DorvValue& v : values) {
    const ValueOrHandler item = ValueOrHandler::from_value(v, doc);
    // Exactly one of handler() and value() is non-null for an item, so both are checked before the
    // value is compared.
    ASSERT_EQ(item.handler(), nullptr) << common::to_debug_string(v);
    ASSERT_NE(item.value(), nullptr);
    EXPECT_EQ(*item.value(), v);
  }
}

TEST(ValueOrHandler, CopiesShareTheDocumentOrTheDetachedText) {
  const DorvDoc doc;
  const ContainerID markdown = into_container_id("markdown", ContainerType::text());
  const ValueOrHandler attached = ValueOrHandler::from_value(DorvValue(markdown), doc);
  const ValueOrHandler attached_copy = attached;
  // The edit goes through the copy and is read through the original, and then through a handler
  // fetched from the document by name: all three lead to the same root text.
  ASSERT_TRUE(text_in(attached_copy).insert(0, "héllo", PosType::Unicode));
  EXPECT_EQ(text_of(text_in(attached)), "héllo");
  auto from_doc = doc.try_get_text("markdown");
  // There are two layers to check: the call has to succeed, and it has to have found a text.
  ASSERT_TRUE(from_doc && *from_doc);
  EXPECT_EQ(text_of(**from_doc), "héllo");

  const ValueOrHandler detached{Handler(TextHandler::new_detached())};
  const ValueOrHandler detached_copy = detached;
  // A detached text has no document to share, so the copies must share the text itself. The
  // document's own text is read again below to show that this edit did not reach it.
  ASSERT_TRUE(text_in(detached_copy).insert(0, "own", PosType::Bytes));
  EXPECT_EQ(text_of(text_in(detached)), "own");
  EXPECT_EQ(text_of(**from_doc), "héllo");

  const ValueOrHandler value = DorvValue("plain");
  const ValueOrHandler value_copy = value;
  EXPECT_EQ(*value_copy.value(), DorvValue("plain"));
}

TEST(ValueOrHandler, ReadableForms) {
  const DorvDoc doc;
  const ContainerID map = ContainerID::new_root("m", ContainerType::map());
  const ContainerID text = ContainerID::new_normal({7, 3}, ContainerType::text());
  struct Case {
    ValueOrHandler item;
    std::string want;
  };
  // The same map id appears in two ways: inside a list value it stays data and prints as a
  // Container, while from_value turns it into a handler. Items built directly from a DorvValue or
  // a Handler just wrap what they are given.
  const Case cases[] = {
      {DorvValue(7), "Value(I64(7))"},
      {DorvValue(), "Value(Null)"},
      {DorvValue(std::vector<DorvValue>{DorvValue(map)}),
       "Value(List(DorvListValue([Container(" + common::to_debug_string(map) + ")])))"},
      {ValueOrHandler::from_value(DorvValue(map), doc),
       "Handler(Map(MapHandler " + common::to_string(map) + "))"},
      {ValueOrHandler::from_value(DorvValue(text), doc),
       "Handler(Text(TextHandler(" + common::to_debug_string(text) + ")))"},
      {Handler(TextHandler::new_detached()), "Handler(Text(TextHandler(Unattached)))"},
      {Handler(ListHandler::new_detached()), "Handler(List(ListHandler Detached))"},
      {Handler(UnknownHandler::new_detached()), "Handler(Unknown(UnknownHandler))"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.item.debug(), c.want);
  }
  // The table above builds its expected strings with these same functions, so their output is
  // fixed here in literal form. In the debug form the counter comes before the peer: {7, 3} is
  // written 3@7.
  EXPECT_EQ(common::to_string(map), "cid:root-m:Map");
  EXPECT_EQ(common::to_debug_string(text), "Normal(Text 3@7)");
}

}  // namespace
}  // namespace dorv::internal

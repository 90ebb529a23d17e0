// Writing the value stream: numbers, texts, nested values (lists and maps of
// any depth through a work stack, map entries in key order) and kept values
// of unknown-kind ops; the kinds of values and their owned copies.
#include <algorithm>
#include <bit>
#include <string>
#include <type_traits>
#include <vector>

#include "dorv/common/endian.h"
#include "dorv/common/leb128.h"
#include "dorv/internal/encoding/value.h"

namespace dorv::internal {

using common::DorvValue;

namespace {

// Joins several lambdas into one object whose call operator is overloaded, so std::visit picks the
// lambda that fits the held alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets the lambdas be listed in braces without naming their types.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A counter as the unsigned number of its sign-extended 64-bit value.
std::uint64_t counter_bits(std::int32_t counter) {
  // The widening keeps the sign, so -1 becomes 2^64 - 1 and takes ten LEB128 bytes; Value::decode
  // narrows it back to -1.
  return static_cast<std::uint64_t>(std::int64_t{counter});
}

}  // namespace

void ValueWriter::write_usize(std::uint64_t v) {
  common::put_uleb128(bytes_, v);
}

void ValueWriter::write_i64(std::int64_t v) {
  common::put_sleb128(bytes_, v);
}

void ValueWriter::write_f64(double v) {
  common::put_be(bytes_, std::bit_cast<std::uint64_t>(v));
}

// The length goes first because ValueReader::read_binary needs it to find the end.
void ValueWriter::write_binary(bytes::ByteView bytes) {
  write_usize(bytes.size());
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

// Writes a value in the form the nested reader expects and returns how many bytes that added, kind
// bytes and key indexes included. Items point into the given value, which therefore must not
// change while the loop runs.
std::size_t ValueWriter::write_value_type_and_content(const DorvValue& value, KeyRegister& keys) {
  const std::size_t before = bytes_.size();
  // A value still to write; a map entry's key index goes first.
  struct Item {
    const DorvValue* value;
    const std::string* key;
  };
  std::vector<Item> stack{{&value, nullptr}};
  while (!stack.empty()) {
    // Copied before the pop, since the pushes below may move the stack's storage.
    const Item item = stack.back();
    stack.pop_back();
    if (item.key != nullptr) {
      // Keys are registered at the moment their entry is written, so the order of this walk also
      // decides the order in which new keys reach the register.
      write_usize(keys.register_value(common::InternalString(*item.key)));
    }
    std::visit(Overloaded{
                   [&](DorvValue::Null) { write_u8(0); },
                   [&](bool b) { write_u8(b ? 1 : 2); },
                   [&](std::int64_t i) {
                     write_u8(3);
                     write_i64(i);
                   },
                   [&](double d) {
                     write_u8(4);
                     write_f64(d);
                   },
                   [&](const common::DorvStringValue& s) {
                     write_u8(5);
                     write_str(*s);
                   },
                   [&](const common::DorvBinaryValue& b) {
                     write_u8(6);
                     write_binary(*b);
                   },
                   [&](const common::DorvListValue& list) {
                     write_u8(7);
                     write_usize(list->size());
                     // Pushed back to front because the stack hands out the last item first: for a
                     // list of a and b, b is pushed, then a, and a is written with everything
                     // inside it before b.
                     for (auto it = list->rbegin(); it != list->rend(); ++it) {
                       stack.push_back({&*it, nullptr});
                     }
                   },
                   [&](const common::DorvMapValue& map) {
                     write_u8(8);
                     write_usize(map->size());
                     // Sorting pointers to the entries by key makes the bytes independent of the
                     // map's own iteration order, without copying the entries. They too are pushed
                     // in reverse, so the smallest key is written first.
                     std::vector<const common::DorvMap::value_type*> entries;
                     entries.reserve(map->size());
                     for (const auto& entry : *map) {
                       entries.push_back(&entry);
                     }
                     std::ranges::sort(entries, {},
                                       [](const auto* e) { return std::string_view(e->first); });
                     for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
                       stack.push_back({&(*it)->second, &(*it)->first});
                     }
                   },
                   [&](const common::ContainerID& id) {
                     write_u8(9);
                     // Only the type is written, not the id; the reader derives the id from the
                     // op's peer and counter.
                     write_u8(id.container_type().to_byte_code());
                   },
               },
               item.value->variant());
  }
  return bytes_.size() - before;
}

// Writes the content alone, without the kind, which kind_of supplies separately. Kinds whose
// meaning lies entirely in the kind add no bytes. Value::decode reads the fields in this same
// order, so a field moved or added here must be moved or added there.
void ValueWriter::write_owned(const OwnedValue& value, KeyRegister& keys) {
  std::visit(
      Overloaded{
          [](const owned_value::Null&) {},
          [](const owned_value::True&) {},
          [](const owned_value::False&) {},
          [](const owned_value::DeleteOne&) {},
          [](const owned_value::DeleteRange&) {},
          [&](const owned_value::I64& v) { write_i64(v.value); },
          [&](const owned_value::Double& v) { write_f64(v.value); },
          [&](const owned_value::String& v) { write_binary(v.text.bytes()); },
          [&](const owned_value::Binary& v) { write_binary(v.data.bytes()); },
          [&](const owned_value::ContainerIndex& v) { write_usize(v.index); },
          [&](const owned_value::SignedDelta& v) { write_i64(v.value); },
          [&](const owned_value::NestedValue& v) { write_value_type_and_content(v.value, keys); },
          [&](const owned_value::MarkStart& v) {
            write_u8(v.info);
            write_usize(v.len);
            // The mark's own key is registered before any keys inside its value.
            write_usize(keys.register_value(v.key));
            write_value_type_and_content(v.value, keys);
          },
          [&](const owned_value::IndexedTreeMove& v) {
            write_usize(v.target_index);
            write_u8(v.is_parent_null ? 1 : 0);
            write_usize(v.position_index);
            if (!v.is_parent_null) {
              // The flag just written promises a parent index, so a number must follow even if
              // none is set; leaving it out would shift everything the reader takes next.
              write_usize(v.parent_index.value_or(0));
            }
          },
          [&](const owned_value::MoveElem& v) {
            write_usize(v.from);
            write_usize(v.elem_peer_index);
            write_usize(v.elem_lamport);
          },
          [&](const owned_value::SetElem& v) {
            write_usize(v.elem_peer_index);
            write_usize(v.elem_lamport);
            write_value_type_and_content(v.value, keys);
          },
          [&](const owned_value::TreeMoveWithIds& v) {
            write_usize(v.subject_peer_index);
            write_usize(counter_bits(v.subject_counter));
            write_usize(v.position_index);
            write_u8(v.is_parent_null ? 1 : 0);
            if (!v.is_parent_null) {
              write_usize(v.parent_peer_index);
              write_usize(counter_bits(v.parent_counter));
            }
          },
          [&](const owned_value::UnknownKind& v) { write_binary(v.data.bytes()); },
      },
      value.v);
}

// The code is the position of the held alternative in the variant, so reordering the alternatives
// changes the stored format. Only an unknown kind carries its own code.
ValueKind kind_of(const OwnedValue& value) {
  if (const auto* unknown = std::get_if<owned_value::UnknownKind>(&value.v)) {
    return ValueKind::from_u8(unknown->kind);
  }
  return ValueKind::from_u8(static_cast<std::uint8_t>(value.v.index()));
}

// Follows the same rule as kind_of, so the variants of Value and OwnedValue must list their kinds
// in the same order.
ValueKind Value::kind() const {
  if (const auto* unknown = std::get_if<value::UnknownKind>(&v)) {
    return ValueKind::from_u8(unknown->kind);
  }
  return ValueKind::from_u8(static_cast<std::uint8_t>(v.index()));
}

// Needs an expiring value, since the contents are moved out. Text, binary and unknown data are
// rebuilt as owned slices; the generic lambda takes the remaining kinds, whose types both variants
// share, and overload resolution prefers the three exact lambdas over it.
OwnedValue Value::into_owned() && {
  return std::visit(
      Overloaded{
          [](value::String& s) {
            return OwnedValue{
                owned_value::String{bytes::BytesSlice::from_bytes(bytes::view_of(s.text))}};
          },
          [](value::Binary& b) {
            return OwnedValue{owned_value::Binary{bytes::BytesSlice::from_bytes(b.data)}};
          },
          [](value::UnknownKind& u) {
            return OwnedValue{
                owned_value::UnknownKind{u.kind, bytes::BytesSlice::from_bytes(u.data)}};
          },
          [](auto& same) { return OwnedValue{std::move(same)}; },
      },
      v);
}

}  // namespace dorv::internal

// Reading the value stream: the numbers, texts and nested values of one op's
// value, and Value::decode by kind. Nested lists and maps are read with a
// work stack, so the input's depth never reaches the call stack.
#include <bit>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "dorv/common/container_id.h"
#include "dorv/common/endian.h"
#include "dorv/common/leb128.h"
#include "dorv/common/utf8.h"
#include "dorv/internal/encoding/value.h"

namespace dorv::internal {

using common::DorvError;
using common::DorvValue;

namespace {

std::unexpected<DorvError> corrupt() {
  return std::unexpected(DorvError(DorvError::DecodeDataCorruptionError{}));
}

// Clamps i before the cast to a signed type, so a huge unsigned number cannot turn negative, and
// caps the sum as well. With a counter 5 below the maximum and i of 9, the maximum comes out.
common::Counter saturating_add(common::Counter counter, std::uint64_t i) {
  const std::int64_t sum =
      std::int64_t{counter} + static_cast<std::int64_t>(std::min<std::uint64_t>(
                                  i, std::numeric_limits<common::Counter>::max()));
  return static_cast<common::Counter>(
      std::min<std::int64_t>(sum, std::numeric_limits<common::Counter>::max()));
}

// The byte in front of every nested value. ValueWriter::write_value_type_and_content writes the
// same numbers as plain literals, so a change here needs the same change there, or stored values
// read back as another kind.
enum NestedKind : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kI64 = 3,
  kDouble = 4,
  kString = 5,
  kBinary = 6,
  kList = 7,
  kMap = 8,
  kContainer = 9,
};

// A list or map being read: the values so far, how many are left, and for a
// map the key of the entry whose value is being read.
struct Task {
  bool is_map = false;
  // Above 0 for every task on the stack: an empty list or map is finished without a task, and a
  // task is popped as soon as this reaches 0.
  std::uint64_t left = 0;
  std::vector<DorvValue> list;
  common::DorvMap map;
  std::string key;
};

}  // namespace

// Returns the full 64-bit number without a range check; callers that use it as a length, count or
// index must bound it themselves.
std::expected<std::uint64_t, DorvError> ValueReader::read_usize() {
  auto v = common::read_uleb128_u64(rest_);
  if (!v) {
    return corrupt();
  }
  return *v;
}

std::expected<std::int64_t, DorvError> ValueReader::read_i64() {
  auto v = common::read_sleb128_i64(rest_);
  if (!v) {
    return corrupt();
  }
  return *v;
}

std::expected<std::uint8_t, DorvError> ValueReader::read_u8() {
  if (rest_.empty()) {
    return corrupt();
  }
  const std::uint8_t byte = rest_[0];
  rest_ = rest_.subspan(1);
  return byte;
}

// The eight bytes are the big-endian bit pattern of the double, the form ValueWriter::write_f64
// puts out.
std::expected<double, DorvError> ValueReader::read_f64() {
  auto bits = common::take_be<std::uint64_t>(rest_);
  if (!bits) {
    return corrupt();
  }
  return std::bit_cast<double>(*bits);
}

// Parses the length on a copy of the remaining input, so a failure leaves the reader where it was.
// The result points into the input and holds only as long as the input does. From the bytes 3 10
// 11 12 13 it returns 10 11 12 and leaves 13.
std::expected<bytes::ByteView, DorvError> ValueReader::read_binary() {
  bytes::ByteView probe = rest_;
  auto len = common::read_uleb128_u64(probe);
  // The length is compared as a 64-bit number with what is left after it, so the casts below
  // cannot cut it short.
  if (!len || *len > probe.size()) {
    return corrupt();
  }
  rest_ = probe.subspan(static_cast<std::size_t>(*len));
  return probe.first(static_cast<std::size_t>(*len));
}

// Works like read_binary with a UTF-8 check added; the reader moves on only after that check, and
// the text is a view into the input.
std::expected<std::string_view, DorvError> ValueReader::read_str() {
  bytes::ByteView probe = rest_;
  auto len = common::read_uleb128_u64(probe);
  if (!len || *len > probe.size()) {
    return corrupt();
  }
  const auto text = probe.first(static_cast<std::size_t>(*len));
  if (!common::is_valid_utf8(text)) {
    return corrupt();
  }
  rest_ = probe.subspan(text.size());
  return std::string_view(reinterpret_cast<const char*>(text.data()), text.size());
}

// Caps the count that the input declares for a list or map, so a few bytes cannot announce an
// endless loop. A failed read and a count above the cap give the same corruption error.
std::expected<std::uint64_t, DorvError> ValueReader::read_count() {
  auto count = read_usize();
  if (!count || *count > kMaxNestedCount) {
    return corrupt();
  }
  return *count;
}

// Gives each element of an outermost list its own counter, the op's counter plus the element's
// position, because a container among them takes its id from that counter. With counter 10, a
// container as the third element gets counter 12. Any other value, including a list nested deeper,
// is read with one counter throughout.
std::expected<DorvValue, DorvError> ValueReader::read_value_type_and_content(
    std::span<const common::InternalString> keys, common::PeerID peer, common::Counter counter) {
  if (rest_.empty()) {
    return corrupt();
  }
  // Only peeks at the kind byte: the general reader consumes it itself, so it is skipped here for
  // a list alone.
  if (rest_[0] != kList) {
    return recursive_read_value_type_and_content(keys, peer, counter);
  }
  rest_ = rest_.subspan(1);
  auto count = read_count();
  if (!count) {
    return std::unexpected(std::move(count.error()));
  }
  std::vector<DorvValue> elements;  // grows with what the input holds
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto element = recursive_read_value_type_and_content(keys, peer, saturating_add(counter, i));
    if (!element) {
      return std::unexpected(std::move(element.error()));
    }
    elements.push_back(std::move(*element));
  }
  return DorvValue(std::move(elements));
}

// Despite its name this is a loop over a stack of open lists and maps. For the bytes 7 2 3 5 1,
// the 7 and 2 open a list of two, 3 5 reads the number 5 and leaves one to go, and 1 reads true,
// which completes the list; the stack is then empty and the list is returned.
std::expected<DorvValue, DorvError> ValueReader::recursive_read_value_type_and_content(
    std::span<const common::InternalString> keys, common::PeerID peer, common::Counter counter) {
  std::vector<Task> stack;
  // The key of the next map entry, checked against the key table.
  const auto read_key = [&]() -> std::expected<std::string, DorvError> {
    auto index = read_usize();
    // Keys are stored as indexes into the key table, so an index past its end can only be corrupt
    // input.
    if (!index || *index >= keys.size()) {
      return corrupt();
    }
    return std::string(keys[static_cast<std::size_t>(*index)].as_str());
  };
  while (true) {
    // Read the head of one value: a scalar whole, a list or map as a task.
    auto kind = read_u8();
    if (!kind) {
      return std::unexpected(std::move(kind.error()));
    }
    DorvValue done;
    switch (*kind) {
      case kNull:
        break;
      case kTrue:
        done = DorvValue(true);
        break;
      case kFalse:
        done = DorvValue(false);
        break;
      case kI64: {
        auto v = read_i64();
        if (!v) {
          return std::unexpected(std::move(v.error()));
        }
        done = DorvValue(*v);
        break;
      }
      case kDouble: {
        auto v = read_f64();
        if (!v) {
          return std::unexpected(std::move(v.error()));
        }
        done = DorvValue(*v);
        break;
      }
      case kString: {
        auto v = read_str();
        if (!v) {
          return std::unexpected(std::move(v.error()));
        }
        done = DorvValue(*v);
        break;
      }
      case kBinary: {
        auto v = read_binary();
        if (!v) {
          return std::unexpected(std::move(v.error()));
        }
        done = DorvValue(std::vector<std::uint8_t>(v->begin(), v->end()));
        break;
      }
      case kContainer: {
        auto code = read_u8();
        if (!code) {
          return std::unexpected(std::move(code.error()));
        }
        auto type = common::ContainerType::from_byte_code(*code);
        if (!type) {
          return corrupt();
        }
        // The stream holds only the container's type; the id is rebuilt from the peer and counter
        // passed in.
        done = DorvValue(common::ContainerID::new_normal({peer, counter}, *type));
        break;
      }
      case kList:
      case kMap: {
        auto count = read_count();
        if (!count) {
          return std::unexpected(std::move(count.error()));
        }
        // An empty list or map is finished at once. As a task with nothing left, its countdown
        // would wrap around, and a map would look for a key that is not in the stream.
        if (*count == 0) {
          done =
              *kind == kList ? DorvValue(std::vector<DorvValue>{}) : DorvValue(common::DorvMap{});
          break;
        }
        Task task{.is_map = *kind == kMap, .left = *count};
        // Each map entry has its key index in front of its value, so the first key must be read
        // before the loop goes on to a value; later keys are read when the previous entry is done.
        if (task.is_map) {
          auto key = read_key();
          if (!key) {
            return std::unexpected(std::move(key.error()));
          }
          task.key = std::move(*key);
        }
        stack.push_back(std::move(task));
        // Goes back to the outer loop to read the first child. Leaving the switch instead would
        // hand over an unfinished value.
        continue;
      }
      default:
        return corrupt();
    }
    // Hand the finished value to the list or map it belongs to; a list or
    // map that is then complete is itself finished.
    while (true) {
      // With no open list or map, the value is the whole result; bytes after it stay in the reader
      // for the next read.
      if (stack.empty()) {
        return done;
      }
      Task& top = stack.back();
      if (top.is_map) {
        // A key that occurs twice keeps its last value, while both entries count towards the map's
        // size in the stream.
        top.map.insert_or_assign(std::move(top.key), std::move(done));
      } else {
        top.list.push_back(std::move(done));
      }
      if (--top.left > 0) {
        if (top.is_map) {
          auto key = read_key();
          if (!key) {
            return std::unexpected(std::move(key.error()));
          }
          top.key = std::move(*key);
        }
        // Leaves only the hand-over loop; the outer loop then reads the next child of the same
        // list or map.
        break;
      }
      // The contents are moved out before the pop destroys the task. The loop then offers the
      // result to the parent, so one value can close several levels: in 7 1 7 1 0 the null
      // completes the inner list, which completes the outer one.
      done = top.is_map ? DorvValue(std::move(top.map)) : DorvValue(std::move(top.list));
      stack.pop_back();
    }
  }
}

// Reads the fields in the order ValueWriter::write_owned puts them out; the two must stay in step.
// Kinds with several fields chain their reads with &&, so the first failure stops the reading and
// is kept in failure, and result turns it into the returned error.
std::expected<Value, DorvError> Value::decode(ValueKind kind, ValueReader& reader,
                                              std::span<const common::InternalString> keys,
                                              common::PeerID peer, common::Counter counter) {
  using Tag = ValueKind::Tag;
  // Reads one unsigned number into `out`; false on failure.
  std::optional<DorvError> failure;
  const auto number = [&](auto& out) {
    auto v = reader.read_usize();
    if (!v) {
      failure = std::move(v.error());
      return false;
    }
    // Narrows to the field's own type, which is how a negative counter comes back: -1 is written
    // as its sign-extended 64-bit pattern, and the low bits give -1 again.
    out = static_cast<std::remove_reference_t<decltype(out)>>(*v);
    return true;
  };
  const auto nested = [&](DorvValue& out) {
    auto v = reader.read_value_type_and_content(keys, peer, counter);
    if (!v) {
      failure = std::move(v.error());
      return false;
    }
    out = std::move(*v);
    return true;
  };
  const auto byte = [&](std::uint8_t& out) {
    auto v = reader.read_u8();
    if (!v) {
      failure = std::move(v.error());
      return false;
    }
    out = *v;
    return true;
  };
  const auto result = [&](Value value) -> std::expected<Value, DorvError> {
    // Fields not read after a failure still hold their initial values, so the value is dropped
    // here in favour of the error.
    if (failure) {
      return std::unexpected(std::move(*failure));
    }
    return value;
  };

  switch (kind.tag()) {
    case Tag::null:
      return Value{owned_value::Null{}};
    case Tag::true_value:
      return Value{owned_value::True{}};
    case Tag::false_value:
      return Value{owned_value::False{}};
    case Tag::delete_one:
      return Value{owned_value::DeleteOne{}};
    case Tag::delete_range:
      return Value{owned_value::DeleteRange{}};
    case Tag::i64: {
      auto v = reader.read_i64();
      if (!v) {
        return std::unexpected(std::move(v.error()));
      }
      return Value{owned_value::I64{*v}};
    }
    case Tag::signed_delta: {
      auto v = reader.read_i64();
      if (!v) {
        return std::unexpected(std::move(v.error()));
      }
      return Value{owned_value::SignedDelta{static_cast<std::int32_t>(*v)}};
    }
    case Tag::double_value: {
      auto v = reader.read_f64();
      if (!v) {
        return std::unexpected(std::move(v.error()));
      }
      return Value{owned_value::Double{*v}};
    }
    case Tag::string: {
      auto v = reader.read_str();
      if (!v) {
        return std::unexpected(std::move(v.error()));
      }
      return Value{value::String{*v}};
    }
    case Tag::binary: {
      auto v = reader.read_binary();
      if (!v) {
        return std::unexpected(std::move(v.error()));
      }
      return Value{value::Binary{*v}};
    }
    case Tag::unknown_kind: {
      auto v = reader.read_binary();
      if (!v) {
        return std::unexpected(std::move(v.error()));
      }
      // Keeps the raw bytes together with the original kind code, so that an op of an unknown kind
      // can be written out again under the same code.
      return Value{value::UnknownKind{kind.code(), *v}};
    }
    case Tag::container_index: {
      owned_value::ContainerIndex v;
      (void)number(v.index);
      return result(Value{v});
    }
    case Tag::nested_value: {
      owned_value::NestedValue v;
      (void)nested(v.value);
      return result(Value{std::move(v)});
    }
    case Tag::mark_start: {
      owned_value::MarkStart v;
      std::uint64_t key_index = 0;
      (void)(byte(v.info) && number(v.len) && number(key_index) && nested(v.value));
      // The key index is looked up only if all four reads succeeded; otherwise the read error is
      // returned further down. Unlike the peer and position indexes of other kinds, it is resolved
      // to the key itself here.
      if (!failure && key_index >= keys.size()) {
        return corrupt();
      }
      if (!failure) {
        v.key = keys[static_cast<std::size_t>(key_index)];
      }
      return result(Value{std::move(v)});
    }
    case Tag::indexed_tree_move: {
      owned_value::IndexedTreeMove v;
      std::uint8_t parent_null = 0;
      (void)(number(v.target_index) && byte(parent_null) && number(v.position_index));
      v.is_parent_null = parent_null != 0;
      // The parent index is in the stream only when the flag byte is 0. For any other flag,
      // nothing more is read and parent_index stays unset.
      if (!failure && !v.is_parent_null) {
        std::uint64_t parent = 0;
        (void)number(parent);
        v.parent_index = parent;
      }
      return result(Value{v});
    }
    case Tag::move_elem: {
      owned_value::MoveElem v;
      (void)(number(v.from) && number(v.elem_peer_index) && number(v.elem_lamport));
      return result(Value{v});
    }
    case Tag::set_elem: {
      owned_value::SetElem v;
      (void)(number(v.elem_peer_index) && number(v.elem_lamport) && nested(v.value));
      return result(Value{std::move(v)});
    }
    case Tag::tree_move_with_ids: {
      owned_value::TreeMoveWithIds v;
      std::uint8_t parent_null = 0;
      (void)(number(v.subject_peer_index) && number(v.subject_counter) &&
             number(v.position_index) && byte(parent_null));
      // Here the flag comes after the position index, while indexed_tree_move has it before; the
      // parent's peer and counter follow only for a flag of 0.
      v.is_parent_null = parent_null != 0;
      if (!failure && !v.is_parent_null) {
        (void)(number(v.parent_peer_index) && number(v.parent_counter));
      }
      return result(Value{v});
    }
  }
  // Reached only by a tag that no case above handles.
  return corrupt();
}

}  // namespace dorv::internal

// `DorvValue`: the engine's dynamic value. Scalars are held directly; the
// payloads of Binary, String, List and Map are shared, immutable and
// reference-counted, so copying a value never copies bytes or elements.
//
// Equality: different variants never compare equal; doubles compare as
// numbers except that any two NaN are equal; maps compare as sets of entries.
// Hashing agrees with equality (every NaN hashes alike, both zeros alike, map
// entries are hashed in key order).
//
// Compact serialized form: a LEB128 variant index, then the payload:
//   0 Null; 1 Bool (one byte 0 or 1); 2 Double (8 bytes little-endian);
//   3 I64 (zigzag LEB128); 4 String (LEB128 length, UTF-8 bytes);
//   5 List (LEB128 count, elements); 6 Map (LEB128 count, then key as a text
//   and value, in key order, so equal maps give equal bytes); 7 Container (ContainerID compact
//   form); 8 Binary (LEB128 length, bytes).
// Readers refuse values nested deeper than kMaxValueDepth levels.
//
// Values read by other decoders (the value stream of change blocks) may nest
// to any depth, so a value releases its nested lists and maps without
// recursion: whatever it holds alone is taken apart on a work list first.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "dorv/common/container_id.h"
#include "dorv/common/hash.h"
#include "dorv/common/wire.h"

namespace dorv::common {

class DorvValue;

using DorvMap = std::unordered_map<std::string, DorvValue, TextHash, std::equal_to<>>;

inline constexpr std::size_t kMaxValueDepth = 256;

// A shared immutable payload. `unwrap` moves the content out when this is the
// only handle and copies it otherwise.
template <typename T>
class SharedPayload {
 public:
  SharedPayload() : p_(std::make_shared<T>()) {}
  explicit SharedPayload(T value) : p_(std::make_shared<T>(std::move(value))) {}
  const T& get() const { return *p_; }
  const T* operator->() const { return p_.get(); }
  const T& operator*() const { return *p_; }
  bool same_object(const SharedPayload& other) const { return p_ == other.p_; }
  // The content for taking apart, when this is the only handle on it.
  T* sole_content() { return p_ && p_.use_count() == 1 ? const_cast<T*>(p_.get()) : nullptr; }
  T unwrap() && {
    if (p_.use_count() == 1)
      return std::move(const_cast<T&>(*p_));
    return *p_;
  }

 private:
  std::shared_ptr<const T> p_;
};

struct DorvBinaryValue : SharedPayload<std::vector<std::uint8_t>> {
  using SharedPayload::SharedPayload;
};
struct DorvStringValue : SharedPayload<std::string> {
  using SharedPayload::SharedPayload;
};
struct DorvListValue : SharedPayload<std::vector<DorvValue>> {
  using SharedPayload::SharedPayload;
};
struct DorvMapValue : SharedPayload<DorvMap> {
  using SharedPayload::SharedPayload;
};

class DorvValue {
 public:
  struct Null {
    friend bool operator==(Null, Null) { return true; }
  };
  // Declaration order; hashing feeds this position.
  using Variant = std::variant<Null, bool, double, std::int64_t, DorvBinaryValue, DorvStringValue,
                               DorvListValue, DorvMapValue, ContainerID>;

  DorvValue() : v_(Null{}) {}
  DorvValue(Null) : v_(Null{}) {}
  DorvValue(bool b) : v_(b) {}
  DorvValue(double d) : v_(d) {}
  DorvValue(std::int64_t i) : v_(i) {}
  DorvValue(int i) : v_(std::int64_t{i}) {}
  DorvValue(std::string_view text) : v_(DorvStringValue(std::string(text))) {}
  DorvValue(std::string text) : v_(DorvStringValue(std::move(text))) {}
  DorvValue(const char* text) : DorvValue(std::string_view(text)) {}
  DorvValue(std::vector<std::uint8_t> bytes) : v_(DorvBinaryValue(std::move(bytes))) {}
  DorvValue(std::vector<DorvValue> list) : v_(DorvListValue(std::move(list))) {}
  DorvValue(DorvMap map) : v_(DorvMapValue(std::move(map))) {}
  DorvValue(DorvBinaryValue v) : v_(std::move(v)) {}
  DorvValue(DorvStringValue v) : v_(std::move(v)) {}
  DorvValue(DorvListValue v) : v_(std::move(v)) {}
  DorvValue(DorvMapValue v) : v_(std::move(v)) {}
  DorvValue(ContainerID id) : v_(std::move(id)) {}
  DorvValue(const DorvValue&) = default;
  DorvValue(DorvValue&&) noexcept = default;
  DorvValue& operator=(const DorvValue&) = default;
  DorvValue& operator=(DorvValue&&) noexcept = default;
  ~DorvValue();
  // A Map value from (key, value) pairs; a later pair replaces an earlier one
  // with the same key.
  static DorvValue from_pairs(std::vector<std::pair<std::string, DorvValue>> pairs);

  const Variant& variant() const { return v_; }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&v_);
  }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(v_);
  }
  bool is_null() const { return is<Null>(); }

  void write_to(std::vector<std::uint8_t>& out) const;
  static WireResult<DorvValue> read_from(WireReader& in);

  std::uint64_t hash() const;
  void hash_into(FastHasher& h) const;

  friend bool operator==(const DorvValue& a, const DorvValue& b);

 private:
  static WireResult<DorvValue> read_nested(WireReader& in, std::size_t depth);
  // Moves the elements of a list or map this value holds alone into `out`.
  void take_sole_children(std::vector<DorvValue>& out);
  Variant v_;
};

std::string to_debug_string(const DorvValue& value);

struct DorvValueHash {
  std::size_t operator()(const DorvValue& v) const { return v.hash(); }
};

}  // namespace dorv::common

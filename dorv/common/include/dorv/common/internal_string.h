// `InternalString`: the engine's text type for names and keys. Texts of up to
// 7 bytes live inside the handle (a tag byte length * 16 + 1 and the bytes,
// zero-padded); longer texts are interned once per process in the global
// string set and shared by reference count. Equality, ordering and hashing
// work on the text alone. Compact serialized form: the byte length as unsigned
// LEB128, then the UTF-8 bytes.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dorv/common/wire.h"

namespace dorv::common {

namespace detail {
struct InternedText;
}

class InternalString {
 public:
  InternalString() noexcept;
  InternalString(std::string_view text);  // NOLINT: implicit like a text
  InternalString(const char* text) : InternalString(std::string_view(text)) {}
  InternalString(const InternalString& other) noexcept;
  InternalString(InternalString&& other) noexcept;
  InternalString& operator=(const InternalString& other) noexcept;
  InternalString& operator=(InternalString&& other) noexcept;
  ~InternalString();

  std::string_view as_str() const noexcept;
  std::size_t size() const noexcept { return as_str().size(); }
  bool empty() const noexcept { return size() == 0; }
  bool is_inline() const noexcept { return (repr_ & 1) != 0; }

  void write_to(std::vector<std::uint8_t>& out) const { put_text(out, as_str()); }
  static WireResult<InternalString> read_from(WireReader& in);

  friend bool operator==(const InternalString& a, const InternalString& b) noexcept {
    return a.as_str() == b.as_str();
  }
  friend bool operator==(const InternalString& a, std::string_view b) noexcept {
    return a.as_str() == b;
  }
  friend std::strong_ordering operator<=>(const InternalString& a,
                                          const InternalString& b) noexcept {
    return a.as_str() <=> b.as_str();
  }

 private:
  void release() noexcept;
  detail::InternedText* interned() const noexcept {
    return reinterpret_cast<detail::InternedText*>(repr_);
  }
  // Inline form: low byte is the tag (always odd), then up to 7 text bytes in
  // memory order. Interned form: the pointer (always even).
  std::uintptr_t repr_;
};

std::string to_string(const InternalString& s);        // the text
std::string to_debug_string(const InternalString& s);  // InternalString("...")

struct InternalStringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const;
  std::size_t operator()(const InternalString& s) const { return (*this)(s.as_str()); }
};

}  // namespace dorv::common

// Run-length strategies: AnyRle, DeltaRle and BoolRle, with their eager
// decoders and lazy readers.
//
// AnyRle stream: groups, each a zigzag LEB128 count c. c > 0 is a run: one
// value follows and stands c times. c < 0 is a literal group: -c values
// follow. c = 0 is invalid, and a reader accepts |c| <= 1,000,000,000 only.
// The encoder never writes a run of one, never puts equal neighbours in a
// literal group, and splits groups longer than a reader accepts. An empty
// sequence is zero bytes. Readers end at the end of the input (also inside a
// count cut short) and refuse a malformed count.
//
// DeltaRle stream: an AnyRle stream of 128-bit signed differences between
// neighbouring values (the first against 0).
//
// BoolRle stream: unsigned LEB128 counts alternating between runs of false
// and of true, starting with false (so a first count of 0 when the sequence
// starts with true). Readers accept zero counts anywhere; the encoder uses
// them to split counts above 1,000,000,000.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/columnar/error.h"
#include "dorv/columnar/serializer.h"

namespace dorv::columnar {

inline constexpr std::int64_t kMaxRleCount = 1'000'000'000;

template <class T>
using ValuesAndRest = std::pair<std::vector<T>, bytes::ByteView>;

// How one element of an AnyRle stream is written and read.
template <class T>
struct RleValueCodec;

template <>
struct RleValueCodec<std::uint8_t> {
  static void encode(ColumnarEncoder& out, std::uint8_t v) { out.put_u8(v); }
  static SerResult<std::uint8_t> decode(ColumnarDecoder& in) { return in.take_u8(); }
};
template <>
struct RleValueCodec<std::uint32_t> {
  static void encode(ColumnarEncoder& out, std::uint32_t v) { out.put_varint(v); }
  static SerResult<std::uint32_t> decode(ColumnarDecoder& in) { return in.take_u32(); }
};
template <>
struct RleValueCodec<std::uint64_t> {
  static void encode(ColumnarEncoder& out, std::uint64_t v) { out.put_varint(v); }
  static SerResult<std::uint64_t> decode(ColumnarDecoder& in) { return in.take_u64(); }
};
template <>
struct RleValueCodec<i128> {
  static void encode(ColumnarEncoder& out, i128 v) { out.put_zigzag128(v); }
  static SerResult<i128> decode(ColumnarDecoder& in) { return in.take_i128(); }
};

inline ColumnarError less_than_n(std::size_t n) {
  return ColumnarError::rle_decode("The elements of decoder is less than n(" + std::to_string(n) +
                                   ")");
}

// ---------------------------------------------------------------- AnyRle

template <class T>
class AnyRleEncoder {
 public:
  void append_value(const T& v) {
    switch (state_) {
      case State::empty:
        state_ = State::single;
        last_ = v;
        break;
      case State::single:
        if (v == last_) {
          state_ = State::run;
          run_len_ = 2;
        } else {
          state_ = State::literal;
          literal_.assign(1, last_);
          last_ = v;
        }
        break;
      case State::run:
        if (v == last_) {
          ++run_len_;
        } else {
          flush_run(last_, run_len_);
          state_ = State::single;
          last_ = v;
        }
        break;
      case State::literal:
        if (v == last_) {
          flush_lit_run();
          state_ = State::run;
          run_len_ = 2;
        } else {
          literal_.push_back(last_);
          last_ = v;
        }
        break;
    }
  }

  std::vector<std::uint8_t> finish() && {
    switch (state_) {
      case State::empty:
        break;
      case State::single:
        literal_.assign(1, last_);
        flush_lit_run();
        break;
      case State::run:
        flush_run(last_, run_len_);
        break;
      case State::literal:
        literal_.push_back(last_);
        flush_lit_run();
        break;
    }
    state_ = State::empty;
    return std::move(out_).into_bytes();
  }

 private:
  enum class State { empty, single, run, literal };

  // Groups longer than a reader accepts are split into several groups.
  void flush_run(const T& v, std::int64_t n) {
    while (n > kMaxRleCount) {
      out_.put_zigzag(kMaxRleCount);
      encode_content(v);
      n -= kMaxRleCount;
    }
    if (n == 1) {
      out_.put_zigzag(-1);
    } else {
      out_.put_zigzag(n);
    }
    encode_content(v);
  }
  void flush_lit_run() {
    std::size_t written = 0;
    while (written < literal_.size()) {
      std::size_t group =
          std::min<std::size_t>(literal_.size() - written, static_cast<std::size_t>(kMaxRleCount));
      out_.put_zigzag(-static_cast<std::int64_t>(group));
      for (std::size_t i = written; i < written + group; ++i) {
        encode_content(literal_[i]);
      }
      written += group;
    }
    literal_.clear();
  }
  void encode_content(const T& v) { RleValueCodec<T>::encode(out_, v); }

  ColumnarEncoder out_;
  State state_ = State::empty;
  T last_{};
  std::int64_t run_len_ = 0;
  std::vector<T> literal_;
};

namespace detail {

// Shared decoding state of AnyRle. The data ends where the input ends (also
// inside a count cut short); a malformed count is an error, since no encoder
// writes one.
template <class T>
class AnyRleCore {
 public:
  explicit AnyRleCore(bytes::ByteView bytes) : in_(bytes) {}

  Result<std::optional<T>> try_next() {
    while (count_left_ == 0) {
      auto group = next_group();
      if (!group) {
        return std::unexpected(std::move(group.error()));
      }
      if (!*group) {
        return std::optional<T>{};
      }
    }
    --count_left_;
    if (literal_) {
      auto v = literal_value();
      if (!v) {
        return std::unexpected(std::move(v.error()));
      }
      return std::optional<T>{*v};
    }
    return std::optional<T>{run_value_};
  }

  // Reads every value left without keeping them: a run as one call of
  // on_run(value, count), each literal value as on_value(value). Either may
  // fail, which ends the walk with its error.
  template <class OnRun, class OnValue>
  Result<void> walk_rest(OnRun on_run, OnValue on_value) {
    while (true) {
      if (count_left_ > 0) {
        if (!literal_) {
          auto walked = on_run(run_value_, static_cast<std::uint64_t>(count_left_));
          count_left_ = 0;
          if (!walked) {
            return walked;
          }
        }
        for (; count_left_ > 0; --count_left_) {
          auto v = literal_value();
          if (!v) {
            return std::unexpected(std::move(v.error()));
          }
          if (auto walked = on_value(*v); !walked) {
            return walked;
          }
        }
      }
      auto group = next_group();
      if (!group) {
        return std::unexpected(std::move(group.error()));
      }
      if (!*group) {
        return {};
      }
    }
  }

  // The number of values left, each read and checked as try_next would, in
  // time proportional to the groups rather than the values.
  Result<std::uint64_t> count_rest() {
    std::uint64_t n = 0;
    auto walked = walk_rest(
        [&](const T&, std::uint64_t c) -> Result<void> {
          n += c;
          return {};
        },
        [&](const T&) -> Result<void> {
          ++n;
          return {};
        });
    if (!walked) {
      return std::unexpected(std::move(walked.error()));
    }
    return n;
  }

  bytes::ByteView rest() const { return in_.finalize(); }

 private:
  // Reads the next group's count (and a run's value); false at the end of the
  // data (also inside a count cut short).
  Result<bool> next_group() {
    if (in_.at_end()) {
      return false;
    }
    auto count = in_.take_i64();
    if (!count) {
      if (count.error() != SerializeErrorKind::end_of_input) {
        return std::unexpected(ColumnarError::serialize(count.error()));
      }
      return false;
    }
    std::int64_t c = *count;
    if (c > kMaxRleCount || c < -kMaxRleCount) {
      return std::unexpected(
          ColumnarError::rle_decode("decode Rle count is too large : " + std::to_string(c)));
    }
    if (c == 0) {
      return std::unexpected(ColumnarError::rle_decode("Invalid count"));
    }
    if (c > 0) {
      auto v = RleValueCodec<T>::decode(in_);
      if (!v) {
        return std::unexpected(ColumnarError::serialize(v.error()));
      }
      run_value_ = *v;
      count_left_ = c;
      literal_ = false;
    } else {
      count_left_ = -c;
      literal_ = true;
    }
    return true;
  }

  Result<T> literal_value() {
    auto v = RleValueCodec<T>::decode(in_);
    if (!v) {
      return std::unexpected(ColumnarError::serialize(v.error()));
    }
    return *v;
  }

  ColumnarDecoder in_;
  T run_value_{};
  std::int64_t count_left_ = 0;
  bool literal_ = false;
};

template <class T, class Source>
Result<std::vector<T>> drain(Source& source) {
  std::vector<T> out;
  while (true) {
    auto v = source.try_next();
    if (!v) {
      return std::unexpected(std::move(v.error()));
    }
    if (!*v) {
      return out;
    }
    out.push_back(std::move(**v));
  }
}

// n comes from outside data and a run backs many values with few bytes, so
// the reservation is bounded by the bytes left, not by n.
template <class T, class Source>
Result<ValuesAndRest<T>> take_n(Source& source, std::size_t n) {
  std::vector<T> out;
  out.reserve(std::min(n, source.rest().size()));
  for (std::size_t i = 0; i < n; ++i) {
    auto v = source.try_next();
    if (!v) {
      return std::unexpected(std::move(v.error()));
    }
    if (!*v) {
      return std::unexpected(less_than_n(n));
    }
    out.push_back(std::move(**v));
  }
  return ValuesAndRest<T>{std::move(out), source.rest()};
}

}  // namespace detail

template <class T>
class AnyRleDecoder {
 public:
  explicit AnyRleDecoder(bytes::ByteView bytes) : core_(bytes) {}
  Result<std::optional<T>> try_next() { return core_.try_next(); }
  Result<std::vector<T>> decode() { return detail::drain<T>(core_); }
  Result<ValuesAndRest<T>> take_n_finalize(std::size_t n) && { return detail::take_n<T>(core_, n); }

 private:
  detail::AnyRleCore<T> core_;
};

// Lazy reader: tells a clean end of the data from a malformed count.
template <class T>
class AnyRleIter {
 public:
  explicit AnyRleIter(bytes::ByteView bytes) : core_(bytes) {}
  Result<std::optional<T>> try_next() { return core_.try_next(); }

 private:
  detail::AnyRleCore<T> core_;
};

// ---------------------------------------------------------------- DeltaRle

namespace detail {

inline i128 saturating_add(i128 a, i128 b) {
  i128 out;
  if (!__builtin_add_overflow(a, b, &out)) {
    return out;
  }
  return b > 0 ? std::numeric_limits<i128>::max() : std::numeric_limits<i128>::min();
}

inline i128 saturating_sub(i128 a, i128 b) {
  i128 out;
  if (!__builtin_sub_overflow(a, b, &out)) {
    return out;
  }
  return b < 0 ? std::numeric_limits<i128>::max() : std::numeric_limits<i128>::min();
}

template <class T>
Result<T> narrow_from_i128(i128 v) {
  if (v < static_cast<i128>(std::numeric_limits<T>::min()) ||
      v > static_cast<i128>(std::numeric_limits<T>::max())) {
    return std::unexpected(
        ColumnarError::rle_decode(i128_to_string(v) + " cannot be safely converted from i128"));
  }
  return static_cast<T>(v);
}

// Moves `absolute` (which fits T) over a run of c >= 1 equal differences d,
// failing with the first running value that does not fit T, as stepping value
// by value would.
template <class T>
Result<void> advance_run(i128& absolute, i128 d, std::uint64_t c) {
  const i128 lo = static_cast<i128>(std::numeric_limits<T>::min());
  const i128 hi = static_cast<i128>(std::numeric_limits<T>::max());
  const i128 first = saturating_add(absolute, d);
  if (first < lo || first > hi) {
    return std::unexpected(narrow_from_i128<T>(first).error());
  }
  if (d == 0) {
    absolute = first;
    return {};
  }
  // Both absolute and first fit T, so |d| < 2^65 and nothing below overflows.
  const i128 room = d > 0 ? hi - first : first - lo;
  const i128 more = room / (d > 0 ? d : -d);  // further steps that still fit
  const i128 steps = static_cast<i128>(c) - 1;
  if (steps <= more) {
    absolute = first + steps * d;
    return {};
  }
  return std::unexpected(narrow_from_i128<T>(first + (more + 1) * d).error());
}

template <class T>
class DeltaRleCore {
 public:
  explicit DeltaRleCore(bytes::ByteView bytes) : inner_(bytes) {}

  // As AnyRleCore::count_rest, with every running value checked against T.
  Result<std::uint64_t> count_rest() {
    std::uint64_t n = 0;
    auto walked = inner_.walk_rest(
        [&](i128 d, std::uint64_t c) -> Result<void> {
          auto moved = advance_run<T>(absolute_, d, c);
          n += moved ? c : 0;
          return moved;
        },
        [&](i128 d) -> Result<void> {
          absolute_ = saturating_add(absolute_, d);
          auto v = narrow_from_i128<T>(absolute_);
          if (!v) {
            return std::unexpected(std::move(v.error()));
          }
          ++n;
          return {};
        });
    if (!walked) {
      return std::unexpected(std::move(walked.error()));
    }
    return n;
  }

  Result<std::optional<T>> try_next() {
    auto d = inner_.try_next();
    if (!d) {
      return std::unexpected(std::move(d.error()));
    }
    if (!*d) {
      return std::optional<T>{};
    }
    absolute_ = saturating_add(absolute_, **d);
    auto v = narrow_from_i128<T>(absolute_);
    if (!v) {
      return std::unexpected(std::move(v.error()));
    }
    return std::optional<T>{*v};
  }

  bytes::ByteView rest() const { return inner_.rest(); }

 private:
  AnyRleCore<i128> inner_;
  i128 absolute_ = 0;
};

}  // namespace detail

class DeltaRleEncoder {
 public:
  void append(i128 v) {
    i128 d = detail::saturating_sub(v, previous_);
    previous_ = v;
    inner_.append_value(d);
  }
  std::vector<std::uint8_t> finish() && { return std::move(inner_).finish(); }

 private:
  AnyRleEncoder<i128> inner_;
  i128 previous_ = 0;
};

template <class T>
class DeltaRleDecoder {
 public:
  explicit DeltaRleDecoder(bytes::ByteView bytes) : core_(bytes) {}
  Result<std::optional<T>> try_next() { return core_.try_next(); }
  Result<std::vector<T>> decode() { return detail::drain<T>(core_); }

 private:
  detail::DeltaRleCore<T> core_;
};

template <class T>
class DeltaRleIter {
 public:
  explicit DeltaRleIter(bytes::ByteView bytes) : core_(bytes) {}
  Result<std::optional<T>> try_next() { return core_.try_next(); }

 private:
  detail::DeltaRleCore<T> core_;
};

// ---------------------------------------------------------------- BoolRle

class BoolRleEncoder {
 public:
  void append(bool b) {
    if (b == current_) {
      ++count_;
      return;
    }
    write_count(count_);
    current_ = b;
    count_ = 1;
  }
  std::vector<std::uint8_t> finish() && {
    if (count_ != 0) {
      write_count(count_);
    }
    count_ = 0;
    return std::move(out_).into_bytes();
  }

 private:
  // A count above what a reader accepts is split by zero counts, each of
  // which only switches the value.
  void write_count(std::uint64_t count) {
    while (count > static_cast<std::uint64_t>(kMaxRleCount)) {
      out_.put_varint(kMaxRleCount);
      out_.put_varint(0);
      count -= kMaxRleCount;
    }
    out_.put_varint(count);
  }

  ColumnarEncoder out_;
  bool current_ = false;
  std::uint64_t count_ = 0;
};

namespace detail {

class BoolRleCore {
 public:
  explicit BoolRleCore(bytes::ByteView bytes) : in_(bytes) {}

  Result<std::optional<bool>> try_next() {
    while (count_left_ == 0) {
      auto group = next_count();
      if (!group) {
        return std::unexpected(std::move(group.error()));
      }
      if (!*group) {
        return std::optional<bool>{};
      }
    }
    --count_left_;
    return std::optional<bool>{current_};
  }

  // The number of values left, without producing them.
  Result<std::uint64_t> count_rest() {
    std::uint64_t n = 0;
    while (true) {
      n += count_left_;
      count_left_ = 0;
      auto group = next_count();
      if (!group) {
        return std::unexpected(std::move(group.error()));
      }
      if (!*group) {
        return n;
      }
    }
  }

  bytes::ByteView rest() const { return in_.finalize(); }

 private:
  // Reads the next count and switches the value; false at the end of the data.
  Result<bool> next_count() {
    if (in_.at_end()) {
      return false;
    }
    auto count = in_.take_u64();
    if (!count) {
      if (count.error() == SerializeErrorKind::bad_varint) {
        return std::unexpected(ColumnarError::serialize(count.error()));
      }
      return false;
    }
    if (*count > static_cast<std::uint64_t>(kMaxRleCount)) {
      return std::unexpected(
          ColumnarError::rle_decode("decode Rle count is too large : " + std::to_string(*count)));
    }
    current_ = !current_;
    count_left_ = *count;
    return true;
  }

  ColumnarDecoder in_;
  bool current_ = true;
  std::uint64_t count_left_ = 0;
};

}  // namespace detail

class BoolRleDecoder {
 public:
  explicit BoolRleDecoder(bytes::ByteView bytes) : core_(bytes) {}
  Result<std::optional<bool>> try_next() { return core_.try_next(); }
  Result<std::vector<bool>> decode() { return detail::drain<bool>(core_); }
  Result<ValuesAndRest<bool>> take_n_finalize(std::size_t n) && {
    return detail::take_n<bool>(core_, n);
  }

 private:
  detail::BoolRleCore core_;
};

class BoolRleIter {
 public:
  explicit BoolRleIter(bytes::ByteView bytes) : core_(bytes) {}
  Result<std::optional<bool>> next() { return core_.try_next(); }

 private:
  detail::BoolRleCore core_;
};

}  // namespace dorv::columnar

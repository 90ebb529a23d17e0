// Bit packing and unpacking of the delta-of-delta strategy.
#include "dorv/columnar/delta_of_delta.h"
#include "dorv/bytes/bytes.h"

#include <algorithm>

namespace dorv::columnar {

namespace {

// Stores a sequence of integers as its first value followed by the change in each successive
// difference, so evenly spaced values cost one bit each. On the writing side, each value is
// reduced to that change, matched to a variable-length bit code and packed into 64-bit words,
// which finish turns into bytes behind a small header. On the reading side, create parses the
// header, and take_n_finalize pulls codes bit by bit and sums them back into values. Both sides
// depend on the same code table and on bits running from the highest to the lowest.
struct Code {
  std::uint64_t prefix;
  unsigned prefix_bits;
  unsigned payload_bits;
  std::int64_t bias;  // subtracted when reading, added when writing
};

// Ranges, first match wins; the last row catches everything else.
constexpr Code kCodes[] = {
    {0b10, 2, 7, 63},
    {0b110, 3, 9, 255},
    {0b1110, 4, 12, 2047},
    {0b11110, 5, 21, 1048575},
};

// Unlike the run-length decoders' message, this one has a blank before the
// parenthesis.
ColumnarError fewer_than_n(std::size_t n) {
  return ColumnarError::rle_decode("The elements of decoder is less than n (" + std::to_string(n) +
                                   ")");
}

ColumnarError invalid_input() {
  return ColumnarError::rle_decode("Invalid DeltaOfDelta input");
}

}  // namespace

// Both checks run before any state changes, so a refused value leaves the encoder as it was. The
// first value has no difference to check.
Result<void> DeltaOfDeltaEncoder::append(std::int64_t v) {
  if (first_) {
    std::int64_t delta;
    if (__builtin_sub_overflow(v, previous_, &delta)) {
      return std::unexpected(ColumnarError::rle_encode("delta overflow 64 bits"));
    }
    std::int64_t dod;
    if (__builtin_sub_overflow(delta, previous_delta_, &dod)) {
      return std::unexpected(ColumnarError::rle_encode("delta of delta overflow 64 bits"));
    }
  }
  append_wrapping(v);
  return {};
}

// Skips the overflow checks of append: the lowest 64-bit value after the highest gives a
// difference of 1, which the decoder wraps back.
void DeltaOfDeltaEncoder::append_wrapping(std::int64_t v) {
  if (!first_) {
    first_ = v;
    previous_ = v;
    return;
  }
  has_later_values_ = true;
  // Modulo 2^64, as the decoder sums them back.
  const std::uint64_t delta = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(previous_);
  const std::int64_t dod =
      static_cast<std::int64_t>(delta - static_cast<std::uint64_t>(previous_delta_));
  previous_ = v;
  previous_delta_ = static_cast<std::int64_t>(delta);
  if (dod == 0) {
    write_bits(0, 1);
    return;
  }
  for (const Code& code : kCodes) {
    // The bias makes the payload non-negative. With 7 bits and bias 63 the row covers -63 to 64,
    // so 1 is stored as 64, while 65 falls to the 9-bit row as 320.
    std::int64_t low = -code.bias;
    std::int64_t high = (std::int64_t{1} << code.payload_bits) - 1 - code.bias;
    if (dod >= low && dod <= high) {
      write_bits(code.prefix, code.prefix_bits);
      write_bits(static_cast<std::uint64_t>(dod + code.bias), code.payload_bits);
      return;
    }
  }
  write_bits(0b11111, 5);
  write_bits(static_cast<std::uint64_t>(dod), 64);
}

// Appends the low k bits of value, highest first. used_ counts the bits taken in the last word,
// and 64 makes the next write open a new word.
void DeltaOfDeltaEncoder::write_bits(std::uint64_t value, unsigned k) {
  if (k < 64) {
    value &= (std::uint64_t{1} << k) - 1;
  }
  if (used_ == 64) {
    words_.push_back(k == 64 ? value : value << (64 - k));
    used_ = k;
    return;
  }
  unsigned free_bits = 64 - used_;
  if (k <= free_bits) {
    words_.back() |= (k == 64 ? value : value << (free_bits - k));
    used_ += k;
    return;
  }
  // With 60 bits used and k = 7, the top 4 bits fill this word and the low 3 start the next,
  // leaving used_ at 3.
  unsigned spill = k - free_bits;  // 1 .. 63
  words_.back() |= value >> spill;
  words_.push_back(value << (64 - spill));
  used_ = spill;
}

std::vector<std::uint8_t> DeltaOfDeltaEncoder::finish() && {
  ColumnarEncoder out;
  out.put_option_i64(first_);
  std::uint8_t meaningful = static_cast<std::uint8_t>(used_ % 8);
  // A full last byte would otherwise give 0, and the reader would then ignore its 8 bits.
  if (has_later_values_ && used_ % 8 == 0) {
    meaningful = 8;
  }
  out.put_u8(meaningful);
  for (std::size_t i = 0; i < words_.size(); ++i) {
    // Only the last word is cut short: 9 used bits give 2 bytes, with 1 meaningful bit in the
    // second.
    unsigned bytes = i + 1 < words_.size() ? 8 : (used_ + 7) / 8;
    for (unsigned b = 0; b < bytes; ++b) {
      out.put_u8(static_cast<std::uint8_t>(words_[i] >> (56 - 8 * b)));
    }
  }
  return std::move(out).into_bytes();
}

template <class T>
Result<DeltaOfDeltaDecoder<T>> DeltaOfDeltaDecoder<T>::create(bytes::ByteView bytes) {
  ColumnarDecoder in(bytes);
  auto first = in.take_option_i64();
  if (!first) {
    return std::unexpected(ColumnarError::serialize(first.error()));
  }
  auto meaningful = in.take_u8();
  if (!meaningful) {
    return std::unexpected(invalid_input());
  }
  // Only damaged input says more than 8 bits of a byte are meaningful.
  if (*meaningful > 8) {
    return std::unexpected(invalid_input());
  }
  DeltaOfDeltaDecoder d;
  d.first_ = *first;
  d.last_meaningful_ = *meaningful;
  d.bits_ = in.finalize();
  return d;
}

template <class T>
std::optional<std::uint64_t> DeltaOfDeltaDecoder<T>::read_bits(unsigned k) {
  if (pos_ >= bits_.size()) {
    return std::nullopt;
  }
  // The last byte counts only for its meaningful bits: 2 bytes with 1 meaningful bit in the last
  // hold 8 + 1 = 9.
  std::int64_t readable = static_cast<std::int64_t>(bits_.size() - pos_) * 8 +
                          static_cast<std::int64_t>(last_meaningful_) -
                          static_cast<std::int64_t>(offset_) - 8;
  if (readable < static_cast<std::int64_t>(k)) {
    return std::nullopt;
  }
  std::uint64_t out = 0;
  unsigned left = k;
  while (left > 0) {
    unsigned in_byte = 8 - offset_;
    unsigned take = std::min(in_byte, left);
    std::uint8_t byte = bits_[pos_];
    std::uint64_t chunk = (byte >> (in_byte - take)) & ((1u << take) - 1);
    out = (out << take) | chunk;
    left -= take;
    offset_ += take;
    if (offset_ == 8) {
      offset_ = 0;
      ++pos_;
    }
  }
  return out;
}

template <class T>
Result<ValuesAndRest<T>> DeltaOfDeltaDecoder<T>::take_n_finalize(std::size_t n) && {
  // Every value after the first costs at least one bit, so n is refused
  // before anything is reserved when the bits left cannot hold n values.
  std::uint64_t readable = 0;
  if (pos_ < bits_.size()) {
    std::uint64_t total = static_cast<std::uint64_t>(bits_.size() - pos_) * 8 + last_meaningful_;
    readable = total >= 8u + offset_ ? total - 8 - offset_ : 0;
  }
  if (n > readable + (first_ ? 1 : 0)) {
    return std::unexpected(fewer_than_n(n));
  }
  std::vector<T> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t value;
    if (first_) {
      value = *first_;
      first_.reset();
    } else {
      auto bit = read_bits(1);
      // Running out here, between values, means too few elements; running out inside a code is
      // invalid input.
      if (!bit) {
        return std::unexpected(fewer_than_n(n));
      }
      std::uint64_t dod_bits = 0;
      if (*bit == 1) {
        // The ones after the leading 1 select the row, so kCodes must stay in order of prefix
        // length: 10 is the first row, 110 the second, and 11111 leaves code null for a raw 64-bit
        // payload.
        const Code* code = nullptr;
        for (const Code& c : kCodes) {
          auto next = read_bits(1);
          if (!next) {
            return std::unexpected(invalid_input());
          }
          if (*next == 0) {
            code = &c;
            break;
          }
        }
        unsigned payload_bits = code ? code->payload_bits : 64;
        auto payload = read_bits(payload_bits);
        if (!payload) {
          return std::unexpected(invalid_input());
        }
        // Wraps for negative changes: payload 62 less bias 63 is -1 modulo 2^64.
        dod_bits = *payload - static_cast<std::uint64_t>(code ? code->bias : 0);
      }
      std::uint64_t delta = static_cast<std::uint64_t>(previous_delta_) + dod_bits;
      value = static_cast<std::int64_t>(static_cast<std::uint64_t>(previous_) + delta);
      previous_delta_ = static_cast<std::int64_t>(delta);
    }
    previous_ = value;
    // The running sums stay 64 bits wide; only the value handed out must fit T.
    auto narrowed = detail::narrow_from_i128<T>(value);
    if (!narrowed) {
      return std::unexpected(std::move(narrowed.error()));
    }
    out.push_back(*narrowed);
  }
  // A partly read byte is dropped, so the rest starts on a whole byte.
  std::size_t rest_start = std::min(bits_.size(), pos_ + (offset_ > 0 ? 1 : 0));
  return ValuesAndRest<T>{std::move(out), bits_.subspan(rest_start)};
}

// The member templates are defined in this source file, so another value type needs its own
// instantiation here to link.
template class DeltaOfDeltaDecoder<std::int64_t>;
template class DeltaOfDeltaDecoder<std::uint32_t>;

}  // namespace dorv::columnar

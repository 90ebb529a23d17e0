// Fuzzes the AnyRle, DeltaRle and BoolRle decoders: the eager decoder and the
// lazy reader must agree on every input, and whatever decodes must survive
// an encode-decode round trip; counting the values run by run agrees with
// decoding them.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/columnar/rle.h"

namespace {

using namespace dorv::columnar;

// Longer inputs are skipped: a single run may claim a billion values.
constexpr std::size_t kCap = 1u << 12;

template <class Lazy, class T>
Result<std::vector<T>> drain(Lazy lazy) {
  std::vector<T> out;
  while (true) {
    Result<std::optional<T>> v;
    if constexpr (std::is_same_v<Lazy, BoolRleIter>) {
      v = lazy.next();
    } else {
      v = lazy.try_next();
    }
    if (!v) {
      return std::unexpected(v.error());
    }
    if (!*v) {
      return out;
    }
    out.push_back(**v);
    if (out.size() > kCap) {
      return out;  // long runs: the agreement of the first values is enough
    }
  }
}

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

template <class Eager, class Lazy>
void agree(const Eager& eager, const Lazy& lazy) {
  if (lazy && lazy->size() > kCap) {
    return;
  }
  check(eager.has_value() == lazy.has_value());
  if (eager) {
    check(*eager == *lazy);
  } else {
    check(eager.error() == lazy.error());
  }
}

// Counting the values without producing them agrees with decoding them.
template <class Eager>
void agree_count(const Eager& eager, const Result<std::uint64_t>& counted) {
  check(eager.has_value() == counted.has_value());
  if (eager) {
    check(eager->size() == *counted);
  } else {
    check(eager.error() == counted.error());
  }
}

// Whether the column holds more than kCap values before its end or its first
// error: a run may claim a billion values, too many to decode whole here.
template <class Decoder>
bool too_long(Decoder counter) {
  std::size_t n = 0;
  while (n <= kCap) {
    auto v = counter.try_next();
    if (!v || !*v) {
      return false;
    }
    ++n;
  }
  return true;
}

template <class T>
void any_rle(dorv::bytes::ByteView input) {
  if (too_long(AnyRleDecoder<T>(input))) {
    return;
  }
  auto eager = AnyRleDecoder<T>(input).decode();
  agree(eager, drain<AnyRleIter<T>, T>(AnyRleIter<T>(input)));
  agree_count(eager, detail::AnyRleCore<T>(input).count_rest());
  if (eager) {
    AnyRleEncoder<T> enc;
    for (const T& v : *eager) {
      enc.append_value(v);
    }
    std::vector<std::uint8_t> again = std::move(enc).finish();
    check(AnyRleDecoder<T>(again).decode() == *eager);
    auto taken = AnyRleDecoder<T>(input).take_n_finalize(eager->size());
    check(taken && taken->first == *eager);
  }
}

template <class T>
void delta_rle(dorv::bytes::ByteView input) {
  if (too_long(AnyRleDecoder<i128>(input))) {
    return;
  }
  auto eager = DeltaRleDecoder<T>(input).decode();
  agree(eager, drain<DeltaRleIter<T>, T>(DeltaRleIter<T>(input)));
  agree_count(eager, detail::DeltaRleCore<T>(input).count_rest());
  if (eager) {
    DeltaRleEncoder enc;
    for (T v : *eager) {
      enc.append(static_cast<i128>(v));
    }
    std::vector<std::uint8_t> again = std::move(enc).finish();
    check(DeltaRleDecoder<T>(again).decode() == *eager);
  }
}

void bool_rle(dorv::bytes::ByteView input) {
  if (too_long(BoolRleDecoder(input))) {
    return;
  }
  auto eager = BoolRleDecoder(input).decode();
  agree(eager, drain<BoolRleIter, bool>(BoolRleIter(input)));
  agree_count(eager, detail::BoolRleCore(input).count_rest());
  if (eager) {
    BoolRleEncoder enc;
    for (bool v : *eager) {
      enc.append(v);
    }
    std::vector<std::uint8_t> again = std::move(enc).finish();
    check(BoolRleDecoder(again).decode() == *eager);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  dorv::bytes::ByteView input(data + 1, size - 1);
  switch (data[0] % 9) {
    case 0:
      any_rle<std::uint8_t>(input);
      break;
    case 1:
      any_rle<std::uint32_t>(input);
      break;
    case 2:
      any_rle<std::uint64_t>(input);
      break;
    case 3:
      any_rle<i128>(input);
      break;
    case 4:
      delta_rle<std::int64_t>(input);
      break;
    case 5:
      delta_rle<std::uint64_t>(input);
      break;
    case 6:
      delta_rle<std::int32_t>(input);
      break;
    case 7:
      delta_rle<std::uint32_t>(input);
      break;
    default:
      bool_rle(input);
  }
  return 0;
}

// Fuzzes the delta-of-delta decoder: any input either fails cleanly or gives
// values that survive an encode-decode round trip.
#include <cstdint>
#include <cstdlib>

#include "dorv/bytes/bytes.h"
#include "dorv/columnar/delta_of_delta.h"

namespace {

using namespace dorv::columnar;

template <class T>
void run(dorv::bytes::ByteView input, std::size_t n) {
  auto decoder = DeltaOfDeltaDecoder<T>::create(input);
  if (!decoder) {
    return;
  }
  auto taken = std::move(*decoder).take_n_finalize(n);
  if (!taken) {
    return;
  }
  if (taken->first.size() != n) {
    std::abort();
  }
  DeltaOfDeltaEncoder enc;
  for (T v : taken->first) {
    if (!enc.append(static_cast<std::int64_t>(v))) {
      return;  // wrapped arithmetic on damaged input can overflow on the way back
    }
  }
  std::vector<std::uint8_t> again = std::move(enc).finish();
  auto back = DeltaOfDeltaDecoder<T>::create(again);
  if (!back) {
    std::abort();
  }
  auto values = std::move(*back).take_n_finalize(n);
  if (!values || values->first != taken->first || !values->second.empty()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  std::size_t n = data[1] | (static_cast<std::size_t>(data[0] & 0x7F) << 8);
  dorv::bytes::ByteView input(data + 2, size - 2);
  if (data[0] & 0x80) {
    run<std::uint32_t>(input, n);
  } else {
    run<std::int64_t>(input, n);
  }
  return 0;
}

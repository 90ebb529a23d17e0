// Throughput of the column strategies (a million values each) and of
// sorted-table export and import (100,000 entries), each beside its peer: a
// plain LEB128 sequence for the columns, the LZ4 frame codec on the same
// bytes for the tables. Figures are MB/s of the raw values or entry bytes.
#include <lz4frame.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/columnar/columns.h"
#include "dorv/columnar/delta_of_delta.h"
#include "dorv/columnar/rle.h"
#include "dorv/kv_store/mem_store.h"

namespace {

using namespace dorv;
using Clock = std::chrono::steady_clock;

// Measures encoding and decoding speed by timing closures over generated data held in memory. The
// inputs come from fixed seeds, so each run of the program works on the same numbers. In each pair
// the encode is timed first and leaves its bytes in a buffer that the decode then reads, so the
// two can't be swapped. Rates are computed from the raw size in both directions, which makes a
// codec and its peer comparable even when their encoded sizes differ.
constexpr std::size_t kValues = 1'000'000;
constexpr std::size_t kEntries = 100'000;

// Best of three runs, in seconds.
double time_best(const std::function<void()>& work) {
  // Larger than any real run in seconds, so the first run replaces it. Keeping the minimum
  // discards runs slowed by other load.
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void report(const char* what, std::size_t bytes, double enc, double dec, std::size_t encoded) {
  // A megabyte here is 10^6 bytes: 8,000,000 raw bytes handled in 0.02 s print as 400.0 MB/s.
  double mb = static_cast<double>(bytes) / 1e6;
  std::printf("%-28s encode %8.1f MB/s  decode %8.1f MB/s  (%zu bytes encoded)\n", what, mb / enc,
              mb / dec, encoded);
}

template <class T>
void leb128_peer(const char* what, const std::vector<T>& values) {
  std::vector<std::uint8_t> out;
  double enc = time_best([&] {
    columnar::ColumnarEncoder e;
    for (T v : values) {
      // The signed column passed here starts positive and only rises, so the cast keeps its
      // values.
      e.put_varint(static_cast<std::uint64_t>(v));
    }
    // Finishing consumes the encoder, so every run builds a new one; `out` ends up with the last
    // run's bytes.
    out = std::move(e).into_bytes();
  });
  std::uint64_t sum = 0;
  double dec = time_best([&] {
    columnar::ColumnarDecoder d(out);
    for (std::size_t i = 0; i < values.size(); ++i) {
      sum += *d.take_u64();
    }
  });
  report(what, values.size() * sizeof(T), enc, dec, out.size());
  // Using the sum in a branch keeps the decoded values observable, so the optimizer can't drop the
  // decoding loop.
  if (sum == 1) {
    std::puts("");
  }
}

void columns() {
  std::mt19937_64 rng(1);
  std::vector<std::uint64_t> runs(kValues);
  std::vector<std::uint64_t> rising(kValues);
  std::vector<std::int64_t> stamps(kValues);
  std::vector<bool> flags(kValues);
  std::uint64_t v = 0;
  std::int64_t t = 1'700'000'000'000;
  for (std::size_t i = 0; i < kValues; ++i) {
    // A new value is drawn about once in eight steps, which gives runs of roughly eight equal
    // values.
    if (rng() % 8 == 0) {
      v = rng() % 1000;
    }
    runs[i] = v;
    // Neighbours differ by 3 plus or minus at most 2, so the column rises strictly, by 1 to 5 each
    // step.
    rising[i] = i * 3 + rng() % 3;
    // Steps lie between 1000 and 1019, so the difference between two successive steps stays within
    // -19 to 19.
    t += 1000 + static_cast<std::int64_t>(rng() % 20);
    stamps[i] = t;
    flags[i] = rng() % 16 != 0;
  }

  std::vector<std::uint8_t> bytes;
  double enc = time_best([&] {
    columnar::AnyRleEncoder<std::uint64_t> e;
    for (auto x : runs) {
      e.append_value(x);
    }
    bytes = std::move(e).finish();
  });
  double dec = time_best([&] { (void)columnar::AnyRleDecoder<std::uint64_t>(bytes).decode(); });
  report("AnyRle u64", kValues * 8, enc, dec, bytes.size());
  leb128_peer("  peer: LEB128 sequence", runs);

  enc = time_best([&] {
    columnar::DeltaRleEncoder e;
    for (auto x : rising) {
      e.append(static_cast<columnar::i128>(x));
    }
    bytes = std::move(e).finish();
  });
  dec = time_best([&] { (void)columnar::DeltaRleDecoder<std::uint64_t>(bytes).decode(); });
  report("DeltaRle u64", kValues * 8, enc, dec, bytes.size());
  leb128_peer("  peer: LEB128 sequence", rising);

  enc = time_best([&] {
    columnar::BoolRleEncoder e;
    for (bool x : flags) {
      e.append(x);
    }
    bytes = std::move(e).finish();
  });
  dec = time_best([&] { (void)columnar::BoolRleDecoder(bytes).decode(); });
  // Each flag counts as one raw byte, so a million flags are 1 MB here however `std::vector<bool>`
  // stores them.
  report("BoolRle", kValues, enc, dec, bytes.size());

  enc = time_best([&] {
    columnar::DeltaOfDeltaEncoder e;
    for (auto x : stamps) {
      (void)e.append(x);
    }
    bytes = std::move(e).finish();
  });
  dec = time_best([&] {
    // The decoder is told how many values to take, so this must be the number the encoder was
    // given.
    auto d = columnar::DeltaOfDeltaDecoder<std::int64_t>::create(bytes);
    (void)std::move(*d).take_n_finalize(kValues);
  });
  report("DeltaOfDelta i64", kValues * 8, enc, dec, bytes.size());
  leb128_peer("  peer: LEB128 sequence", stamps);
}

// The entries of the table benchmark: 12-digit keys in a scattered order and
// 32-byte values of few letters, so both the table and the frame compress.
std::vector<std::pair<std::string, std::string>> table_entries() {
  std::mt19937_64 rng(2);
  std::vector<std::pair<std::string, std::string>> entries;
  for (std::size_t i = 0; i < kEntries; ++i) {
    // Twelve digits and the terminating zero.
    char key[13];
    // The multiplier and the modulus share no factor and `i` stays below the modulus, so no key
    // repeats. For example, 127 * 7919 = 1,005,713 leaves 5,710, giving 000000005710.
    std::snprintf(key, sizeof key, "%012zu", i * 7919 % 1'000'003);
    std::string value(32, static_cast<char>('a' + rng() % 4));
    // Without this one random byte there would be only four distinct values in the whole table.
    value[rng() % 32] = static_cast<char>(rng());
    entries.emplace_back(key, std::move(value));
  }
  return entries;
}

void tables() {
  const auto entries = table_entries();
  std::size_t raw = 0;
  std::vector<std::uint8_t> flat;
  for (const auto& [k, v] : entries) {
    // Each entry adds 12 + 32 = 44 bytes, 4,400,000 in all; `flat` holds the same bytes without
    // separators.
    raw += k.size() + v.size();
    flat.insert(flat.end(), k.begin(), k.end());
    flat.insert(flat.end(), v.begin(), v.end());
  }

  // Export: a store filled with the entries (outside the timing) writes its
  // one table.
  bytes::BytesSlice image;
  double enc = 1e9;
  // Each run fills a new store, so the timed call is always the first export of its store.
  for (int run = 0; run < 5; ++run) {
    kv_store::MemKvStore store;
    for (const auto& [k, v] : entries) {
      (void)store.set(bytes::view_of(k), bytes::BytesSlice::from_bytes(bytes::view_of(v)));
    }
    auto start = Clock::now();
    image = store.export_all().value();
    enc = std::min(enc, std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::size_t scanned = 0;
  double dec = time_best([&] {
    kv_store::MemKvStore store;
    (void)store.import_all(image);
    auto it = store.scan(kv_store::Bound::unbounded(), kv_store::Bound::unbounded());
    while (it->next().value()) {
      ++scanned;
    }
  });
  report("SsTable (LZ4) export", raw, enc, dec, image.size());
  // `scanned` adds up over the three runs of `time_best`, so 300,000 is printed as 100,000.
  std::printf("%-28s (decode = import and full scan of %zu entries)\n", "", scanned / 3);

  // The peer: liblz4 writing one frame of the same bytes with its one-shot
  // call, and reading it back.
  std::vector<std::uint8_t> frame(LZ4F_compressFrameBound(flat.size(), nullptr));
  std::size_t frame_size = 0;
  enc = time_best([&] {
    frame_size = LZ4F_compressFrame(frame.data(), frame.size(), flat.data(), flat.size(), nullptr);
  });
  std::vector<std::uint8_t> back(flat.size());
  dec = time_best([&] {
    LZ4F_dctx* dctx = nullptr;
    LZ4F_createDecompressionContext(&dctx, LZ4F_VERSION);
    // Both sizes go in as limits and come back as the bytes written and read, so they are set
    // again for each run.
    std::size_t out_size = back.size();
    std::size_t in_size = frame_size;
    LZ4F_decompress(dctx, back.data(), &out_size, frame.data(), &in_size, nullptr);
    LZ4F_freeDecompressionContext(dctx);
  });
  report("  peer: one LZ4 frame", raw, enc, dec, frame_size);
  // Checks the last decompression against the input, since the sizes and return value of the call
  // are not examined.
  if (back != flat) {
    std::puts("the LZ4 frame did not read back");
  }
}

}  // namespace

int main() {
  columns();
  tables();
  return 0;
}

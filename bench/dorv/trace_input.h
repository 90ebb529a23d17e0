// The input of the engine's trace benchmarks: a gzip-compressed trace file
// read whole (the program stops when it cannot be opened), and the number of
// Unicode scalar values of a trace's UTF-8 text.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace dorv::bench {

inline std::string read_gzip(const char* path) {
  gzFile file = gzopen(path, "rb");
  if (!file) {
    std::fprintf(stderr, "cannot open %s\n", path);
    std::exit(1);
  }
  std::string out;
  char buffer[1 << 16];
  int n = 0;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  gzclose(file);
  return out;
}

inline std::size_t unicode_len(std::string_view text) {
  std::size_t n = 0;
  for (const unsigned char c : text) {
    n += (c & 0xC0) != 0x80;
  }
  return n;
}

}  // namespace dorv::bench

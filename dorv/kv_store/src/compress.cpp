// LZ4 frames through liblz4's frame API.
#include "compress.h"

#include <lz4frame.h>

#include <memory>
#include <string>

#include "dorv/base/panic.h"
#include "dorv/bytes/bytes.h"

namespace dorv::kv_store {

namespace {

// Translates compression codes and turns block bytes into stored payloads and back. Both
// directions append to the caller's vector, and uncompressed data is copied straight through.
// Compression makes one frame in a single call, while decompression streams through a fixed stack
// buffer so that the output limit can be checked chunk by chunk. Codec failures while reading
// become DecodeError values; a failure while writing panics.
common::DorvError decode_error(std::string text) {
  return common::DorvError::DecodeError{std::move(text)};
}

// Frees the decoder on every return path of decompress(), including the early error returns.
struct DecompressionContext {
  LZ4F_dctx* ctx = nullptr;
  ~DecompressionContext() {
    if (ctx != nullptr) {
      LZ4F_freeDecompressionContext(ctx);
    }
  }
};

}  // namespace

std::string_view debug_name(CompressionType type) {
  return type == CompressionType::lz4 ? "LZ4" : "None";
}

std::expected<CompressionType, common::DorvError> compression_type_from_u8(std::uint8_t code) {
  switch (code) {
    case 0:
      return CompressionType::none;
    case 1:
      return CompressionType::lz4;
    default:
      return std::unexpected(decode_error("Invalid compression type: " + std::to_string(code)));
  }
}

void compress(std::vector<std::uint8_t>& out, bytes::ByteView input, CompressionType type) {
  if (type == CompressionType::none) {
    out.insert(out.end(), input.begin(), input.end());
    return;
  }
  // One frame with liblz4's one-shot call. A block's frame goes through a
  // scratch buffer that lives with the thread, so that no block pays for
  // zeroing room it does not use; a large value's frame is written in place.
  constexpr std::size_t kScratchLimit = 256 * 1024;
  thread_local std::vector<std::uint8_t> scratch;
  // The worst-case frame size for this input, so the destination is large enough before the real
  // size is known.
  const std::size_t bound = LZ4F_compressFrameBound(input.size(), nullptr);
  const std::size_t start = out.size();
  const bool in_place = bound > kScratchLimit;
  if (in_place) {
    // Grows the output to the worst case and trims it to `written` below. This can reallocate, so
    // `input` must not point into `out`.
    out.resize(start + bound);
  } else if (scratch.size() < bound) {
    // The scratch buffer only grows, and no further than the limit above, so later blocks on the
    // thread reuse it.
    scratch.resize(bound);
  }
  std::uint8_t* dst = in_place ? out.data() + start : scratch.data();
  const std::size_t written = LZ4F_compressFrame(dst, bound, input.data(), input.size(), nullptr);
  if (LZ4F_isError(written)) {
    // Only a buffer below the frame bound fails, and the bound is what it gets.
    base::panic(std::string("LZ4 frame compression failed: ") + LZ4F_getErrorName(written));
  }
  if (in_place) {
    out.resize(start + written);
  } else {
    out.insert(out.end(), dst, dst + written);
  }
}

std::expected<void, common::DorvError> decompress(std::vector<std::uint8_t>& out,
                                                  bytes::ByteView payload, CompressionType type,
                                                  std::size_t max_output) {
  if (type == CompressionType::none) {
    out.insert(out.end(), payload.begin(), payload.end());
    return {};
  }
  DecompressionContext dctx;
  std::size_t rc = LZ4F_createDecompressionContext(&dctx.ctx, LZ4F_VERSION);
  if (LZ4F_isError(rc)) {
    return std::unexpected(decode_error(LZ4F_getErrorName(rc)));
  }
  const std::uint8_t* src = payload.data();
  std::size_t src_left = payload.size();
  std::size_t produced = 0;
  // Zero means that a frame is complete. Starting at 1 makes an empty payload end as an incomplete
  // frame instead of a success.
  std::size_t hint = 1;
  std::uint8_t chunk[64 * 1024];
  while (src_left > 0) {
    std::size_t dst_size = sizeof(chunk);
    std::size_t src_size = src_left;
    // On entry the two sizes are the room and the input available; on return they are the bytes
    // written and consumed.
    hint = LZ4F_decompress(dctx.ctx, chunk, &dst_size, src, &src_size, nullptr);
    if (LZ4F_isError(hint)) {
      return std::unexpected(decode_error(LZ4F_getErrorName(hint)));
    }
    produced += dst_size;
    // Checked before the append, so `out` gains at most `max_output` bytes here, and exactly that
    // many is still accepted. Chunks appended earlier stay in `out` when an error is returned.
    if (produced > max_output) {
      return std::unexpected(decode_error("LZ4 frame decodes to more bytes than a block holds"));
    }
    out.insert(out.end(), chunk, chunk + dst_size);
    src += src_size;
    src_left -= src_size;
    // No progress on either side would repeat forever, so leave the loop and let the hint decide
    // the outcome.
    if (src_size == 0 && dst_size == 0) {
      break;
    }
  }
  // Drain what the decoder still holds once the input is used up.
  while (hint != 0) {
    std::size_t dst_size = sizeof(chunk);
    std::size_t src_size = 0;
    hint = LZ4F_decompress(dctx.ctx, chunk, &dst_size, src, &src_size, nullptr);
    if (LZ4F_isError(hint)) {
      return std::unexpected(decode_error(LZ4F_getErrorName(hint)));
    }
    // A decoder that wants more input but yields no output has nothing left to drain: the frame
    // was cut short.
    if (dst_size == 0) {
      break;
    }
    produced += dst_size;
    if (produced > max_output) {
      return std::unexpected(decode_error("LZ4 frame decodes to more bytes than a block holds"));
    }
    out.insert(out.end(), chunk, chunk + dst_size);
  }
  if (hint != 0) {
    return std::unexpected(decode_error("LZ4 frame is incomplete"));
  }
  return {};
}

}  // namespace dorv::kv_store

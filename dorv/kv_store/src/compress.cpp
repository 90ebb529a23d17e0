// LZ4 frames through liblz4's frame API.
#include "compress.h"

#include <lz4frame.h>

#include <memory>
#include "dorv/bytes/bytes.h"

namespace dorv::kv_store {

namespace {

common::DorvError decode_error(std::string text) {
  return common::DorvError::DecodeError{std::move(text)};
}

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

namespace {

// One compression context per thread, kept between blocks so that its
// buffers are not allocated again for every block.
struct CompressionContext {
  CompressionContext() { LZ4F_createCompressionContext(&ctx, LZ4F_VERSION); }
  ~CompressionContext() { LZ4F_freeCompressionContext(ctx); }
  LZ4F_cctx* ctx = nullptr;
};

}  // namespace

void compress(std::vector<std::uint8_t>& out, bytes::ByteView input, CompressionType type) {
  if (type == CompressionType::none) {
    out.insert(out.end(), input.begin(), input.end());
    return;
  }
  thread_local CompressionContext context;
  const std::size_t start = out.size();
  const std::size_t capacity = LZ4F_HEADER_SIZE_MAX + LZ4F_compressBound(input.size(), nullptr) +
                               LZ4F_compressBound(0, nullptr);
  out.resize(start + capacity);
  std::uint8_t* dst = out.data() + start;
  std::size_t written = LZ4F_compressBegin(context.ctx, dst, capacity, nullptr);
  if (!LZ4F_isError(written)) {
    std::size_t body = LZ4F_compressUpdate(context.ctx, dst + written, capacity - written,
                                           input.data(), input.size(), nullptr);
    written = LZ4F_isError(body) ? body : written + body;
  }
  if (!LZ4F_isError(written)) {
    std::size_t end = LZ4F_compressEnd(context.ctx, dst + written, capacity - written, nullptr);
    written = LZ4F_isError(end) ? end : written + end;
  }
  if (LZ4F_isError(written)) {
    // With room for the frame bound this cannot happen; fall back to the
    // one-shot encoder, which needs no context.
    std::size_t bound = LZ4F_compressFrameBound(input.size(), nullptr);
    out.resize(start + bound);
    written = LZ4F_compressFrame(out.data() + start, bound, input.data(), input.size(), nullptr);
    out.resize(LZ4F_isError(written) ? start : start + written);
    return;
  }
  out.resize(start + written);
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
  std::size_t hint = 1;
  std::uint8_t chunk[64 * 1024];
  while (src_left > 0) {
    std::size_t dst_size = sizeof(chunk);
    std::size_t src_size = src_left;
    hint = LZ4F_decompress(dctx.ctx, chunk, &dst_size, src, &src_size, nullptr);
    if (LZ4F_isError(hint)) {
      return std::unexpected(decode_error(LZ4F_getErrorName(hint)));
    }
    produced += dst_size;
    if (produced > max_output) {
      return std::unexpected(decode_error("LZ4 frame decodes to more bytes than a block holds"));
    }
    out.insert(out.end(), chunk, chunk + dst_size);
    src += src_size;
    src_left -= src_size;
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

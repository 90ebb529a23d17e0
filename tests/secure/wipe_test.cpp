// Wiping strings and the buffer that wipes what it gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "tarnwick/secure/wipe.h"

namespace {

// The block operator delete checks, and what it found.
const void* watched_block = nullptr;
std::size_t watched_size = 0;
int watched_freed = 0;
bool watched_was_zero = false;

void watch(const void* block, std::size_t size) {
  watched_block = block;
  watched_size = size;
  watched_freed = 0;
  watched_was_zero = false;
}

void release(void* block) noexcept {
  if (block != nullptr && block == watched_block) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    watched_was_zero =
        std::all_of(bytes, bytes + watched_size, [](unsigned char b) { return b == 0; });
    ++watched_freed;
    watched_block = nullptr;
  }
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size))
    return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  release(block);
}
void operator delete(void* block, std::size_t) noexcept {
  release(block);
}

namespace tarnwick::secure {
namespace {

bool all_zero(const char* data, std::size_t size) {
  return std::all_of(data, data + size, [](char c) { return c == 0; });
}

TEST(Wipe, StringsOfEveryLength) {
  for (std::size_t length : {0u, 5u, 15u, 16u, 300u}) {
    std::string text(length, 's');
    const char* data = text.data();
    const std::size_t capacity = text.capacity();
    wipe(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.data(), data) << "the buffer is kept, now zero";
    EXPECT_TRUE(all_zero(data, capacity + 1)) << length;
  }
  std::string scoped(64, 'p');
  const char* data = scoped.data();
  { WipeOnExit guard(scoped); }
  EXPECT_TRUE(all_zero(data, 65));
}

// A vector of secure bytes gives back only zeros: when it grows and when it
// goes. The test binary's operator delete looks at the watched block.
TEST(Wipe, SecureBytesGiveBackOnlyZeros) {
  SecureBytes bytes(100, 0x11);
  watch(bytes.data(), bytes.capacity());
  bytes.resize(10000, 0x22);
  ASSERT_EQ(watched_freed, 1);
  EXPECT_TRUE(watched_was_zero) << "the block left behind by growth";
  EXPECT_EQ(bytes.front(), 0x11);
  EXPECT_EQ(bytes.back(), 0x22);

  {
    SecureBytes going(std::move(bytes));
    watch(going.data(), going.capacity());
  }
  ASSERT_EQ(watched_freed, 1);
  EXPECT_TRUE(watched_was_zero) << "the block of a destroyed vector";
}

}  // namespace
}  // namespace tarnwick::secure

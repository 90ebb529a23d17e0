// FNV-1a 64 over a device id, with the top bit cleared so the peer stays in
// the range every peer of the engine is drawn from.
#include "tarnwick/sync/merge/peer_id.h"

namespace tarnwick::sync::merge {
namespace {

constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kPrime = 0x100000001b3ULL;
constexpr std::uint64_t kLow63 = 0x7fffffffffffffffULL;

constexpr std::uint64_t fnv1a_step(std::uint64_t hash, unsigned char byte) {
  return (hash ^ byte) * kPrime;
}

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = kOffsetBasis;
  for (char c : bytes)
    hash = fnv1a_step(hash, static_cast<unsigned char>(c));
  return hash;
}

}  // namespace

std::uint64_t peer_id_of(std::string_view device_id) {
  return fnv1a(device_id) & kLow63;
}

std::uint64_t second_peer_id_of(std::string_view device_id) {
  return fnv1a_step(fnv1a(device_id), 0x00) & kLow63;
}

}  // namespace tarnwick::sync::merge

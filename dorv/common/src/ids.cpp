// Identifiers and spans: byte forms, text forms, conversions and join rules.
#include "dorv/common/ids.h"
#include "dorv/bytes/bytes.h"

#include <algorithm>

#include "dorv/base/panic.h"
#include "dorv/common/endian.h"
#include "dorv/common/error.h"
#include "dorv/common/hash.h"
#include "dorv/common/leb128.h"

namespace dorv::common {

// Converts identifiers between their in-memory, byte and text forms, and does the arithmetic on
// counter spans. An ID has a fixed 12-byte big-endian form, with the peer in bytes 0 to 7 and the
// counter in bytes 8 to 11, and a variable-length wire form. The compact forms remap the counter
// or Lamport time so that one excluded value would be stored as zero. Spans are half-open and may
// run backwards; is_mergable must accept a pair before merge joins it, because merge does no
// checks of its own.
std::array<std::uint8_t, 12> ID::to_bytes() const {
  std::vector<std::uint8_t> out;
  out.reserve(12);
  put_be<std::uint64_t>(out, peer);
  put_be<std::int32_t>(out, counter);
  std::array<std::uint8_t, 12> bytes{};
  std::copy(out.begin(), out.end(), bytes.begin());
  return bytes;
}

// The length is checked before either load, so a short or long input comes back as a DecodeError
// rather than being read in part.
std::expected<ID, DorvError> ID::from_bytes(bytes::ByteView bytes) {
  if (bytes.size() != 12) {
    return std::unexpected(DorvError(DorvError::DecodeError{
        "Invalid ID bytes. Expected 12 bytes but got " + std::to_string(bytes.size()) + " bytes"}));
  }
  return ID{load_be<std::uint64_t>(bytes), load_be<std::int32_t>(bytes.subspan(8))};
}

// Peer first, then counter, in the order read_from takes them. The zigzag step keeps small
// negative counters short, where a plain unsigned form of -1 would take the full width.
void ID::write_to(std::vector<std::uint8_t>& out) const {
  put_uleb128(out, peer);
  put_zigzag32(out, counter);
}

WireResult<ID> ID::read_from(WireReader& in) {
  auto peer = in.u64();
  if (!peer)
    return std::unexpected(peer.error());
  auto counter = in.i32();
  if (!counter)
    return std::unexpected(counter.error());
  return ID{*peer, *counter};
}

std::optional<CompactId> CompactId::try_from(ID id) {
  // INT32_MAX is refused because the XOR below would turn it into 0. Other counters give a nonzero
  // word: 0 becomes 0x7FFFFFFF and 2147483646 becomes 1.
  if (id.counter == INT32_MAX)
    return std::nullopt;
  return CompactId(id.peer, static_cast<std::uint32_t>(id.counter) ^ 0x7FFF'FFFFu);
}

CompactId CompactId::inc(std::int32_t n) const {
  // The sum is taken in 64 bits so that it cannot overflow before the range check. What passes
  // lies between INT32_MIN and 2147483646, so the dereference of try_from below has a value. A
  // negative n steps back.
  const std::int64_t next = std::int64_t{counter()} + n;
  if (next >= INT32_MAX || next < INT32_MIN)
    base::panic("CompactId counter reached 2147483647, the value that marks absence");
  return *try_from({peer_, static_cast<Counter>(next)});
}

// Panics on the excluded Lamport time, where try_from returns nullopt. Both store the complement,
// so 0 becomes 0xFFFFFFFF and 4294967295 would become 0.
CompactIdLp CompactIdLp::make(PeerID peer, Lamport lamport) {
  if (lamport == UINT32_MAX)
    base::panic("CompactIdLp cannot hold the Lamport time 4294967295");
  return CompactIdLp(peer, ~lamport);
}

std::optional<CompactIdLp> CompactIdLp::try_from(IdLp id) {
  if (id.lamport == UINT32_MAX)
    return std::nullopt;
  return CompactIdLp(id.peer, ~id.lamport);
}

std::uint32_t CounterSpan::content_len() const {
  // Widened first, since a span from INT32_MIN to INT32_MAX has length 4294967295, which fits the
  // unsigned result but not a 32-bit signed difference.
  const std::int64_t d = static_cast<std::int64_t>(end) - start;
  return static_cast<std::uint32_t>(d < 0 ? -d : d);
}

// The start is inside and the end is outside in both directions: 2~5 holds 2, 3 and 4, while 5~2
// holds 5, 4 and 3.
bool CounterSpan::contains(Counter c) const {
  if (is_forward())
    return start <= c && c < end;
  return end < c && c <= start;
}

void CounterSpan::set_start(Counter s) {
  // Clamping at the end keeps the span from changing direction. Setting the start of 2~5 to 9
  // gives the empty span 5~5.
  start = is_forward() ? std::min(s, end) : std::max(s, end);
}

CounterSpan CounterSpan::slice(std::size_t from, std::size_t to) const {
  // This test must come before the next one, because to - from is unsigned and would wrap.
  if (from > to)
    base::panic("assertion failed: from <= to");
  if (to - from > content_len())
    base::panic("assertion failed: to - from <= content_len()");
  // Callers keep `to` within the length, so both ends stay between start and end.
  const auto f = static_cast<std::int64_t>(from);
  const auto t = static_cast<std::int64_t>(to);
  if (is_forward()) {
    return {static_cast<Counter>(start + f), static_cast<Counter>(start + t)};
  }
  // Offsets count from the start in the span's own direction, so slice(1, 3) of 5~2 is 4~2, which
  // holds 4 and 3.
  return {static_cast<Counter>(start - f), static_cast<Counter>(start - t)};
}

namespace {

bool fits_counter(std::int64_t v) {
  return v >= INT32_MIN && v <= INT32_MAX;
}

}  // namespace

bool IdSpan::is_mergable(const IdSpan& other, const rle::NoConfig&) const {
  if (peer != other.peer)
    return false;
  // The bounds are widened so that a + 2 or b - 1 can be computed at the edges of the counter
  // range and then tested with fits_counter.
  const std::int64_t a = counter.start, b = counter.end, c = other.counter.start;
  const bool this_single = counter.content_len() == 1;
  const bool other_single = other.counter.content_len() == 1;
  // A span of one element has no meaningful direction, so two of them may join either way.
  // Counters 5 and 6 give 5~7, and 5 and 4 give 5~3; the new end must itself fit in a counter.
  if (this_single && other_single) {
    if (c == a + 1)
      return fits_counter(a + 2);
    if (c == a - 1)
      return fits_counter(a - 2);
    return false;
  }
  // The longer span sets the direction. 5~6 joins 6~9 into 5~9, and also joins 4~1 into 5~1.
  if (this_single) {
    return (other.counter.is_forward() && c == a + 1) ||
           (!other.counter.is_forward() && c == a - 1);
  }
  // The single element must sit exactly at this span's end, whichever way it faces. 5~2 followed
  // by the element 2 becomes 5~1.
  if (other_single) {
    if (c != b)
      return false;
    return fits_counter(counter.is_forward() ? b + 1 : b - 1);
  }
  return c == b && counter.is_forward() == other.counter.is_forward();
}

void IdSpan::merge(const IdSpan& other, const rle::NoConfig&) {
  const std::int64_t a = counter.start, b = counter.end, c = other.counter.start;
  const bool this_single = counter.content_len() == 1;
  const bool other_single = other.counter.content_len() == 1;
  if (this_single && other_single) {
    // The start stays put in each case and the end moves. The branches must match those of
    // is_mergable, which has already ruled out ends that do not fit.
    counter.end = static_cast<Counter>(c == a + 1 ? a + 2 : a - 2);
  } else if (this_single) {
    counter.end = other.counter.end;
  } else if (other_single) {
    counter.end = static_cast<Counter>(counter.is_forward() ? b + 1 : b - 1);
  } else {
    counter.end = other.counter.end;
  }
}

// Offsets are relative to the lower bound of the other span. For 3~8 on 5~10 the overlap is 5 to
// 8, giving offsets 0 to 3; spans that merely touch give nullopt.
std::optional<OffsetRange> IdSpan::get_slice_range_on(const IdSpan& other) const {
  if (peer != other.peer)
    return std::nullopt;
  const std::int64_t s0 = std::min(counter.start, counter.end);
  const std::int64_t s1 = std::max(counter.start, counter.end);
  const std::int64_t o0 = std::min(other.counter.start, other.counter.end);
  const std::int64_t o1 = std::max(other.counter.start, other.counter.end);
  if (!(s0 < o1 && o0 < s1))
    return std::nullopt;
  return OffsetRange{static_cast<std::uint32_t>(std::max(s0, o0) - o0),
                     static_cast<std::uint32_t>(std::min(s1, o1) - o0)};
}

std::string to_string(const ID& id) {
  return std::to_string(id.counter) + "@" + std::to_string(id.peer);
}
std::string to_string(const TreeID& id) {
  return std::to_string(id.counter) + "@" + std::to_string(id.peer);
}
std::string to_debug_string(const ID& id) {
  return to_string(id);
}
std::string to_debug_string(const IdLp& id) {
  return "L" + std::to_string(id.lamport) + "@" + std::to_string(id.peer);
}
std::string to_debug_string(const IdFull& id) {
  return "IdFull { peer: " + std::to_string(id.peer) + ", lamport: " + std::to_string(id.lamport) +
         ", counter: " + std::to_string(id.counter) + " }";
}
std::string to_debug_string(const TreeID& id) {
  return "TreeID { peer: " + std::to_string(id.peer) + ", counter: " + std::to_string(id.counter) +
         " }";
}
std::string to_debug_string(const CompactId& id) {
  return "CompactId { peer: " + std::to_string(id.peer()) +
         ", counter: " + std::to_string(id.counter()) + " }";
}
std::string to_debug_string(const CompactIdLp& id) {
  return "CompactIdLp { peer: " + std::to_string(id.peer()) +
         ", lamport: " + std::to_string(id.lamport()) + " }";
}
std::string to_debug_string(const CounterSpan& span) {
  return std::to_string(span.start) + "~" + std::to_string(span.end);
}
std::string to_debug_string(const IdSpan& span) {
  return "IdSpan { peer: " + std::to_string(span.peer) +
         ", counter: " + to_debug_string(span.counter) + " }";
}

std::size_t IdHash::operator()(const ID& id) const {
  FastHasher h;
  h.write_u64(id.peer);
  h.write_u32(static_cast<std::uint32_t>(id.counter));
  return h.finish();
}
std::size_t IdHash::operator()(const IdLp& id) const {
  FastHasher h;
  h.write_u64(id.peer);
  h.write_u32(id.lamport);
  return h.finish();
}
std::size_t IdHash::operator()(const TreeID& id) const {
  // Hashes the ID form, so a TreeID and its ID have the same hash.
  return (*this)(id.id());
}

}  // namespace dorv::common

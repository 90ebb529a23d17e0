/*
 * Turns small pieces of encoded state into checked values: peer tables, LEB128 integers and
 * lamports stored as a delta from a counter. Failures come back as a decode error whose text is
 * the caller's context, a colon and the reason, so one reader can serve several formats. The
 * readers take the view by reference and move it past what they consumed, so calls must follow the
 * byte order. The last function reads no bytes and tells whether a container's value is empty.
 */
#include "dorv/internal/state/decode_readers.h"

#include <limits>
#include <string>

#include "dorv/common/endian.h"
#include "dorv/common/leb128.h"

namespace dorv::internal::state {

namespace {

common::DorvError problem(std::string_view context, std::string_view what) {
  std::string text(context);
  text += ": ";
  text += what;
  return state_decode_error(text);
}

}  // namespace

common::DorvError state_decode_error(std::string_view text) {
  return common::DorvError::DecodeError{std::string(text)};
}

std::expected<std::vector<common::PeerID>, common::DorvError> decode_peer_table(
    bytes::ByteView& input, std::string_view context) {
  // Parsing runs on a copy, so a failed read leaves the caller's view where it was.
  bytes::ByteView in = input;
  const auto n = common::read_uleb128_u64(in);
  if (!n)
    return std::unexpected(problem(context, "invalid peer table length"));
  // From 2^61 entries on, the byte length n * 8 no longer fits in 64 bits.
  if (*n >= (std::uint64_t{1} << 61))
    return std::unexpected(problem(context, "peer table byte length overflow"));
  // Dividing avoids a multiplication that could wrap: 20 remaining bytes hold 2 whole ids, so a
  // count of 3 is refused. This must precede the reserve, which would otherwise allocate for an
  // unchecked count.
  if (in.size() / 8 < *n)
    return std::unexpected(problem(context, "truncated peer table"));
  std::vector<common::PeerID> peers;
  peers.reserve(static_cast<std::size_t>(*n));
  for (std::uint64_t i = 0; i < *n; ++i)
    peers.push_back(common::load_le<std::uint64_t>(in.subspan(static_cast<std::size_t>(i) * 8, 8)));
  input = in.subspan(static_cast<std::size_t>(*n) * 8);
  return peers;
}

std::expected<std::uint64_t, common::DorvError> read_state_leb_u64(bytes::ByteView& input,
                                                                   std::string_view context) {
  const auto v = common::read_uleb128_u64(input);
  if (!v)
    return std::unexpected(problem(context, "invalid integer"));
  return *v;
}

std::expected<common::Lamport, common::DorvError> decode_lamport_from_delta(
    common::Counter counter, std::int32_t delta, std::string_view context) {
  if (counter < 0)
    return std::unexpected(problem(context, "negative counter"));
  // Added in 64 bits so the sum cannot overflow before the range checks: 2147483647 + 1 is
  // reported as overflow, 5 - 7 as negative.
  const std::int64_t sum = std::int64_t{counter} + std::int64_t{delta};
  if (sum > std::numeric_limits<std::int32_t>::max() ||
      sum < std::numeric_limits<std::int32_t>::min())
    return std::unexpected(problem(context, "lamport overflow"));
  if (sum < 0)
    return std::unexpected(problem(context, "negative lamport"));
  return static_cast<common::Lamport>(sum);
}

// A value whose type does not fit the container kind counts as not empty.
bool visible_container_value_is_empty(common::ContainerType type, const common::DorvValue& value) {
  using Kind = common::ContainerType::Kind;
  switch (type.kind()) {
    case Kind::text: {
      const auto* s = value.get<common::DorvStringValue>();
      return s && s->get().empty();
    }
    case Kind::tree: {
      const auto* l = value.get<common::DorvListValue>();
      return l && l->get().empty();
    }
    case Kind::map:
    case Kind::list:
    case Kind::movable_list:
      if (const auto* b = value.get<common::DorvBinaryValue>())
        return b->get().empty();
      if (const auto* s = value.get<common::DorvStringValue>())
        return s->get().empty();
      if (const auto* l = value.get<common::DorvListValue>())
        return l->get().empty();
      if (const auto* m = value.get<common::DorvMapValue>())
        return m->get().empty();
      return false;
    case Kind::unknown:
      return false;
  }
  return false;
}

}  // namespace dorv::internal::state

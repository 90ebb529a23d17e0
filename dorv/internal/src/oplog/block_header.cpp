// Writing and reading a change block's `header` and `change_meta` sections.
// Every count read is checked against the bytes that must back it before
// anything is reserved for it.
#include "dorv/internal/oplog/block_header.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "dorv/base/diagnostics.h"
#include "dorv/base/panic.h"
#include "dorv/columnar/delta_of_delta.h"
#include "dorv/columnar/rle.h"
#include "dorv/common/endian.h"
#include "dorv/common/leb128.h"
#include "dorv/common/utf8.h"
#include "dorv/common/wire.h"

namespace dorv::internal {

using common::Counter;
using common::DorvError;

namespace {

std::unexpected<DorvError> header_error(std::string_view what) {
  return std::unexpected(
      DorvError(DorvError::DecodeError{"Decode block error: " + std::string(what)}));
}

std::unexpected<DorvError> number_error(common::VarintError error) {
  return std::unexpected(DorvError(
      DorvError::DecodeError{"Decode block error " + common::wire_error(error).message()}));
}

std::unexpected<DorvError> corrupt() {
  return std::unexpected(DorvError(DorvError::DecodeDataCorruptionError{}));
}

// Answers nothing on overflow, because adding signed counters past their range is undefined
// behaviour and the operands come from the bytes being read.
std::optional<Counter> checked_add(Counter a, Counter b) {
  Counter out;
  if (__builtin_add_overflow(a, b, &out)) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

// Collects each property of the changes in a column of its own and joins the columns at the end.
// `peers` must already hold the block's own peer as its first entry; the peers of dependencies are
// added here.
EncodedChanges encode_changes(std::span<const Change> changes, PeerRegister& peers) {
  if (changes.empty()) {
    base::panic("broken invariant: a change block is written without changes");
  }
  const common::PeerID self = changes.front().id.peer;
  std::vector<std::uint8_t> lengths;
  columnar::DeltaOfDeltaEncoder lamports;
  columnar::DeltaOfDeltaEncoder timestamps;
  columnar::AnyRleEncoder<std::uint32_t> message_lengths;
  std::vector<std::uint8_t> messages;
  columnar::BoolRleEncoder self_flags;
  columnar::AnyRleEncoder<std::uint64_t> dep_counts;
  columnar::AnyRleEncoder<std::uint64_t> dep_peers;
  columnar::DeltaOfDeltaEncoder dep_counters;

  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& change = changes[i];
    // The last change's length and lamport are left out, because the reader derives them from the
    // block's totals. Three changes therefore give two lengths and two lamports, and a single
    // change gives none.
    if (i + 1 < changes.size()) {
      common::put_uleb128(lengths, static_cast<std::uint64_t>(change.atom_len()));
      lamports.append_wrapping(change.lamport);
    }
    // Timestamps are any 64-bit values a peer or a commit option gave, so
    // their differences are written modulo 2^64, as the reader sums them.
    timestamps.append_wrapping(change.timestamp);
    // An absent message and an empty one are both written as length 0, and messages() gives back a
    // default CommitMessage for either.
    const std::size_t message_len = change.commit_msg ? change.commit_msg->size() : 0;
    if (message_len > std::numeric_limits<std::uint32_t>::max()) {
      base::panic("broken invariant: a commit message longer than 4 GiB reached a change block");
    }
    message_lengths.append_value(static_cast<std::uint32_t>(message_len));
    if (change.commit_msg) {
      messages.insert(messages.end(), change.commit_msg->begin(), change.commit_msg->end());
    }
    // Other peers' dependencies sorted, so equal changes give equal bytes.
    std::vector<common::ID> deps = change.deps.ids();
    std::ranges::sort(deps);
    // A dependency on the block's own peer shrinks to one flag. Its counter is not written: the
    // reader takes it to be the atom just before the change.
    bool depends_on_self = false;
    std::uint64_t others = 0;
    for (const common::ID& dep : deps) {
      if (dep.peer == self) {
        depends_on_self = true;
        continue;
      }
      // The two dependency columns grow in step, and `dep_counts` tells how many entries belong to
      // each change. Counts of 2, 0, 1 split three entries between the first and third change.
      dep_peers.append_value(peers.register_value(dep.peer));
      dep_counters.append_wrapping(dep.counter);
      ++others;
    }
    self_flags.append(depends_on_self);
    dep_counts.append_value(others);
  }

  EncodedChanges out;
  // The table stands first in the section but is complete only after the loop above has registered
  // the dependencies' peers, so the output starts here.
  common::put_uleb128(out.header, peers.size());
  for (const common::PeerID peer : peers.values()) {
    // Peers are fixed at eight bytes each, which lets the reader check the count by a division.
    common::put_le(out.header, peer);
  }
  const auto append = [](std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
  };
  // The parts have no length prefixes; each begins where the one before it ends. This order must
  // therefore match the order of reads in decode_changes_header.
  append(out.header, lengths);
  append(out.header, std::move(self_flags).finish());
  append(out.header, std::move(dep_counts).finish());
  append(out.header, std::move(dep_peers).finish());
  append(out.header, std::move(dep_counters).finish());
  append(out.header, std::move(lamports).finish());
  append(out.change_meta, std::move(timestamps).finish());
  append(out.change_meta, std::move(message_lengths).finish());
  // The message texts come last without separators, as the lengths column before them says where
  // each one ends.
  append(out.change_meta, messages);
  return out;
}

// Reads the parts in the order encode_changes wrote them, each decoder handing the remaining bytes
// to the next. The five numbers come from the front of the block and supply what the section
// leaves out. Any inconsistency ends in an error, and no partly filled header is returned.
std::expected<std::shared_ptr<ChangesBlockHeader>, DorvError> decode_changes_header(
    bytes::ByteView bytes, std::uint32_t change_count, std::uint32_t counter_start,
    std::uint32_t counter_length, std::uint32_t lamport_start, std::uint32_t lamport_length) {
  // Everything below relies on a last change being there, and `change_count - 1` would wrap around
  // at zero.
  if (change_count == 0) {
    return header_error("empty change block");
  }
  // Taken before the reads below shorten `bytes`; the limit on dependencies is measured against
  // the whole section.
  const std::size_t section_size = bytes.size();
  auto header = std::make_shared<ChangesBlockHeader>();
  header->change_count = change_count;
  header->counter = static_cast<Counter>(counter_start);

  auto peer_count = common::read_uleb128_u64(bytes);
  if (!peer_count) {
    return number_error(peer_count.error());
  }
  // At 2^61 entries of eight bytes the table's size would no longer fit in 64 bits.
  if (*peer_count >= (std::uint64_t{1} << 61)) {
    return header_error("peer length overflow");
  }
  // Dividing the bytes left avoids a product that could overflow: 20 bytes back two peers, so a
  // count of 3 is refused. Zero is refused because entry 0 is read as the block's peer.
  if (*peer_count == 0 || bytes.size() / 8 < *peer_count) {
    return header_error("invalid peer table");
  }
  header->peers.reserve(static_cast<std::size_t>(*peer_count));
  for (std::uint64_t i = 0; i < *peer_count; ++i) {
    // The check above guarantees eight bytes for each round, so the result can be dereferenced
    // without a test.
    header->peers.push_back(*common::take_le<std::uint64_t>(bytes));
  }
  header->peer = header->peers[0];

  // Part 3 holds one number of at least one byte per change but the last, so
  // change_count is bounded by the section before any reservation.
  std::vector<Counter> lengths;
  lengths.reserve(std::min<std::size_t>(change_count, bytes.size() + 1));
  Counter sum = 0;
  for (std::uint32_t i = 0; i + 1 < change_count; ++i) {
    auto length = common::read_uleb128_u64(bytes);
    if (!length) {
      return number_error(length.error());
    }
    const auto low = static_cast<Counter>(static_cast<std::uint32_t>(*length));
    if (low < 0) {
      return header_error("invalid counter length");  // a change never runs backwards
    }
    auto next = checked_add(sum, low);
    if (!next) {
      return header_error("counter length overflow");
    }
    sum = *next;
    lengths.push_back(low);
  }
  // The last change takes what the total leaves: a total of 12 after lengths 3 and 4 gives 5. A
  // negative rest means the earlier lengths already exceed the block's span.
  Counter last_length;
  if (__builtin_sub_overflow(static_cast<Counter>(counter_length), sum, &last_length) ||
      last_length < 0) {
    return header_error("invalid counter length");
  }
  lengths.push_back(last_length);

  // `second` of each result is the unread rest of the section, from which the next column is
  // decoded.
  auto flags = columnar::BoolRleDecoder(bytes).take_n_finalize(change_count);
  if (!flags) {
    return header_error("invalid deps");
  }
  auto counts = columnar::AnyRleDecoder<std::uint64_t>(flags->second).take_n_finalize(change_count);
  if (!counts) {
    return header_error("invalid deps");
  }
  // The counters of part 7 take at least a bit each (beside a first value),
  // so a total the rest of the section cannot back is refused before part 6
  // is read.
  std::uint64_t dep_total = 0;
  // Testing the running total in each round stops at the first excess. A section of 10 bytes
  // allows at most 81 dependencies.
  for (const std::uint64_t count : counts->first) {
    if (__builtin_add_overflow(dep_total, count, &dep_total) ||
        dep_total > std::uint64_t{section_size} * 8 + 1) {
      return header_error("invalid deps");
    }
  }
  auto dep_peers = columnar::AnyRleDecoder<std::uint64_t>(counts->second)
                       .take_n_finalize(static_cast<std::size_t>(dep_total));
  if (!dep_peers) {
    return header_error("invalid deps");
  }
  auto counter_reader = columnar::DeltaOfDeltaDecoder<std::uint32_t>::create(dep_peers->second);
  if (!counter_reader) {
    return header_error("invalid deps");
  }
  auto dep_counters =
      std::move(*counter_reader).take_n_finalize(static_cast<std::size_t>(dep_total));
  if (!dep_counters) {
    return header_error("invalid deps");
  }

  header->deps.reserve(change_count);
  header->counters.reserve(std::size_t{change_count} + 1);
  // The counter at which the current change starts, moved on by each change's length.
  Counter running = header->counter;
  std::size_t next_dep = 0;
  for (std::uint32_t i = 0; i < change_count; ++i) {
    std::vector<common::ID> deps;
    // Restores the dependency that was written as a flag: a change starting at 13 depends on atom
    // 12 of its own peer. The checked subtraction covers a start at the lowest counter.
    if (flags->first[i]) {
      Counter previous;
      if (__builtin_sub_overflow(running, 1, &previous)) {
        return header_error("invalid self dependency");
      }
      deps.push_back({header->peer, previous});
    }
    // `next_dep` is not reset between changes, since the columns run through the whole block. With
    // counts 2, 0, 1 the third change reads entry 2.
    for (std::uint64_t d = 0; d < counts->first[i]; ++d, ++next_dep) {
      const std::uint64_t peer_index = dep_peers->first[next_dep];
      if (peer_index >= header->peers.size()) {
        return header_error("invalid peer index");
      }
      deps.push_back({header->peers[static_cast<std::size_t>(peer_index)],
                      static_cast<Counter>(dep_counters->first[next_dep])});
    }
    header->deps.push_back(Frontiers::from_ids(deps));
    // Holds the start of each change and, after the loop, the end of the block, so change i spans
    // counters[i] to counters[i + 1]. A start of 10 with lengths 3, 4, 5 gives 10, 13, 17, 22.
    header->counters.push_back(running);
    auto next = checked_add(running, lengths[i]);
    if (!next) {
      return header_error("counter overflow");
    }
    running = *next;
  }
  auto end = checked_add(header->counter, static_cast<Counter>(counter_length));
  if (!end) {
    return header_error("counter overflow");
  }
  header->counters.push_back(*end);

  auto lamport_reader = columnar::DeltaOfDeltaDecoder<std::uint32_t>::create(dep_counters->second);
  if (!lamport_reader) {
    return header_error("invalid lamport");
  }
  auto lamports = std::move(*lamport_reader).take_n_finalize(change_count - 1);
  if (!lamports) {
    return header_error("invalid lamport");
  }
  header->lamports = std::move(lamports->first);
  // The last lamport is worked back from the end of the span: start 5, length 19 and a last change
  // of 4 atoms give 20. An end smaller than that length would wrap below zero and is refused.
  std::uint32_t lamport_end;
  if (__builtin_add_overflow(lamport_start, lamport_length, &lamport_end) ||
      lamport_end < static_cast<std::uint32_t>(last_length)) {
    return header_error("invalid lamport");
  }
  header->lamports.push_back(lamport_end - static_cast<std::uint32_t>(last_length));
  // One peer's lamports rise from change to change; a block where they fall
  // is no history, and the numbers it leads with would not hold its span.
  for (std::size_t i = 0; i + 1 < change_count; ++i) {
    // Compared in 64 bits so the sum cannot overflow. After a change at lamport 5 with 3 atoms,
    // the next one must stand at 8 or later.
    if (std::int64_t{header->lamports[i + 1]} <
        std::int64_t{header->lamports[i]} + header->counters[i + 1] - header->counters[i]) {
      return header_error("invalid lamport");
    }
  }
  return header;
}

// Decodes timestamps and message lengths and keeps the remaining bytes as they are. Whether the
// lengths fit those bytes, and whether the texts are UTF-8, is checked only in messages().
std::expected<ChangeMetaColumns, DorvError> ChangeMetaColumns::read(bytes::ByteView bytes,
                                                                    std::size_t change_count) {
  auto timestamp_reader = columnar::DeltaOfDeltaDecoder<std::int64_t>::create(bytes);
  if (!timestamp_reader) {
    return corrupt();
  }
  auto timestamps = std::move(*timestamp_reader).take_n_finalize(change_count);
  if (!timestamps) {
    return corrupt();
  }
  auto lengths =
      columnar::AnyRleDecoder<std::uint32_t>(timestamps->second).take_n_finalize(change_count);
  if (!lengths) {
    return corrupt();
  }
  return ChangeMetaColumns{std::move(timestamps->first), std::move(lengths->first),
                           lengths->second};
}

std::expected<std::vector<CommitMessage>, DorvError> ChangeMetaColumns::messages() const {
  std::vector<CommitMessage> out;
  out.reserve(message_lengths.size());
  std::size_t offset = 0;
  for (const std::uint32_t length : message_lengths) {
    if (length == 0) {
      out.emplace_back();
      continue;
    }
    // `offset` stays within the bytes, so the subtraction cannot wrap. With 10 bytes and an offset
    // of 6, a length of 5 is refused because only 4 are left.
    if (length > message_bytes.size() - offset) {
      return corrupt();
    }
    const auto text = message_bytes.subspan(offset, length);
    // Each message is checked by itself, so a character split across two messages counts as
    // corrupt.
    if (!common::is_valid_utf8(text)) {
      base::diagnose("Invalid UTF8 String");
      return corrupt();
    }
    out.push_back(std::make_shared<const std::string>(text.begin(), text.end()));
    offset += length;
  }
  return out;
}

}  // namespace dorv::internal

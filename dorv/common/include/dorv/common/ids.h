// Operation identifiers and spans: peers, counters, Lamport times, the id
// records built from them, their byte forms, text forms, and the run-length
// rules by which identifier spans join and split.
//
// Byte forms:
// - key form of `ID` (12 bytes): peer as a big-endian u64, then counter as a
//   big-endian two's-complement i32; keys of one peer with non-negative
//   counters sort by counter.
// - compact form of `ID`: peer as unsigned LEB128, counter as zigzag LEB128.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/wire.h"
#include "dorv/rle/rle.h"

namespace dorv::common {

class DorvError;

using PeerID = std::uint64_t;
using Counter = std::int32_t;
using Lamport = std::uint32_t;

struct ID {
  PeerID peer = 0;
  Counter counter = 0;

  std::array<std::uint8_t, 12> to_bytes() const;
  // Exactly 12 bytes; any other length is a `DecodeError`.
  static std::expected<ID, DorvError> from_bytes(bytes::ByteView bytes);

  void write_to(std::vector<std::uint8_t>& out) const;
  static WireResult<ID> read_from(WireReader& in);

  friend auto operator<=>(const ID&, const ID&) = default;
};

struct IdLp {
  PeerID peer = 0;
  Lamport lamport = 0;

  friend bool operator==(const IdLp&, const IdLp&) = default;
  // By Lamport time, then peer.
  friend std::strong_ordering operator<=>(const IdLp& a, const IdLp& b) {
    if (auto c = a.lamport <=> b.lamport; c != 0)
      return c;
    return a.peer <=> b.peer;
  }
};

struct IdFull {
  PeerID peer = 0;
  Lamport lamport = 0;
  Counter counter = 0;

  ID id() const { return {peer, counter}; }
  friend auto operator<=>(const IdFull&, const IdFull&) = default;
};

struct TreeID {
  PeerID peer = 0;
  Counter counter = 0;

  ID id() const { return {peer, counter}; }
  friend auto operator<=>(const TreeID&, const TreeID&) = default;
};

// An `ID` whose counter cannot be 2,147,483,647 (that value marks absence).
class CompactId {
 public:
  static std::optional<CompactId> try_from(ID id);
  PeerID peer() const { return peer_; }
  Counter counter() const { return static_cast<Counter>(stored_ ^ 0x7FFF'FFFFu); }
  ID to_id() const { return {peer_, counter()}; }
  // The id n counters further; reaching 2,147,483,647 stops the program.
  CompactId inc(std::int32_t n) const;
  friend bool operator==(const CompactId&, const CompactId&) = default;

 private:
  CompactId(PeerID peer, std::uint32_t stored) : peer_(peer), stored_(stored) {}
  PeerID peer_;
  std::uint32_t stored_;  // counter XOR 0x7FFFFFFF, never 0
};

// An `IdLp` whose Lamport time cannot be 4,294,967,295.
class CompactIdLp {
 public:
  // A lamport of 4,294,967,295 stops the program.
  static CompactIdLp make(PeerID peer, Lamport lamport);
  static std::optional<CompactIdLp> try_from(IdLp id);
  PeerID peer() const { return peer_; }
  Lamport lamport() const { return ~stored_; }
  IdLp to_idlp() const { return {peer_, lamport()}; }
  friend bool operator==(const CompactIdLp&, const CompactIdLp&) = default;

 private:
  CompactIdLp(PeerID peer, std::uint32_t stored) : peer_(peer), stored_(stored) {}
  PeerID peer_;
  std::uint32_t stored_;  // the inverted lamport, never 0
};

// A run of counters, end exclusive; start > end runs backwards.
struct CounterSpan {
  Counter start = 0;
  Counter end = 0;

  bool is_forward() const { return start < end; }
  // |end - start|.
  std::uint32_t content_len() const;
  std::size_t atom_len() const { return content_len(); }
  bool contains(Counter c) const;
  void set_start(Counter s);
  // Counters from..to of the span in its own direction; stops the program
  // when from > to or to - from exceeds the length.
  CounterSpan slice(std::size_t from, std::size_t to) const;

  friend bool operator==(const CounterSpan&, const CounterSpan&) = default;
};

struct OffsetRange {
  std::uint32_t start;
  std::uint32_t end;
  friend bool operator==(const OffsetRange&, const OffsetRange&) = default;
};

struct IdSpan {
  PeerID peer = 0;
  CounterSpan counter;

  std::size_t atom_len() const { return counter.content_len(); }
  bool is_mergable(const IdSpan& other, const rle::NoConfig& = {}) const;
  // Requires is_mergable(other).
  void merge(const IdSpan& other, const rle::NoConfig& = {});
  IdSpan slice(std::size_t from, std::size_t to) const { return {peer, counter.slice(from, to)}; }
  // Where this span overlaps `other` (same peer), relative to other's lower end.
  std::optional<OffsetRange> get_slice_range_on(const IdSpan& other) const;

  friend bool operator==(const IdSpan&, const IdSpan&) = default;
};

// Display forms.
std::string to_string(const ID& id);      // "{counter}@{peer}"
std::string to_string(const TreeID& id);  // "{counter}@{peer}"
// Debug forms.
std::string to_debug_string(const ID& id);    // as Display
std::string to_debug_string(const IdLp& id);  // "L{lamport}@{peer}"
std::string to_debug_string(const IdFull& id);
std::string to_debug_string(const TreeID& id);
std::string to_debug_string(const CompactId& id);
std::string to_debug_string(const CompactIdLp& id);
std::string to_debug_string(const CounterSpan& span);  // "{start}~{end}"
std::string to_debug_string(const IdSpan& span);

struct IdHash {
  std::size_t operator()(const ID& id) const;
  std::size_t operator()(const IdLp& id) const;
  std::size_t operator()(const TreeID& id) const;
};

}  // namespace dorv::common

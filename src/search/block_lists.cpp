// The lists of a trigram block; see detail/block_lists.h.
#include "detail/block_lists.h"

#include <algorithm>

namespace tarnwick::search::detail {
namespace {

// Collects which places hold which pieces of text and packs them into one byte list per piece.
// add() notes pairs of piece number and place, and lists() groups the pairs by piece, sorts the
// pieces by hash and packs each group as varints or as a bitmap, with the form in the first byte.
// add_listed_rows() reads either form back into a set of rows. Places have to be added in
// increasing order, since the grouping keeps that order and the varints hold the gaps between
// neighbours.
constexpr char as_places = 0;
constexpr char as_bits = 1;

// Has to count just the bytes append_varint writes, as stored_list picks the form by this sum.
std::size_t varint_size(std::uint32_t value) {
  std::size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

// Seven bits to a byte, lowest first, the top bit set on all but the last: 300 becomes AC 02.
void append_varint(std::string& out, std::uint32_t value) {
  while (value >= 0x80) {
    out += static_cast<char>(0x80 | (value & 0x7F));
    value >>= 7;
  }
  out += static_cast<char>(value);
}

// The list of `places` (in increasing order) in the shorter form.
std::string stored_list(const std::uint32_t* places, std::size_t count, std::uint32_t span) {
  std::size_t varints = 0;
  for (std::size_t i = 0; i < count; ++i)
    varints += varint_size(i == 0 ? places[0] : places[i] - places[i - 1]);
  const std::size_t bits = (static_cast<std::size_t>(span) + 7) / 8;
  std::string out;
  // Places 3, 5 and 300 give the varints 3, 2 and 295, four bytes in all; with a span of 4096 the
  // bitmap would take 512. A tie goes to the varints.
  if (varints <= bits) {
    out.reserve(varints + 1);
    out += as_places;
    for (std::size_t i = 0; i < count; ++i)
      append_varint(out, i == 0 ? places[0] : places[i] - places[i - 1]);
    return out;
  }
  out.assign(bits + 1, '\0');
  out[0] = as_bits;
  // Place 10 sets bit 2 of the second bitmap byte. A place must be below the span to stay inside
  // the string.
  for (std::size_t i = 0; i < count; ++i)
    out[1 + places[i] / 8] = static_cast<char>(out[1 + places[i] / 8] | (1 << (places[i] % 8)));
  return out;
}

}  // namespace

void BlockLists::add(std::uint32_t place, std::string_view folded) {
  for_each_piece(folded, [&](std::string_view piece) {
    const std::uint32_t number = pieces_.number_of(piece_hash(piece));
    // A piece met for the first time gets the next free number, so its slot is appended here.
    if (number == after_last_.size())
      after_last_.push_back(0);
    // The slot holds the last place plus one, with 0 for none yet, so a piece repeated within one
    // place is noted once.
    if (after_last_[number] == place + 1)
      return;
    after_last_[number] = place + 1;
    entries_.push_back(std::uint64_t{number} << 32 | place);
  });
}

std::vector<std::pair<std::uint64_t, std::string>> BlockLists::lists(std::uint32_t span) const {
  // The places grouped by piece, each group in the order of the notes: a
  // counting sort of the entries, which come in that order.
  const std::size_t pieces = pieces_.size();
  std::vector<std::size_t> starts(pieces + 1, 0);
  // Counted one slot up, so that the running sum leaves starts[i] at the first place of piece i:
  // two places and then three turn {0, 2, 3} into {0, 2, 5}.
  for (const std::uint64_t entry : entries_)
    ++starts[(entry >> 32) + 1];
  for (std::size_t i = 0; i < pieces; ++i)
    starts[i + 1] += starts[i];
  std::vector<std::uint32_t> places(entries_.size());
  // A copy that moves on as places are filled in; `starts` must stay whole for the bounds of each
  // list below.
  std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
  for (const std::uint64_t entry : entries_)
    places[next[entry >> 32]++] = static_cast<std::uint32_t>(entry);

  std::vector<std::uint32_t> by_hash(pieces);
  for (std::uint32_t i = 0; i < pieces; ++i)
    by_hash[i] = i;
  std::sort(by_hash.begin(), by_hash.end(), [&](std::uint32_t a, std::uint32_t b) {
    return pieces_.hash_of(a) < pieces_.hash_of(b);
  });
  std::vector<std::pair<std::uint64_t, std::string>> out;
  out.reserve(pieces);
  for (const std::uint32_t piece : by_hash)
    out.emplace_back(pieces_.hash_of(piece), stored_list(places.data() + starts[piece],
                                                         starts[piece + 1] - starts[piece], span));
  return out;
}

// Adds `first` to the places of a list to get rows. False means a malformed list, and the rows
// read before the bad byte are then already set.
bool add_listed_rows(std::string_view list, std::int64_t first, RowBits& rows) {
  if (list.empty())
    return false;
  const std::string_view body = list.substr(1);
  if (list[0] == as_bits) {
    rows.set_from_bytes(first, body);
    return true;
  }
  if (list[0] != as_places)
    return false;
  std::int64_t row = first;
  bool first_place = true;
  for (std::size_t at = 0; at < body.size();) {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      // Refuses a list that ends inside a varint and a varint of more than five bytes.
      if (at == body.size() || shift > 28)
        return false;
      const auto byte = static_cast<unsigned char>(body[at++]);
      value |= std::uint64_t{byte & 0x7Fu} << shift;
      if (byte < 0x80)
        break;
    }
    row += static_cast<std::int64_t>(value);
    // The first value is a place and may be 0; a later one is a gap, and 0 there would repeat a
    // row.
    if (!first_place && value == 0)
      return false;
    first_place = false;
    rows.set(row);
  }
  return true;
}

}  // namespace tarnwick::search::detail

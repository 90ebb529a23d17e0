// The snapshot bytes of a text state (the layout is in richtext_state.h).
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "dorv/base/panic.h"
#include "dorv/columnar/columns.h"
#include "dorv/common/leb128.h"
#include "dorv/common/wire.h"
#include "dorv/internal/encoding/value_register.h"
#include "dorv/internal/state/decode_readers.h"
#include "dorv/internal/state/richtext_state.h"
#include "snapshot_parts.h"

namespace dorv::internal::state {

namespace {

// Also handed to the peer table, peer index and Lamport helpers, so that their errors carry the
// same prefix as those built by failed().
constexpr std::string_view kContext = "Decode richtext state failed";

// One row for each element of the text, in text order. `len` also tells the kinds apart: a
// positive value is a count of Unicode characters, 0 is a style's Start and -1 its End. A text
// "ab" under one style becomes rows with len 0, 2 and -1.
struct EncodedTextSpan {
  std::uint64_t peer_idx = 0;
  std::int32_t counter = 0;
  // The Lamport time relative to `counter`, as lamport_sub_counter gives it; decoding needs the
  // row's counter to get the time back.
  std::int32_t lamport_offset = 0;
  std::int32_t len = 0;

  using Columns = std::tuple<
      columnar::Column<&EncodedTextSpan::peer_idx, columnar::ColumnKind::delta_rle>,
      columnar::Column<&EncodedTextSpan::counter, columnar::ColumnKind::delta_rle>,
      columnar::Column<&EncodedTextSpan::lamport_offset, columnar::ColumnKind::delta_rle>,
      columnar::Column<&EncodedTextSpan::len, columnar::ColumnKind::delta_rle>>;
};

// A mark holds no position. The first row with len 0 takes the first mark, the second takes the
// second, so rows and marks must be written in the same order.
struct EncodedMark {
  std::uint64_t key_idx = 0;
  common::DorvValue value;
  std::uint8_t info = 0;
};

// The spans (read row by row), keys and marks of a text.
struct EncodedText {
  // Rows are decoded on demand, so a malformed row can come to light in the loop of
  // decode_snapshot_fast, after read_encoded_text has succeeded.
  columnar::RowIter<EncodedTextSpan> spans;
  std::vector<common::InternalString> keys;
  std::vector<EncodedMark> marks;
};

constexpr std::uint64_t kTextFields = 3;
constexpr std::uint64_t kMarkFields = 3;

common::DorvError failed(std::string_view what) {
  return state_decode_error(std::string(kContext) + ": " + std::string(what));
}

common::DorvError invalid_spans(const columnar::ColumnarError& e) {
  return failed("invalid spans: " + e.message());
}

common::DorvError invalid_spans(columnar::SerializeErrorKind kind) {
  return invalid_spans(columnar::ColumnarError::serialize(kind));
}

// Reads the parts in the order encode_snapshot_fast writes them: field count, span columns, keys,
// marks. Failures in the keys and marks are reported as "invalid spans" too.
std::expected<EncodedText, common::DorvError> read_encoded_text(bytes::ByteView bytes) {
  columnar::ColumnarDecoder dec(bytes);
  const auto fields = dec.take_u64();
  if (!fields)
    return std::unexpected(invalid_spans(fields.error()));
  if (*fields < kTextFields)
    return std::unexpected(invalid_spans(columnar::SerializeErrorKind::decode_custom));
  auto spans = columnar::open_counted_rows<EncodedTextSpan>(dec);
  if (!spans)
    return std::unexpected(invalid_spans(spans.error()));
  EncodedText text{std::move(spans->rows), {}, {}};
  // Keys and marks follow the columns as plain wire data, so what the column decoder leaves over
  // goes to a wire reader.
  common::WireReader in(dec.finalize());
  const auto key_count = in.count(1);
  if (!key_count)
    return std::unexpected(invalid_spans(key_count.error().kind));
  text.keys.reserve(*key_count);
  for (std::size_t i = 0; i < *key_count; ++i) {
    auto key = common::InternalString::read_from(in);
    if (!key)
      return std::unexpected(invalid_spans(key.error().kind));
    text.keys.push_back(std::move(*key));
  }
  const auto mark_count = in.count(3);
  if (!mark_count)
    return std::unexpected(invalid_spans(mark_count.error().kind));
  text.marks.reserve(*mark_count);
  for (std::size_t i = 0; i < *mark_count; ++i) {
    const auto mark_fields = in.u64();
    if (!mark_fields)
      return std::unexpected(invalid_spans(mark_fields.error().kind));
    if (*mark_fields < kMarkFields)
      return std::unexpected(invalid_spans(columnar::SerializeErrorKind::decode_custom));
    const auto key_idx = in.u64();
    if (!key_idx)
      return std::unexpected(invalid_spans(key_idx.error().kind));
    auto value = common::DorvValue::read_from(in);
    if (!value)
      return std::unexpected(invalid_spans(value.error().kind));
    const auto info = in.u8();
    if (!info)
      return std::unexpected(invalid_spans(info.error().kind));
    text.marks.push_back({*key_idx, std::move(*value), *info});
  }
  return text;
}

}  // namespace

// Writes the string, the peer table, the field count, the span columns, the keys and the marks.
// The walk over the elements comes before all but the string, because it fills the peer and key
// registers whose indexes the rows and marks use.
void RichtextState::encode_snapshot_fast(std::vector<std::uint8_t>& out) const {
  const common::DorvValue value = get_value();
  common::put_text(out, value.get<common::DorvStringValue>()->get());
  PeerRegister peers;
  KeyRegister keys;
  std::vector<EncodedTextSpan> spans;
  std::vector<EncodedMark> marks;
  for_each_element([&](const RichtextStateChunk& e) {
    if (const TextChunk* t = e.text()) {
      // An empty chunk would be written with len 0, which decoding takes for a style's Start, and
      // would then use up a mark belonging to another row.
      if (t->unicode_len() == 0)
        base::panic("broken invariant: an empty text chunk in a text state");
      const common::IdFull& id = t->id();
      spans.push_back({peers.register_value(id.peer), id.counter,
                       lamport_sub_counter(id.lamport, id.counter),
                       static_cast<std::int32_t>(t->unicode_len())});
      return;
    }
    const StyleAnchor& anchor = *e.anchor();
    const StyleOp& style = *anchor.style;
    const std::size_t peer = peers.register_value(style.peer);
    // Computed from the style's own counter for both anchors, so Start and End carry an equal
    // offset; decoding refuses an End whose offset differs.
    const std::int32_t offset = lamport_sub_counter(style.lamport, style.cnt);
    if (anchor.anchor_type == AnchorType::Start) {
      spans.push_back({peer, style.cnt, offset, 0});
      marks.push_back({keys.register_value(style.key), style.value, style.info.data});
    } else {
      // The End row holds the counter after the style's: a style with counter 7 gets an End row
      // with counter 8. The addition is unsigned because signed overflow at the largest counter
      // would be undefined.
      spans.push_back({peer, static_cast<std::int32_t>(static_cast<std::uint32_t>(style.cnt) + 1u),
                       offset, -1});
    }
  });
  write_peer_table(out, peers.values());
  common::put_uleb128(out, kTextFields);
  columnar::ColumnarEncoder columns;
  columnar::serialize_columns(spans, columns);
  const std::vector<std::uint8_t>& column_bytes = columns.bytes();
  out.insert(out.end(), column_bytes.begin(), column_bytes.end());
  common::put_uleb128(out, keys.size());
  for (const common::InternalString& key : keys.values())
    key.write_to(out);
  common::put_uleb128(out, marks.size());
  for (const EncodedMark& mark : marks) {
    common::put_uleb128(out, kMarkFields);
    common::put_uleb128(out, mark.key_idx);
    mark.value.write_to(out);
    out.push_back(mark.info);
  }
}

// Takes the string off the front and returns it with the unread bytes, which are the `value` and
// `rest` that decode_snapshot_fast works on.
std::expected<std::pair<common::DorvValue, bytes::ByteView>, common::DorvError>
RichtextState::decode_value(bytes::ByteView bytes) {
  common::WireReader in(bytes);
  const auto text = in.text();
  if (!text)
    return std::unexpected(state_decode_error("Decode list value failed"));
  return std::pair{common::DorvValue(*text), in.rest()};
}

// Replays the rows into a loader, cutting the string into chunks as it goes. Each End is matched
// with an open Start before it is pushed, since the loader panics on an End without one.
std::expected<RichtextState, common::DorvError> RichtextState::decode_snapshot_fast(
    ContainerIdx idx, const common::DorvValue& value, bytes::ByteView rest,
    const StateDecodeContext& ctx) {
  auto peers = decode_peer_table(rest, kContext);
  if (!peers)
    return std::unexpected(std::move(peers.error()));
  const auto* string = value.get<common::DorvStringValue>();
  if (!string)
    return std::unexpected(failed("value is not a string"));
  // Holds the part of the string not yet given to a chunk; each text row cuts its piece off the
  // front.
  StrSlice text = StrSlice::new_from_str(string->get());
  auto encoded = read_encoded_text(rest);
  if (!encoded)
    return std::unexpected(std::move(encoded.error()));

  RichtextStateLoader loader;
  // Every style's id, and the styles whose End has not come yet: a style
  // has one Start and one End, so an id met twice is not a text.
  std::unordered_set<common::ID, common::IdHash> styles;
  // Keeps the shared StyleOp of each open Start, so that the End anchor points to the same object.
  std::unordered_map<common::ID, SharedStyleOp, common::IdHash> open;
  std::size_t next_mark = 0;
  for (;;) {
    auto next = encoded->spans.next();
    if (!next)
      return std::unexpected(invalid_spans(next.error()));
    if (!*next)
      break;
    const EncodedTextSpan& span = **next;
    auto peer = peer_at(*peers, span.peer_idx, kContext);
    if (!peer)
      return std::unexpected(std::move(peer.error()));
    auto lamport = decode_lamport_from_delta(span.counter, span.lamport_offset, kContext);
    if (!lamport)
      return std::unexpected(std::move(lamport.error()));
    if (span.len == -1) {
      // Undoes the step of one made in encoding: an End row with counter 8 looks for the style
      // with counter 7. The smallest counter is left as it is, because subtracting from it would
      // overflow.
      const common::Counter start = span.counter == std::numeric_limits<std::int32_t>::min()
                                        ? span.counter
                                        : span.counter - 1;
      const auto it = open.find(common::ID{*peer, start});
      // The End carries its style's Lamport time as the Start does.
      if (it == open.end() ||
          span.lamport_offset != lamport_sub_counter(it->second->lamport, it->second->cnt))
        return std::unexpected(failed("unmatched style end"));
      // The entry is erased once closed, so a second End for the same style finds nothing and is
      // refused.
      loader.push(RichtextStateChunk::new_style(std::move(it->second), AnchorType::End));
      open.erase(it);
    } else if (span.len < -1) {
      return std::unexpected(failed("invalid text span length"));
    } else if (span.len > 0) {
      // A chunk's characters take consecutive counters and Lamport times,
      // all within the 32-bit range.
      constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
      // Sums are taken in 64 bits so that the check itself cannot overflow. A counter of
      // 2147483647 with len 1 passes, with len 2 it is refused.
      if (span.counter + std::int64_t{span.len} - 1 > kMax ||
          std::int64_t{*lamport} + span.len - 1 > kMax)
        return std::unexpected(failed("text span ids overflow"));
      auto [piece, after] = text.split_at_unicode_pos(static_cast<std::size_t>(span.len));
      auto chunk =
          TextChunk::try_make(piece.bytes(), common::IdFull{*peer, *lamport, span.counter});
      // A chunk shorter than its row means the string ran out: for "abc" with two rows of len 2,
      // only "c" is left for the second.
      if (!chunk || chunk->unicode_len() < static_cast<std::uint32_t>(span.len))
        return std::unexpected(failed("text span exceeds value length"));
      loader.push(RichtextStateChunk(std::move(*chunk)));
      text = std::move(after);
    } else {
      if (next_mark >= encoded->marks.size())
        return std::unexpected(failed("missing style mark"));
      EncodedMark& mark = encoded->marks[next_mark++];
      if (mark.key_idx >= encoded->keys.size())
        return std::unexpected(failed("style key index out of range"));
      auto style = std::make_shared<const StyleOp>(StyleOp{
          *lamport, *peer, span.counter, encoded->keys[static_cast<std::size_t>(mark.key_idx)],
          std::move(mark.value), TextStyleInfoFlag{mark.info}});
      // Ids stay in `styles` after their End, unlike in `open`, so a style cannot start again even
      // once it is closed.
      if (!styles.insert(common::ID{*peer, span.counter}).second)
        return std::unexpected(failed("duplicate style mark"));
      // `open` takes a copy of the pointer first, because the push below moves `style` away.
      open.emplace(common::ID{*peer, span.counter}, style);
      loader.push(RichtextStateChunk::new_style(std::move(style), AnchorType::Start));
    }
  }
  // Rows and string must match exactly: "abc" with a single row of len 2 leaves "c" over and is
  // refused. Spare marks and open styles are refused likewise.
  if (text.len_bytes() > 0)
    return std::unexpected(failed("text value not fully covered"));
  if (next_mark < encoded->marks.size())
    return std::unexpected(failed("unused style mark"));
  if (!open.empty())
    return std::unexpected(failed("unclosed style mark"));
  // The state starts out holding the loader itself, with no tree built here.
  return RichtextState(idx, ctx.configure.text_style_config(), std::move(loader));
}

}  // namespace dorv::internal::state

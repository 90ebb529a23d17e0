// Reading change blocks at each depth the change store needs: the ranges from
// the leading numbers, the header, the key and container tables, and the
// changes with their ops. Every field is checked as it is read.
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "dorv/columnar/rows.h"
#include "dorv/columnar/to_dorv_error.h"
#include "dorv/common/leb128.h"
#include "dorv/common/utf8.h"
#include "dorv/common/wire.h"
#include "dorv/internal/encoding/container_arena.h"
#include "dorv/internal/encoding/decode_op.h"
#include "dorv/internal/encoding/position_arena.h"
#include "dorv/internal/encoding/value.h"
#include "dorv/internal/oplog/block_encode.h"
#include "dorv/internal/oplog/encoded_ops.h"
#include "encoded_block.h"

namespace dorv::internal {

using common::DorvError;

namespace {

constexpr std::size_t kMinRowLimit = 65'536;
// Together with the minimum, a block of 1,000 bytes may hold 65,536 + 4,000 = 69,536 rows.
constexpr std::size_t kRowsPerByte = 4;

std::unexpected<DorvError> corrupt() {
  return std::unexpected(DorvError(DorvError::DecodeDataCorruptionError{}));
}

std::string number_words(common::VarintError error) {
  return common::wire_error(error).message();
}

std::unexpected<DorvError> frame_error(std::string_view words) {
  return std::unexpected(
      DorvError(DorvError::DecodeError{"Decode block error " + std::string(words)}));
}

std::unexpected<DorvError> columnar_error(const columnar::ColumnarError& error) {
  return std::unexpected(columnar::to_dorv_error(error));
}

// Returns a header passed in as it is, so the tables already kept in it are used again. That
// header must belong to the same block.
std::expected<SharedBlockHeader, DorvError> header_of(const EncodedBlock& block,
                                                      SharedBlockHeader given) {
  if (given) {
    return given;
  }
  auto header =
      decode_changes_header(block.header, block.change_count, block.counter_start,
                            block.counter_length, block.lamport_start, block.lamport_length);
  if (!header) {
    return std::unexpected(std::move(header.error()));
  }
  return SharedBlockHeader(std::move(*header));
}

// Decodes the keys on first use and keeps them in the header. The pointer leads into the header,
// which must outlive it.
std::expected<const std::vector<common::InternalString>*, DorvError> keys_of(
    const EncodedBlock& block, const ChangesBlockHeader& header) {
  return header.keys.get_or_try_fill([&] { return decode_keys(block.keys); });
}

// Container rows are resolved through the key table and the header's peers, so the keys have to be
// decoded before this call.
std::expected<const std::vector<common::ContainerID>*, DorvError> cids_of(
    const EncodedBlock& block, const ChangesBlockHeader& header,
    const std::vector<common::InternalString>& keys) {
  return header.cids.get_or_try_fill(
      [&]() -> std::expected<std::vector<common::ContainerID>, DorvError> {
        auto table = ContainerArena::decode(block.cids);
        if (!table) {
          return columnar_error(table.error());
        }
        std::vector<common::ContainerID> ids;
        ids.reserve(table->rows.size());
        for (const EncodedContainer& row : table->rows) {
          auto id = row.as_container_id(keys, header.peers);
          if (!id) {
            return std::unexpected(std::move(id.error()));
          }
          ids.push_back(std::move(*id));
        }
        return ids;
      });
}

}  // namespace

// Splits a block into five LEB128 numbers and eight sections, each with its length in front. The
// sections are views into `bytes` and nothing is copied, so the input must stay alive while the
// block is used.
std::expected<EncodedBlock, DorvError> EncodedBlock::read(bytes::ByteView bytes) {
  EncodedBlock block;
  // The order of these pointers is the order of the fields in the block, and the same holds for
  // the sections below.
  for (std::uint32_t* number : {&block.counter_start, &block.counter_length, &block.lamport_start,
                                &block.lamport_length, &block.change_count}) {
    auto v = common::read_uleb128_u32(bytes);
    if (!v) {
      return frame_error(number_words(v.error()));
    }
    *number = *v;
  }
  for (bytes::ByteView* section :
       {&block.header, &block.change_meta, &block.cids, &block.keys, &block.positions, &block.ops,
        &block.delete_id_starts, &block.values}) {
    auto len = common::read_uleb128_u64(bytes);
    if (!len) {
      return frame_error(number_words(len.error()));
    }
    // Checked before the length is narrowed and used, so a section never runs past the input: a
    // length of 300 with 20 bytes left is reported as end of input.
    if (*len > bytes.size()) {
      return frame_error(number_words(common::VarintError::end_of_input));
    }
    *section = bytes.first(static_cast<std::size_t>(*len));
    bytes = bytes.subspan(static_cast<std::size_t>(*len));
  }
  return block;
}

// Reads the four leading numbers and nothing after them, which is enough to place a block without
// decoding it. The numbers 10, 5, 40 and 5 give counters 10..15 and lamports 40..45, with both
// ends exclusive.
std::expected<BlockRange, DorvError> decode_block_range(bytes::ByteView bytes) {
  static constexpr std::string_view kNames[] = {"counter start", "counter length", "lamport start",
                                                "lamport length"};
  std::uint32_t numbers[4];
  for (int i = 0; i < 4; ++i) {
    auto v = common::read_uleb128_u64(bytes);
    if (!v) {
      return std::unexpected(DorvError(DorvError::DecodeError{
          "Failed to read " + std::string(kNames[i]) + ": " + number_words(v.error())}));
    }
    numbers[i] = static_cast<std::uint32_t>(*v);
  }
  return BlockRange{numbers[0], numbers[0] + numbers[1], numbers[2], numbers[2] + numbers[3]};
}

std::expected<SharedBlockHeader, DorvError> decode_header(bytes::ByteView bytes) {
  auto block = EncodedBlock::read(bytes);
  if (!block) {
    return std::unexpected(std::move(block.error()));
  }
  // Passing no header forces a fresh decode.
  return header_of(*block, nullptr);
}

// Reads keys that stand one after another, each a LEB128 length and its UTF-8 text: the bytes 2,
// 'h', 'i', 1, 'x' give "hi" and "x". An empty section gives no keys, and a length of 0 gives an
// empty key.
std::expected<std::vector<common::InternalString>, DorvError> decode_keys(bytes::ByteView keys) {
  std::vector<common::InternalString> out;
  while (!keys.empty()) {
    auto len = common::read_uleb128_u64(keys);
    // A length that cannot be read and one that exceeds the remaining bytes both count as
    // corruption, without the more detailed message the frame errors carry.
    if (!len || *len > keys.size()) {
      return corrupt();
    }
    const auto text = keys.first(static_cast<std::size_t>(*len));
    if (!common::is_valid_utf8(text)) {
      return corrupt();
    }
    out.emplace_back(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    keys = keys.subspan(text.size());
  }
  return out;
}

// Fills the container table inside the header and returns that header, so a later decode_block
// given the same header does not decode the table again.
std::expected<SharedBlockHeader, DorvError> decode_cids(bytes::ByteView bytes,
                                                        SharedBlockHeader given) {
  auto block = EncodedBlock::read(bytes);
  if (!block) {
    return std::unexpected(std::move(block.error()));
  }
  auto header = header_of(*block, std::move(given));
  if (!header) {
    return header;
  }
  // The table is already there, so the keys and container sections need no reading.
  if ((*header)->cids.get() != nullptr) {
    return header;
  }
  auto keys = keys_of(*block, **header);
  if (!keys) {
    return std::unexpected(std::move(keys.error()));
  }
  // The result is checked for an error alone, because cids_of leaves the table in the header that
  // is returned.
  auto cids = cids_of(*block, **header, **keys);
  if (!cids) {
    return std::unexpected(std::move(cids.error()));
  }
  return header;
}

// Works in three stages: it decodes the header and tables, builds the changes without their ops,
// then reads the op rows and hands each to the change its counter falls in. An error at any stage
// returns no changes.
std::expected<std::vector<Change>, DorvError> decode_block(bytes::ByteView bytes,
                                                           SharedArena& arena,
                                                           SharedBlockHeader given) {
  auto block = EncodedBlock::read(bytes);
  if (!block) {
    return std::unexpected(std::move(block.error()));
  }
  auto shared_header = header_of(*block, std::move(given));
  if (!shared_header) {
    return std::unexpected(std::move(shared_header.error()));
  }
  const ChangesBlockHeader& header = **shared_header;
  const std::size_t n = header.change_count;
  auto meta = ChangeMetaColumns::read(block->change_meta, n);
  if (!meta) {
    return std::unexpected(std::move(meta.error()));
  }
  auto keys = keys_of(*block, header);
  if (!keys) {
    return std::unexpected(std::move(keys.error()));
  }
  std::vector<std::vector<std::uint8_t>> positions;
  // A block without positions has an empty section, which is not passed to the table decoder.
  if (!block->positions.empty()) {
    auto table = PositionArena::deserialize(block->positions);
    if (!table) {
      return columnar_error(table.error());
    }
    auto restored = table->try_parse_to_positions();
    if (!restored) {
      return std::unexpected(std::move(restored.error()));
    }
    positions = std::move(*restored);
  }
  auto cids = cids_of(*block, header, **keys);
  if (!cids) {
    return std::unexpected(std::move(cids.error()));
  }
  auto columns = EncodedOpsIter::deserialize(block->ops);
  if (!columns) {
    return columnar_error(columns.error());
  }
  IterableEncodedOp rows = std::move(*columns).into_iter();
  // decode_op draws on these entries as the rows need them, and the check at the end requires that
  // none is left over.
  auto delete_starts = DeleteStarts::open(block->delete_id_starts);
  if (!delete_starts) {
    return columnar_error(delete_starts.error());
  }

  // `counters` has one entry more than there are changes, with the block's end last, so change i
  // covers counters[i] up to counters[i + 1]. The loops below index these arrays without further
  // checks and depend on these sizes.
  if (header.counters.size() != n + 1 || header.deps.size() != n || header.lamports.size() != n ||
      meta->timestamps.size() != n) {
    return corrupt();
  }
  auto messages = meta->messages();
  if (!messages) {
    return std::unexpected(std::move(messages.error()));
  }
  std::vector<Change> changes;
  changes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Change change;
    change.id = {header.peer, header.counters[i]};
    change.deps = header.deps[i];
    change.lamport = header.lamports[i];
    change.timestamp = meta->timestamps[i];
    change.commit_msg = (*messages)[i];
    changes.push_back(std::move(change));
  }

  const auto& table = **cids;
  // One handle per table row, filled when an op first uses the container, so rows that no op names
  // are not registered in the arena.
  std::vector<std::optional<ContainerIdx>> handles(table.size());
  const ValueDecodeArena arenas(header.peers, **keys);
  // Values lie in one stream in row order, without offsets, so each row has to read its own before
  // the next row can.
  ValueReader values(block->values);
  // `running` is the counter of the next op and `j` the change being filled.
  common::Counter running = header.counter;
  std::size_t j = 0;
  // Moves past the changes the ops so far have filled (changes without ops
  // included).
  const auto skip_filled = [&] {
    // With counters 0, 3, 3 and 5, reaching 3 moves `j` from 0 past the empty change 1 to change
    // 2. The test on `j` comes first to keep the index inside the array.
    while (j < n && header.counters[j + 1] <= running) {
      ++j;
    }
  };
  // Run-length columns let a few bytes stand for a billion rows; a real block
  // holds far fewer ops than bytes, so rows beyond this are refused before
  // they take memory.
  const std::size_t max_rows = kMinRowLimit + kRowsPerByte * bytes.size();
  for (std::size_t taken = 0;; ++taken) {
    auto row = rows.next();
    if (!row) {
      return columnar_error(row.error());
    }
    if (!*row) {
      break;
    }
    // Tested after a row has been found, so a block with exactly the permitted number of rows
    // still passes.
    if (taken >= max_rows) {
      return corrupt();
    }
    const columnar::EncodedOp& op_row = **row;
    // The value kind comes from the row, while the peer and running counter tell the decoder which
    // op it belongs to.
    auto value =
        Value::decode(ValueKind::from_u8(op_row.value_type), values, **keys, header.peer, running);
    if (!value) {
      return std::unexpected(std::move(value.error()));
    }
    // This one test guards both `table` and `handles`, which have the same size.
    if (op_row.container_index >= table.size()) {
      return corrupt();
    }
    const common::ContainerID& id = table[op_row.container_index];
    auto content = decode_op(id, std::move(*value), *delete_starts, arena, arenas, positions,
                             op_row.prop, header.peer, running);
    if (!content) {
      return std::unexpected(std::move(content.error()));
    }
    auto& handle = handles[op_row.container_index];
    // Registration happens on the container's first op, and later ops of the same container reuse
    // the handle.
    if (!handle) {
      auto registered = arena.try_register_container(id);
      if (!registered) {
        return corrupt();
      }
      handle = *registered;
    }
    // An op of no atoms stays with the current change; any other op goes to
    // the first change not yet filled.
    if (op_row.len > 0) {
      // With counters 0, 2 and 4 and `running` at 2, an op with atoms moves `j` from 0 to 1, while
      // one without atoms is added to change 0.
      skip_filled();
    }
    // The row's length must be what its content spans, and the op must end
    // inside its change.
    common::Counter end;
    // The order of the tests matters: `j` is checked before it is used as an index, and the
    // addition stores `end` before it is compared. In a change that ends at 6, an op of 3 atoms at
    // counter 4 would end at 7 and is refused.
    if (j >= n || content->atom_len() != op_row.len ||
        __builtin_add_overflow(running, static_cast<std::int64_t>(op_row.len), &end) ||
        end > header.counters[j + 1]) {
      return corrupt();
    }
    changes[j].ops.push(Op(running, *handle, std::move(*content)));
    running = end;
  }
  // Passes the last filled change and any empty ones after it, so that `j` can reach `n`.
  skip_filled();
  // Every change must be filled, the ops must end exactly at the block's last counter, and each
  // delete start must have been used. A block whose rows stop early fails here, since no single
  // row would show it.
  if (j != n || running != header.counters[n] || !delete_starts->all_used()) {
    return corrupt();
  }
  return changes;
}

}  // namespace dorv::internal

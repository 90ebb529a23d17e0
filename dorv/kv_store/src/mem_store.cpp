// MemKvStore: reads through the memtable and the tables, writes into the
// memtable, exports into one table, imports by stacking tables.
#include "dorv/kv_store/mem_store.h"
#include "dorv/bytes/bytes.h"

#include <algorithm>
#include <limits>

#include "debug_bytes.h"
#include "merge_iter.h"
#include "sstable.h"

namespace dorv::kv_store {

namespace {

// Keeps recent writes in a memtable above a stack of immutable tables, where the last table in the
// vector is the newest. Reads try the memtable first and then the tables from newest to oldest,
// and the first copy of a key found decides the result. An empty value is a removal marker: it
// hides older copies and reads as absent. Exports fold all layers into one table that replaces
// them, and imports push another table on top without touching the memtable.
std::size_t saturating_add(std::size_t a, std::size_t b) {
  std::size_t out;
  return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<std::size_t>::max() : out;
}

// A key longer than an image's 16-bit key lengths can carry is refused: no
// export could write it back.
KvResult<void> check_key_size(bytes::ByteView key) {
  if (key.size() > kMaxKeySize) {
    return std::unexpected(common::DorvError::ArgErr{
        "a key of " + std::to_string(key.size()) + " bytes is longer than the " +
        std::to_string(kMaxKeySize) + " bytes a store key may have"});
  }
  return {};
}

common::DorvError damaged_table() {
  return common::DorvError::DecodeDataCorruptionError{};
}

// Whether a memtable range from `start` to `end` selects anything at all.
bool bounds_can_select(const Bound& start, const Bound& end) {
  // Reversed bounds must be caught here, because they would put the memtable's start iterator past
  // its end iterator, and the scan stops only when the two meet. Equal keys select something only
  // when both bounds are included: from 5 to 5 inclusive is one key, while excluding either side
  // leaves none.
  if (start.is_unbounded() || end.is_unbounded()) {
    return true;
  }
  auto c = bytes::compare(start.key, end.key);
  if (c > 0) {
    return false;
  }
  return c < 0 || (start.kind == Bound::Kind::included && end.kind == Bound::Kind::included);
}

}  // namespace

// Skips `n` entries and returns the one after them, so nth(0) equals next(). An error or the end
// of the scan met while skipping is returned at once.
KvResult<std::optional<KvPair>> KvScan::nth(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    auto skipped = next();
    if (!skipped || !*skipped) {
      return skipped;
    }
  }
  return next();
}

KvResult<std::optional<KvPair>> KvScan::nth_back(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    auto skipped = next_back();
    if (!skipped || !*skipped) {
      return skipped;
    }
  }
  return next_back();
}

MemKvStore::MemKvStore(MemKvStoreOptions options)
    : block_size_(options.block_size),
      compression_type_(options.compression_type),
      should_encode_none_(options.should_encode_none),
      max_image_size_(options.max_image_size) {}

MemKvStore::~MemKvStore() = default;

std::size_t MemKvStore::table_count() const {
  return ss_table_.size();
}

KvStoreHandle MemKvStore::new_shared(MemKvStoreOptions options) {
  return std::make_shared<LockedKvStore>(std::make_unique<MemKvStore>(options));
}

std::string MemKvStore::debug() const {
  std::string mem = "{";
  bool first = true;
  for (const auto& [k, v] : mem_table_) {
    mem += (first ? "" : ", ") + debug_bytes(k) + ": " + debug_bytes(v);
    first = false;
  }
  mem += "}";
  std::string tables = "[";
  for (std::size_t i = 0; i < ss_table_.size(); ++i) {
    tables += (i ? ", " : "") + ss_table_[i].debug();
  }
  tables += "]";
  return "MemKvStore { mem_table: " + mem + ", ss_table: " + tables +
         ", block_size: " + std::to_string(block_size_) +
         ", compression_type: " + std::string(debug_name(compression_type_)) +
         ", should_encode_none: " + (should_encode_none_ ? "true" : "false") + " }";
}

KvResult<std::optional<bytes::BytesSlice>> MemKvStore::get(bytes::ByteView key) const {
  if (key.empty()) {
    return std::nullopt;
  }
  // A memtable hit settles the lookup even when it is a marker; going on to the tables would bring
  // a removed value back.
  if (auto it = mem_table_.find(key); it != mem_table_.end()) {
    return it->second.empty() ? std::nullopt : std::optional(it->second);
  }
  for (auto table = ss_table_.rbegin(); table != ss_table_.rend(); ++table) {
    auto value = table->get(key);
    // A block that cannot be read ends the lookup with an error; falling through to an older table
    // could return an outdated value.
    if (!value) {
      return value;
    }
    if (*value) {
      // A marker in a newer table hides the key in all older ones.
      return (*value)->empty() ? std::nullopt : *value;
    }
  }
  return std::nullopt;
}

// Stores into the memtable only, so table copies are hidden, not changed. An empty value acts as a
// removal, and an empty key is accepted but ignored.
KvResult<void> MemKvStore::set(bytes::ByteView key, bytes::BytesSlice value) {
  if (auto checked = check_key_size(key); !checked) {
    return checked;
  }
  if (key.empty()) {
    return {};
  }
  if (auto it = mem_table_.find(key); it != mem_table_.end()) {
    it->second = std::move(value);
    return {};
  }
  mem_table_.emplace(bytes::BytesSlice::from_bytes(key), std::move(value));
  return {};
}

KvResult<bool> MemKvStore::compare_and_swap(bytes::ByteView key,
                                            std::optional<bytes::ByteView> expected,
                                            bytes::BytesSlice new_value) {
  if (auto checked = check_key_size(key); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (key.empty()) {
    return false;
  }
  auto current = get(key);
  if (!current) {
    return std::unexpected(std::move(current.error()));
  }
  // A present value must equal `expected`, and an absent one matches only when `expected` is
  // absent too. Since get() reports removed keys and empty values as absent, an expected value
  // that is empty never matches.
  bool matches = *current ? expected && bytes::compare(**current, *expected) == 0 : !expected;
  if (!matches) {
    return false;
  }
  if (auto written = set(key, std::move(new_value)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return true;
}

// Returns the value visible before the removal. The marker is written even if the key was not
// found, but not when the lookup fails, so an error leaves the store unchanged.
KvResult<std::optional<bytes::BytesSlice>> MemKvStore::remove(bytes::ByteView key) {
  auto previous = get(key);
  // An over-long key cannot be present, so there is nothing to mark.
  if (previous && key.size() <= kMaxKeySize) {
    (void)set(key, bytes::BytesSlice());  // the key's size is checked: cannot fail
  }
  return previous;
}

KvResult<bool> MemKvStore::contains_key(bytes::ByteView key) const {
  auto value = get(key);
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  return value->has_value();
}

// Pairs a memtable range with one iterator per table and leaves the merging to MemStoreIterator.
// The result holds iterators into the memtable, so it must not outlive the store or be used after
// an export has cleared the memtable.
std::unique_ptr<KvScan> MemKvStore::scan(const Bound& start, const Bound& end) const {
  auto lo = mem_table_.end();
  auto hi = mem_table_.end();
  std::vector<SsTableIter> iters;
  if (bounds_can_select(start, end)) {
    // The range is half-open. An included start uses lower_bound to keep its key and an excluded
    // one upper_bound to skip it; for the end the two are swapped.
    lo = start.is_unbounded()                  ? mem_table_.begin()
         : start.kind == Bound::Kind::included ? mem_table_.lower_bound(bytes::ByteView(start.key))
                                               : mem_table_.upper_bound(bytes::ByteView(start.key));
    hi = end.is_unbounded()                  ? mem_table_.end()
         : end.kind == Bound::Kind::included ? mem_table_.upper_bound(bytes::ByteView(end.key))
                                             : mem_table_.lower_bound(bytes::ByteView(end.key));
    // Newest first, because MergeIterator settles equal keys by position in this list.
    for (auto table = ss_table_.rbegin(); table != ss_table_.rend(); ++table) {
      iters.push_back(SsTableIter::new_scan(*table, start, end));
    }
  }
  return std::make_unique<detail::MemStoreIterator>(lo, hi, detail::MergeIterator(std::move(iters)),
                                                    true);
}

// Counts by walking the whole merged scan, since only the merge knows which copies are hidden or
// removed. The cost grows with the store, and a damaged block turns the count into an error.
KvResult<std::size_t> MemKvStore::size() const {
  auto all = scan(Bound::unbounded(), Bound::unbounded());
  std::size_t n = 0;
  while (true) {
    auto entry = all->next();
    if (!entry) {
      return std::unexpected(std::move(entry.error()));
    }
    if (!*entry) {
      return n;
    }
    ++n;
  }
}

KvResult<bool> MemKvStore::empty() const {
  auto first = scan(Bound::unbounded(), Bound::unbounded())->next();
  if (!first) {
    return std::unexpected(std::move(first.error()));
  }
  return !first->has_value();
}

// Measures what is held, not what is visible: markers, hidden copies and whole table images count,
// so the total can be above zero while empty() is true.
std::size_t MemKvStore::byte_size() const {
  std::size_t total = 0;
  for (const auto& [k, v] : mem_table_) {
    total += k.size() + v.size();
  }
  for (const SsTable& table : ss_table_) {
    total += table.data().size();
  }
  return total;
}

SsTableBuilder MemKvStore::new_builder() const {
  return SsTableBuilder(block_size_, compression_type_, should_encode_none_, max_image_size_);
}

bool MemKvStore::holds_damaged_table() const {
  return std::any_of(ss_table_.begin(), ss_table_.end(),
                     [](const SsTable& table) { return table.damaged(); });
}

KvResult<bytes::BytesSlice> MemKvStore::export_all() {
  // An image without the entries of a damaged block would lose them for
  // good; the store keeps its tables until the damage is dealt with.
  if (holds_damaged_table()) {
    return std::unexpected(damaged_table());
  }
  // The single table already is the complete image, so it is returned without encoding anything.
  // This is also the state a non-empty export leaves behind.
  if (mem_table_.empty() && ss_table_.size() == 1) {
    return ss_table_.front().data();
  }
  if (ss_table_.size() == 1) {
    return export_with_encoded_block();
  }
  return export_by_merge();
}

// One table and a non-empty memtable: blocks no memtable entry falls into are
// carried over whole; only the others are encoded again.
KvResult<bytes::BytesSlice> MemKvStore::export_with_encoded_block() {
  const SsTable& table = ss_table_.front();
  const std::size_t image = table.data().size();
  std::size_t mem_bytes = 0;
  for (const auto& [k, v] : mem_table_) {
    // Counts key, value and 8 more bytes per entry. Saturation pins the sum at the maximum instead
    // of letting it wrap to a small one.
    mem_bytes = saturating_add(mem_bytes, saturating_add(k.size() + v.size(), 8));
  }
  SsTableBuilder builder = new_builder();
  // Room for the old image, one block, and the memtable's share capped at a quarter of the image
  // or one block, whichever is larger. With blocks of 4096, an image of 100000 and 60000 memtable
  // bytes, that is 4096 + 100000 + 25000 = 129096.
  std::size_t reserve = saturating_add(saturating_add(block_size_, image),
                                       std::min(std::max(image / 4, block_size_), mem_bytes));
  builder.reserve(std::max<std::size_t>(reserve, 5));

  // The table is walked block by block; a block that does not decode ends
  // the walk as damaged and fails the export.
  SsTableIter blocks = SsTableIter::new_scan(table, Bound::unbounded(), Bound::unbounded());
  // True when the current block's last key lies below `key`, so the whole block does. It needs a
  // current block, hence the is_finished() test ahead of each call.
  auto before = [&](const bytes::BytesSlice& key) {
    const Block& block = *blocks.current_block();
    return block.compare_key_at(block.size() - 1, key) < 0;
  };
  auto mem = mem_table_.begin();
  while (mem != mem_table_.end() && !blocks.damaged()) {
    while (!blocks.is_finished() && before(mem->first)) {
      builder.add_new_block(*blocks.current_block());
      blocks.next_block();
    }
    auto block = blocks.current_block();
    // The memtable key falls in the gap before this block, or no block is left, so it is added
    // alone and the block stays current for the next key.
    if (!block || block->first_key() > mem->first) {
      builder.add(mem->first, mem->second);
      ++mem;
      continue;
    }
    // Merges the block with the memtable keys in its range; on equal keys the memtable entry
    // replaces the block's. With block keys b, d and memtable keys b, c, e the output is the
    // memtable's b, then c, then the block's d, while e waits for the next round.
    for (std::size_t e = 0; e < block->size(); ++e) {
      while (mem != mem_table_.end() && block->compare_key_at(e, mem->first) > 0) {
        builder.add(mem->first, mem->second);
        ++mem;
      }
      if (mem != mem_table_.end() && block->compare_key_at(e, mem->first) == 0) {
        builder.add(mem->first, mem->second);
        ++mem;
      } else {
        builder.add(block->key_at(e), block->value_at(e));
      }
    }
    blocks.next_block();
  }
  // The memtable has run out, so the remaining blocks are carried over whole.
  while (!blocks.is_finished()) {
    builder.add_new_block(*blocks.current_block());
    blocks.next_block();
  }
  // Tested before finish_export(), which drops the memtable and the old table; a failed export
  // leaves both in place.
  if (blocks.damaged()) {
    return std::unexpected(damaged_table());
  }
  return finish_export(std::move(builder));
}

KvResult<bytes::BytesSlice> MemKvStore::export_by_merge() {
  std::vector<SsTableIter> iters;
  for (auto table = ss_table_.rbegin(); table != ss_table_.rend(); ++table) {
    iters.push_back(SsTableIter::new_scan(*table, Bound::unbounded(), Bound::unbounded()));
  }
  // Passing false keeps removal markers in the stream, so the builder receives them as entries
  // with empty values.
  detail::MemStoreIterator all(mem_table_.begin(), mem_table_.end(),
                               detail::MergeIterator(std::move(iters)), false);
  SsTableBuilder builder = new_builder();
  while (true) {
    auto entry = all.next();
    if (!entry) {
      return std::unexpected(std::move(entry.error()));
    }
    if (!*entry) {
      break;
    }
    builder.add((*entry)->first, (*entry)->second);
  }
  return finish_export(std::move(builder));
}

// Builds the image first and replaces the store's contents only on success, so a build error loses
// nothing. An empty builder gives an empty image and leaves the memtable and tables as they are.
KvResult<bytes::BytesSlice> MemKvStore::finish_export(SsTableBuilder builder) {
  if (builder.empty()) {
    return bytes::BytesSlice();
  }
  auto built = std::move(builder).build();
  if (!built) {
    return std::unexpected(std::move(built.error()));
  }
  SsTable table = std::move(*built);
  // Taken before the table is moved into the vector below.
  bytes::BytesSlice image = table.data();
  mem_table_.clear();
  ss_table_.clear();
  ss_table_.push_back(std::move(table));
  return image;
}

KvResult<void> MemKvStore::import_with(bytes::BytesSlice image, bool check_checksum) {
  // An empty image is what exporting without entries produces, so importing it does nothing.
  if (image.empty()) {
    return {};
  }
  // Blocks are not decoded here; one that does not decode shows up only when it is read.
  auto table = SsTable::import_all_with(std::move(image), false, check_checksum);
  if (!table) {
    return std::unexpected(std::move(table.error()));
  }
  // The end of the vector is the newest position, so this table overrides earlier imports but not
  // the memtable.
  ss_table_.push_back(std::move(*table));
  return {};
}

KvResult<void> MemKvStore::import_all(bytes::BytesSlice image) {
  return import_with(std::move(image), true);
}

KvResult<void> MemKvStore::import_all_unchecked(bytes::BytesSlice image) {
  // Skips only the per-block checksums; the checksum over the block metadata is still verified.
  return import_with(std::move(image), false);
}

KvStoreHandle MemKvStore::clone_store() const {
  auto copy = std::make_unique<MemKvStore>(
      MemKvStoreOptions{block_size_, compression_type_, should_encode_none_, max_image_size_});
  // Copying a table gives the copy a block cache of its own that starts empty, so the clone
  // decodes blocks anew.
  copy->mem_table_ = mem_table_;
  copy->ss_table_ = ss_table_;
  return std::make_shared<LockedKvStore>(std::move(copy));
}

}  // namespace dorv::kv_store

// InternalString and the process-wide interned-string set.
//
// Interning takes the set's lock for one lookup-and-insert. After an insert,
// once the set's capacity reaches the sweep threshold (65,536 at first, then
// doubled each time), entries that only the set still holds are removed, and
// the set is shrunk when more were removed than half of those that remain.
// Releasing a handle whose text is held by exactly it and the set removes the
// entry under the lock. The holder count is read before the lock, so a text
// can leave the set while another thread has just taken a share; a later
// interning then makes a second copy, which is harmless since all comparisons
// work on the text.
#include "dorv/common/internal_string.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "dorv/common/detail/string_set_probe.h"
#include "dorv/common/hash.h"
#include "dorv/common/utf8.h"

namespace dorv::common {

static_assert(std::endian::native == std::endian::little,
              "the inline form keeps its tag in the lowest byte");

namespace detail {

struct alignas(8) InternedText {
  std::atomic<std::size_t> holders;
  std::string text;
};

}  // namespace detail

namespace {

using detail::InternedText;

struct TextOfEntryHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return hash_text(s); }
  std::size_t operator()(const InternedText* p) const { return hash_text(p->text); }
};

struct TextOfEntryEq {
  using is_transparent = void;
  static std::string_view text(std::string_view s) { return s; }
  static std::string_view text(const InternedText* p) { return p->text; }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return text(a) == text(b);
  }
};

struct StringSet {
  std::mutex mutex;
  std::unordered_set<InternedText*, TextOfEntryHash, TextOfEntryEq> entries;
  std::size_t sweep_threshold = 65536;

  std::size_t capacity() const {
    return static_cast<std::size_t>(static_cast<double>(entries.bucket_count()) *
                                    entries.max_load_factor());
  }
};

StringSet& string_set() {
  static StringSet* set = new StringSet();  // lives for the whole process
  return *set;
}

void drop_share(InternedText* p) {
  if (p->holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete p;
}

void sweep(StringSet& set) {
  std::size_t removed = 0;
  for (auto it = set.entries.begin(); it != set.entries.end();) {
    if ((*it)->holders.load(std::memory_order_acquire) == 1) {
      InternedText* p = *it;
      it = set.entries.erase(it);
      drop_share(p);
      ++removed;
    } else {
      ++it;
    }
  }
  if (removed > set.entries.size() / 2)
    set.entries.rehash(0);
  set.sweep_threshold *= 2;
}

// Returns the entry for `text` with one share taken for the caller.
InternedText* get_or_init_internalized_string(std::string_view text) {
  StringSet& set = string_set();
  std::lock_guard lock(set.mutex);
  if (auto it = set.entries.find(text); it != set.entries.end()) {
    (*it)->holders.fetch_add(1, std::memory_order_relaxed);
    return *it;
  }
  auto* p = new InternedText{{2}, std::string(text)};  // the set's share and the caller's
  set.entries.insert(p);
  if (set.capacity() >= set.sweep_threshold)
    sweep(set);
  return p;
}

void release_interned(InternedText* p) {
  if (p->holders.load(std::memory_order_acquire) == 2) {
    StringSet& set = string_set();
    std::lock_guard lock(set.mutex);
    auto it = set.entries.find(std::string_view(p->text));
    if (it != set.entries.end() && *it == p) {
      set.entries.erase(it);
      drop_share(p);  // the set's share; ours remains until below
      if (set.capacity() > 128 && set.entries.size() < set.capacity() / 2)
        set.entries.rehash(0);
    }
  }
  drop_share(p);
}

constexpr std::uintptr_t inline_tag(std::size_t len) {
  return len * 16 + 1;
}

}  // namespace

InternalString::InternalString() noexcept : repr_(inline_tag(0)) {}

InternalString::InternalString(std::string_view text) {
  if (text.size() <= 7) {
    std::uint8_t bytes[sizeof(std::uintptr_t)] = {};
    bytes[0] = static_cast<std::uint8_t>(inline_tag(text.size()));
    std::memcpy(bytes + 1, text.data(), text.size());
    std::memcpy(&repr_, bytes, sizeof repr_);
    return;
  }
  repr_ = reinterpret_cast<std::uintptr_t>(get_or_init_internalized_string(text));
}

InternalString::InternalString(const InternalString& other) noexcept : repr_(other.repr_) {
  if (!is_inline())
    interned()->holders.fetch_add(1, std::memory_order_relaxed);
}

InternalString::InternalString(InternalString&& other) noexcept : repr_(other.repr_) {
  other.repr_ = inline_tag(0);
}

InternalString& InternalString::operator=(const InternalString& other) noexcept {
  if (this != &other) {
    InternalString copy(other);
    *this = std::move(copy);
  }
  return *this;
}

InternalString& InternalString::operator=(InternalString&& other) noexcept {
  if (this != &other) {
    release();
    repr_ = other.repr_;
    other.repr_ = inline_tag(0);
  }
  return *this;
}

InternalString::~InternalString() {
  release();
}

void InternalString::release() noexcept {
  if (!is_inline())
    release_interned(interned());
  repr_ = inline_tag(0);
}

std::string_view InternalString::as_str() const noexcept {
  if (!is_inline())
    return interned()->text;
  const auto* bytes = reinterpret_cast<const char*>(&repr_);
  return std::string_view(bytes + 1, static_cast<std::uint8_t>(bytes[0]) >> 4);
}

WireResult<InternalString> InternalString::read_from(WireReader& in) {
  auto text = in.text();
  if (!text)
    return std::unexpected(text.error());
  return InternalString(*text);
}

std::string to_string(const InternalString& s) {
  return std::string(s.as_str());
}

std::string to_debug_string(const InternalString& s) {
  return "InternalString(" + debug_quoted(s.as_str()) + ")";
}

std::size_t InternalStringHash::operator()(std::string_view s) const {
  return hash_text(s);
}

namespace detail {

std::size_t interned_string_count() {
  auto& set = string_set();
  std::lock_guard lock(set.mutex);
  return set.entries.size();
}

bool is_interned(std::string_view text) {
  auto& set = string_set();
  std::lock_guard lock(set.mutex);
  return set.entries.contains(text);
}

std::size_t string_set_sweep_threshold() {
  auto& set = string_set();
  std::lock_guard lock(set.mutex);
  return set.sweep_threshold;
}

std::size_t string_set_capacity() {
  auto& set = string_set();
  std::lock_guard lock(set.mutex);
  return set.capacity();
}

}  // namespace detail
}  // namespace dorv::common

// Mergeable child containers: names, payload validation, parsing and markers.
#include "dorv/common/mergeable.h"
#include "dorv/bytes/bytes.h"

#include <array>

#include "dorv/base/panic.h"
#include "dorv/common/detail/marker_check.h"
#include "dorv/common/error.h"
#include "dorv/common/leb128.h"

namespace dorv::common {
namespace {

// Builds and reads root container names that stand for the child of a map at a given key, and
// checks the markers for such children. After a fixed prefix, a name has a head for the outermost
// parent, "@" peer ":" counter or "$" and an escaped root name, then ">" and an escaped key for
// each level. new_mergeable adds one level and parse_mergeable takes one off. A marker is a small
// binary value holding the child's type and a checksum over its place;
// translate_mergeable_marker_value turns a valid one into the child's ID.
constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

int digit_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 10;
  return -1;
}

bool starts_with_prefix(std::string_view s) {
  return s.starts_with(kMergeablePrefix);
}

// Base-36 digits without leading zero ("0" alone allowed) whose value fits in
// `limit`.
std::optional<std::uint64_t> parse_base36(std::string_view text, std::uint64_t limit) {
  if (text.empty() || (text.size() > 1 && text[0] == '0'))
    return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const int d = digit_value(c);
    if (d < 0)
      return std::nullopt;
    // Tests value * 36 + d > limit without overflowing. With limit 2147483647, "zik0zj" just
    // passes and "zik0zk" fails. The limit must be at least 35, or the subtraction would wrap.
    if (value > (limit - static_cast<std::uint64_t>(d)) / 36)
      return std::nullopt;
    value = value * 36 + static_cast<std::uint64_t>(d);
  }
  return value;
}

// The offset of the first unescaped ">" (a backslash escapes the next byte).
std::optional<std::size_t> find_first_separator(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '>') {
      return i;
    }
  }
  return std::nullopt;
}

// "@" peer ":" counter, read as written.
std::optional<ContainerID> parse_normal_head(std::string_view head) {
  if (!head.starts_with('@'))
    return std::nullopt;
  const auto colon = head.find(':');
  if (colon == std::string_view::npos)
    return std::nullopt;
  // "@a:1f" gives peer 10 and counter 51. The colon is at index 1 or later because the head starts
  // with "@", so colon - 1 cannot wrap.
  auto peer = parse_base36(head.substr(1, colon - 1), UINT64_MAX);
  auto counter = parse_i32_base36(head.substr(colon + 1));
  if (!peer || !counter)
    return std::nullopt;
  // The type is not written in the head; it is a map because new_mergeable accepts no other
  // parent.
  return ContainerID::new_normal({*peer, *counter}, ContainerType::map());
}

bool valid_plain_root_name(std::string_view name) {
  return !name.empty() && !starts_with_prefix(name) && name.find('\0') == std::string_view::npos &&
         name.find('/') == std::string_view::npos;
}

bool valid_escaped_root_head(std::string_view name) {
  if (!valid_plain_root_name(name))
    return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\')
      continue;
    // Just these two escapes are valid in a root head. A root name may not contain "/" or NUL, so
    // their escapes have no place here.
    if (i + 1 >= name.size() || (name[i + 1] != '>' && name[i + 1] != '\\'))
      return false;
    ++i;
  }
  return true;
}

// Covers the keys of all levels at once: an unescaped ">" is let through as a further separator,
// and empty keys are allowed.
bool valid_tail(std::string_view tail) {
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    if (c == '\0' || c == '/')
      return false;
    if (c != '\\')
      continue;
    if (i + 1 >= tail.size())
      return false;
    const char e = tail[i + 1];
    if (e != '\\' && e != '>' && e != 's' && e != '0')
      return false;
    ++i;
  }
  return true;
}

std::vector<std::uint8_t> marker_checked_bytes(const ContainerID& parent, std::string_view key,
                                               std::uint8_t type_code) {
  std::vector<std::uint8_t> bytes(detail::kMergeableMarkerLabel.begin(),
                                  detail::kMergeableMarkerLabel.end());
  const auto parent_bytes = parent.to_bytes();
  // The lengths fix where the parent ends and the key begins. Without them, bytes moved from one
  // to the other would give the same checksum input.
  put_uleb128(bytes, parent_bytes.size());
  bytes.insert(bytes.end(), parent_bytes.begin(), parent_bytes.end());
  put_uleb128(bytes, key.size());
  bytes.insert(bytes.end(), key.begin(), key.end());
  bytes.push_back(type_code);
  return bytes;
}

}  // namespace

namespace detail {

std::uint32_t crc32_ieee(bytes::ByteView bytes) {
  // Built once, on first use; initialization of a local static is thread-safe. Each entry is the
  // effect of one byte, worked out bit by bit from the lowest.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Starting from all ones makes leading zero bytes count. With the final inversion, empty input
  // gives 0 and "123456789" gives 0xCBF43926.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes)
    crc = table[(crc ^ b) & 0xff] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::uint32_t mergeable_marker_crc(const ContainerID& parent, std::string_view key,
                                   std::uint8_t type_code) {
  return crc32_ieee(marker_checked_bytes(parent, key, type_code));
}

}  // namespace detail

bool check_root_container_name(std::string_view name) {
  return !name.empty() && !starts_with_prefix(name) && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

void push_u64_base36(std::string& text, std::uint64_t n) {
  // The largest 64-bit value has 13 digits in base 36, so the buffer suffices.
  char buf[16];
  std::size_t len = 0;
  // Digits come out lowest first and are appended in reverse: 51 yields "f", then "1", and is
  // written "1f". The body runs at least once, so 0 is written as "0".
  do {
    buf[len++] = kDigits[n % 36];
    n /= 36;
  } while (n != 0);
  while (len > 0)
    text += buf[--len];
}

std::optional<std::int32_t> parse_i32_base36(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative)
    text.remove_prefix(1);
  // The negative side reaches one further, so INT32_MIN can be read. "-0" is refused below, which
  // together with the ban on leading zeros leaves each number one spelling.
  auto magnitude = parse_base36(text, negative ? 2147483648ULL : 2147483647ULL);
  if (!magnitude || (negative && *magnitude == 0))
    return std::nullopt;
  const auto m = static_cast<std::int64_t>(*magnitude);
  return static_cast<std::int32_t>(negative ? -m : m);
}

// The result contains no bare ">", "/" or NUL, so an unescaped ">" in a payload is a separator.
// The key "a/b>c" becomes "a\sb\>c".
void push_mergeable_escaped(std::string& text, std::string_view raw) {
  for (char c : raw) {
    switch (c) {
      case '\\':
        text += "\\\\";
        break;
      case '>':
        text += "\\>";
        break;
      case '/':
        text += "\\s";
        break;
      case '\0':
        text += "\\0";
        break;
      default:
        text += c;
    }
  }
}

// Undoes push_mergeable_escaped. A bare "/" or NUL, an unknown escape or a trailing backslash
// gives nullopt, but a bare ">" is copied, so callers must split at separators first.
std::optional<std::string> decode_mergeable_segment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (std::size_t i = 0; i < segment.size(); ++i) {
    const char c = segment[i];
    if (c == '/' || c == '\0')
      return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 >= segment.size())
      return std::nullopt;
    switch (segment[++i]) {
      case '\\':
        out += '\\';
        break;
      case '>':
        out += '>';
        break;
      case 's':
        out += '/';
        break;
      case '0':
        out += '\0';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

// Scans from the front because whether a ">" is escaped depends on the backslashes before it: in
// "a\\>b" the two backslashes form one escaped backslash and the ">" separates. A trailing
// backslash gives nullopt, the same result as no separator.
std::optional<std::size_t> find_last_mergeable_separator(std::string_view payload) {
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    if (payload[i] == '\\') {
      if (i + 1 >= payload.size())
        return std::nullopt;
      ++i;
    } else if (payload[i] == '>') {
      last = i;
    }
  }
  return last;
}

bool validate_mergeable_payload(std::string_view payload) {
  // The first separator ends the head, and everything after it is keys. parse_mergeable uses the
  // last separator instead, to peel off the innermost key.
  const auto sep = find_first_separator(payload);
  if (!sep)
    return false;
  const auto head = payload.substr(0, *sep);
  const bool head_ok = head.starts_with('@')   ? parse_normal_head(head).has_value()
                       : head.starts_with('$') ? valid_escaped_root_head(head.substr(1))
                                               : false;
  return head_ok && valid_tail(payload.substr(*sep + 1));
}

ContainerID ContainerID::new_mergeable(const ContainerID& parent, std::string_view key,
                                       ContainerType child_type) {
  // Callers with a parent of unknown type must test it first, as translate_mergeable_marker_value
  // does.
  if (parent.container_type() != ContainerType::map()) {
    base::panic("mergeable child parent must be a map");
  }
  std::string name(kMergeablePrefix);
  if (const auto* n = parent.as_normal()) {
    name += '@';
    push_u64_base36(name, n->peer);
    name += ':';
    // Widened so that INT32_MIN can be negated.
    const std::int64_t counter = n->counter;
    if (counter < 0)
      name += '-';
    push_u64_base36(name, static_cast<std::uint64_t>(counter < 0 ? -counter : counter));
  } else if (parent.is_mergeable()) {
    // The parent's payload is already escaped and is copied as it stands. Escaping it again would
    // turn its separators into key text. Under "@a:1f>k", the key "j" gives "@a:1f>k>j".
    name += parent.as_root()->name.as_str().substr(kMergeablePrefix.size());
  } else {
    name += '$';
    push_mergeable_escaped(name, parent.as_root()->name.as_str());
  }
  name += '>';
  push_mergeable_escaped(name, key);
  return new_root(name, child_type);
}

// The prefix alone is not enough; the payload must also parse. The container's own type plays no
// part.
bool ContainerID::is_mergeable() const {
  const auto* r = as_root();
  if (!r)
    return false;
  const auto name = r->name.as_str();
  return starts_with_prefix(name) &&
         validate_mergeable_payload(name.substr(kMergeablePrefix.size()));
}

std::optional<std::pair<ContainerID, std::string>> ContainerID::parse_mergeable() const {
  if (!is_mergeable())
    return std::nullopt;
  const auto payload = as_root()->name.as_str().substr(kMergeablePrefix.size());
  const auto sep = find_last_mergeable_separator(payload);
  if (!sep)
    return std::nullopt;
  const auto parent_part = payload.substr(0, *sep);
  auto key = decode_mergeable_segment(payload.substr(*sep + 1));
  if (!key)
    return std::nullopt;
  // A separator left in the parent part means the parent is itself mergeable. Its name is rebuilt
  // from the still escaped text, so "@a:1f>k>j" yields the parent payload "@a:1f>k" and the key
  // "j".
  if (find_last_mergeable_separator(parent_part)) {
    std::string parent_name(kMergeablePrefix);
    parent_name += parent_part;
    return std::pair{new_root(parent_name, ContainerType::map()), std::move(*key)};
  }
  // With no separator left, this is the head of a normal or plain root parent, and just here is it
  // unescaped.
  auto parent_text = decode_mergeable_segment(parent_part);
  if (!parent_text)
    return std::nullopt;
  if (auto normal = parse_normal_head(*parent_text))
    return std::pair{*normal, std::move(*key)};
  if (parent_text->starts_with('$')) {
    const std::string_view name = std::string_view(*parent_text).substr(1);
    if (valid_plain_root_name(name)) {
      return std::pair{new_root(name, ContainerType::map()), std::move(*key)};
    }
  }
  return std::nullopt;
}

std::optional<ContainerType> parse_mergeable_marker(const ContainerID& parent, std::string_view key,
                                                    const DorvValue& value) {
  const auto* binary = value.get<DorvBinaryValue>();
  if (!binary || (*binary)->size() != 8)
    return std::nullopt;
  const auto& b = **binary;
  // Four fixed bytes, then the type code. The upper bound on the code is what allows the unchecked
  // dereference at the end.
  if (b[0] != 0x00 || b[1] != 'D' || b[2] != 'M' || b[3] != 0x01 || b[4] > 4)
    return std::nullopt;
  // The checksum covers the parent, the key and the type code, so a marker copied to another place
  // is normally not recognized there.
  const std::uint32_t crc = detail::mergeable_marker_crc(parent, key, b[4]);
  // The low 24 bits are stored, highest byte first: a checksum of 0xCBF43926 is kept as F4 39 26.
  if (b[5] != ((crc >> 16) & 0xff) || b[6] != ((crc >> 8) & 0xff) || b[7] != (crc & 0xff)) {
    return std::nullopt;
  }
  return *ContainerType::from_byte_code(b[4]);  // 0 to 4, checked above
}

DorvValue translate_mergeable_marker_value(const ContainerID& parent, std::string_view key,
                                           const DorvValue& value) {
  // Must come before new_mergeable, which panics for a parent that is not a map. Values that are
  // not markers for this place are returned unchanged.
  if (parent.container_type() != ContainerType::map())
    return value;
  auto type = parse_mergeable_marker(parent, key, value);
  if (!type)
    return value;
  return DorvValue(ContainerID::new_mergeable(parent, key, *type));
}

}  // namespace dorv::common

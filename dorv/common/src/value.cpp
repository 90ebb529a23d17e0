// DorvValue: equality, hashing, compact serialization and debug form.
#include "dorv/common/value.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include "dorv/base/panic.h"
#include "dorv/common/leb128.h"
#include "dorv/common/utf8.h"

namespace dorv::common {
namespace {

// Serialized variant indexes (they differ from the declaration order).
enum WireIndex : std::uint32_t {
  // write_to and read_nested share these numbers, so changing one makes bytes already written
  // decode as another type or fail. hash_into uses the variant's own index instead.
  kNull = 0,
  kBool = 1,
  kDouble = 2,
  kI64 = 3,
  kString = 4,
  kList = 5,
  kMap = 6,
  kContainer = 7,
  kBinary = 8,
};

// Joins several lambdas into one callable, so that std::visit picks the handler by the type of the
// alternative.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// NaN counts as equal to NaN, so a value always equals itself; 0.0 and -0.0 are equal too.
// hash_into must fold the same cases together.
bool doubles_equal(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

// Gives the map's entries in ascending key order, whatever order the map iterates in. The pointers
// refer to the map's own entries, so the map must not change while they are in use.
std::vector<const DorvMap::value_type*> sorted_entries(const DorvMap& map) {
  std::vector<const DorvMap::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& e : map)
    entries.push_back(&e);
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  return entries;
}

// Debug text of a double: shortest round-trip digits; plain notation with at
// least one fractional digit for 1e-4 <= |x| < 1e16 (and zero), exponent
// notation otherwise.
std::string debug_double(double d) {
  if (std::isnan(d))
    return "NaN";
  if (std::isinf(d))
    return d > 0 ? "inf" : "-inf";
  char buf[64];
  const double a = std::fabs(d);
  if (a == 0 || (a >= 1e-4 && a < 1e16)) {
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    // Whole numbers come out of to_chars without a point, so 1 becomes "1.0" and cannot be taken
    // for an integer.
    if (s.find('.') == std::string::npos)
      s += ".0";
    return s;
  }
  // to_chars writes a sign and at least two exponent digits, which the steps below reduce: "1e+16"
  // becomes "1e16" and "1e-05" becomes "1e-5".
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string s(buf, r.ptr);
  const auto e = s.find('e');
  std::string mantissa = s.substr(0, e);
  std::string exponent = s.substr(e + 1);
  bool negative = false;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    negative = exponent[0] == '-';
    exponent.erase(0, 1);
  }
  // The minimum keeps at least one digit: for an exponent of zeros alone the search finds nothing,
  // and the last zero stays.
  exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
  return mantissa + "e" + (negative ? "-" : "") + exponent;
}

}  // namespace

// Takes nested values apart with a work list, because letting each list or map destroy its own
// children would recurse once per nesting level. Children move into pending before their parent is
// released, so when last goes out of scope its own destructor finds no children left to move.
DorvValue::~DorvValue() {
  std::vector<DorvValue> pending;
  take_sole_children(pending);
  while (!pending.empty()) {
    DorvValue last = std::move(pending.back());
    pending.pop_back();
    last.take_sole_children(pending);
  }  // each value is released once it holds no nested list or map alone
}

// Moves the direct children of a list or map into out and empties the container. It does so only
// if sole_content gives access to the payload; otherwise the children stay where they are. Scalars
// add nothing, and neither do empty containers.
void DorvValue::take_sole_children(std::vector<DorvValue>& out) {
  if (auto* list = std::get_if<DorvListValue>(&v_)) {
    if (auto* elements = list->sole_content(); elements && !elements->empty()) {
      for (auto& element : *elements) {
        out.push_back(std::move(element));
      }
      // The elements are moved-from by now; clearing them here keeps a later pass from collecting
      // them again.
      elements->clear();
    }
  } else if (auto* map = std::get_if<DorvMapValue>(&v_)) {
    if (auto* entries = map->sole_content(); entries && !entries->empty()) {
      for (auto& entry : *entries) {
        out.push_back(std::move(entry.second));
      }
      entries->clear();
    }
  }
}

// Builds a map value from pairs in order, so a later pair replaces an earlier one with the same
// key: ("a", 1), ("a", 2) gives one entry with 2.
DorvValue DorvValue::from_pairs(std::vector<std::pair<std::string, DorvValue>> pairs) {
  DorvMap map;
  map.reserve(pairs.size());
  for (auto& [k, v] : pairs)
    map.insert_or_assign(std::move(k), std::move(v));
  return DorvValue(std::move(map));
}

// Equality, hashing, the compact writer and the debug form walk nested lists
// and maps with a work list instead of recursion, so a value nested as deeply
// as a change block allows never exhausts the stack.

namespace {

// Compares one pair of values without descending. For lists and maps a true result means only that
// the sizes, and for maps the keys, agree; the child pairs are added to pending and the caller
// must still compare them.
bool same_scalar_or_payload(const DorvValue& a, const DorvValue& b,
                            std::vector<std::pair<const DorvValue*, const DorvValue*>>& pending) {
  // Past this check both sides hold the same alternative, so the catch-all lambda at the end
  // serves to make the visit compile for mixed pairs.
  if (a.variant().index() != b.variant().index())
    return false;
  return std::visit(Overloaded{
                        [](DorvValue::Null, DorvValue::Null) { return true; },
                        [](bool x, bool y) { return x == y; },
                        [](double x, double y) { return doubles_equal(x, y); },
                        [](std::int64_t x, std::int64_t y) { return x == y; },
                        [](const DorvBinaryValue& x, const DorvBinaryValue& y) {
                          return x.same_object(y) || *x == *y;
                        },
                        [](const DorvStringValue& x, const DorvStringValue& y) {
                          return x.same_object(y) || *x == *y;
                        },
                        [&](const DorvListValue& x, const DorvListValue& y) {
                          // A shared payload needs no walk. This agrees with an element-by-element
                          // comparison even if the list holds NaN, since doubles_equal accepts NaN
                          // against NaN.
                          if (x.same_object(y))
                            return true;
                          if (x->size() != y->size())
                            return false;
                          for (std::size_t i = 0; i < x->size(); ++i)
                            pending.emplace_back(&(*x)[i], &(*y)[i]);
                          return true;
                        },
                        [&](const DorvMapValue& x, const DorvMapValue& y) {
                          if (x.same_object(y))
                            return true;
                          // With equal sizes, finding every key of x in y proves that the key sets
                          // are the same, so y needs no search of its own.
                          if (x->size() != y->size())
                            return false;
                          for (const auto& [k, v] : *x) {
                            auto it = y->find(k);
                            if (it == y->end())
                              return false;
                            pending.emplace_back(&v, &it->second);
                          }
                          return true;
                        },
                        [](const ContainerID& x, const ContainerID& y) { return x == y; },
                        [](const auto&, const auto&) { return false; },
                    },
                    a.variant(), b.variant());
}

// One step of an ordered walk: a value to visit, or a map key to emit before
// the value that follows it.
struct WalkItem {
  // Null marks the item as a map key; otherwise key is unused. Both members point into the value
  // being walked, which must outlive the stack and stay unchanged.
  const DorvValue* value = nullptr;
  std::string_view key;
};

// Pushes the children of a list or map so that they pop in order, each map
// value preceded by its key.
void push_children_in_order(const DorvValue& value, std::vector<WalkItem>& stack) {
  if (const auto* list = value.get<DorvListValue>()) {
    // The stack pops its last item first, so children are pushed from last to first.
    for (auto it = (*list)->rbegin(); it != (*list)->rend(); ++it)
      stack.push_back({&*it, {}});
  } else if (const auto* map = value.get<DorvMapValue>()) {
    const auto entries = sorted_entries(**map);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      // The value goes in before its key, so the key pops first and the value right after it.
      stack.push_back({&(*it)->second, {}});
      stack.push_back({nullptr, (*it)->first});
    }
  }
}

}  // namespace

// Holds pairs still to be compared and stops at the first mismatch. The order in which pairs are
// taken does not affect the result.
bool operator==(const DorvValue& a, const DorvValue& b) {
  std::vector<std::pair<const DorvValue*, const DorvValue*>> pending{{&a, &b}};
  while (!pending.empty()) {
    // The pair is copied out because the call below may add to pending and reallocate it.
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (!same_scalar_or_payload(*x, *y, pending))
      return false;
  }
  return true;
}

// Feeds the value and its descendants to the hasher in walk order. Equal values must feed
// identical data, which is why maps go in key order and some doubles are normalized first.
void DorvValue::hash_into(FastHasher& h) const {
  std::vector<WalkItem> stack{{this, {}}};
  while (!stack.empty()) {
    const WalkItem item = stack.back();
    stack.pop_back();
    if (item.value == nullptr) {
      h.write_str(item.key);
      continue;
    }
    const DorvValue& value = *item.value;
    // The type index goes first, so that true and the integer 1 feed different data.
    h.write_u64(value.v_.index());
    std::visit(Overloaded{
                   [](Null) {},
                   [&](bool b) { h.write_u8(b ? 1 : 0); },
                   [&](double d) {
                     std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
                     // doubles_equal treats all NaNs as one value and -0.0 as 0.0, so each group
                     // is reduced to a single bit pattern. Without this, equal values could hash
                     // differently.
                     if (std::isnan(d))
                       bits = 0x7FF8'0000'0000'0000ULL;
                     if (d == 0)
                       bits = 0;
                     h.write_u64(bits);
                   },
                   [&](std::int64_t i) { h.write_u64(static_cast<std::uint64_t>(i)); },
                   [&](const DorvBinaryValue& b) {
                     // The size, here and for lists and maps, marks where the contents end, so
                     // [[1], 2] and [[1, 2]] feed different data.
                     h.write_u64(b->size());
                     h.write_bytes(*b);
                   },
                   [&](const DorvStringValue& s) { h.write_str(*s); },
                   [&](const DorvListValue& l) { h.write_u64(l->size()); },
                   [&](const DorvMapValue& m) { h.write_u64(m->size()); },
                   [&](const ContainerID& c) { h.write_u64(ContainerIDHash{}(c)); },
               },
               value.v_);
    push_children_in_order(value, stack);
  }
}

std::uint64_t DorvValue::hash() const {
  FastHasher h;
  hash_into(h);
  return h.finish();
}

// Writes each value as its wire index followed by its payload; a list or map writes only its
// count, and the walk supplies the children. A list holding true gives the bytes 5, 1, 1, 1: list,
// one item, bool, true.
void DorvValue::write_to(std::vector<std::uint8_t>& out) const {
  std::vector<WalkItem> stack{{this, {}}};
  while (!stack.empty()) {
    const WalkItem item = stack.back();
    stack.pop_back();
    if (item.value == nullptr) {
      // A key carries no wire index, because read_nested expects plain text at this point. The map
      // {"a": null} gives 6, 1, 1, 0x61, 0.
      put_text(out, item.key);
      continue;
    }
    const DorvValue& value = *item.value;
    std::visit(Overloaded{
                   [&](Null) { put_uleb128(out, kNull); },
                   [&](bool b) {
                     put_uleb128(out, kBool);
                     put_bool(out, b);
                   },
                   [&](double d) {
                     put_uleb128(out, kDouble);
                     put_f64(out, d);
                   },
                   [&](std::int64_t i) {
                     put_uleb128(out, kI64);
                     put_zigzag(out, i);
                   },
                   [&](const DorvStringValue& s) {
                     put_uleb128(out, kString);
                     put_text(out, *s);
                   },
                   [&](const DorvListValue& l) {
                     put_uleb128(out, kList);
                     put_uleb128(out, l->size());
                   },
                   [&](const DorvMapValue& m) {
                     // Entries follow in key order, so equal maps give equal bytes.
                     put_uleb128(out, kMap);
                     put_uleb128(out, m->size());
                   },
                   [&](const ContainerID& c) {
                     put_uleb128(out, kContainer);
                     c.write_to(out);
                   },
                   [&](const DorvBinaryValue& b) {
                     put_uleb128(out, kBinary);
                     put_byte_string(out, *b);
                   },
               },
               value.v_);
    push_children_in_order(value, stack);
  }
}

WireResult<DorvValue> DorvValue::read_from(WireReader& in) {
  return read_nested(in, 0);
}

// Reads one value and, unlike the writer, recurses for children, so the depth limit is what bounds
// stack use. The outermost value has depth 0, and a value at exactly kMaxValueDepth is still
// accepted. An error at any level ends the whole read, dropping the items read so far.
WireResult<DorvValue> DorvValue::read_nested(WireReader& in, std::size_t depth) {
  if (depth > kMaxValueDepth)
    return wire_fail(WireErrorKind::decode_custom, "value nested too deeply");
  auto index = in.u32();
  if (!index)
    return std::unexpected(index.error());
  switch (*index) {
    case kNull:
      return DorvValue();
    case kBool: {
      auto b = in.boolean();
      if (!b)
        return std::unexpected(b.error());
      return DorvValue(*b);
    }
    case kDouble: {
      auto d = in.f64();
      if (!d)
        return std::unexpected(d.error());
      return DorvValue(*d);
    }
    case kI64: {
      auto i = in.i64();
      if (!i)
        return std::unexpected(i.error());
      return DorvValue(*i);
    }
    case kString: {
      auto s = in.text();
      if (!s)
        return std::unexpected(s.error());
      return DorvValue(*s);
    }
    case kList: {
      // An item takes at least one byte, its wire index, so a count larger than the remaining
      // input is refused before the reserve below can allocate for it.
      auto n = in.count(1);
      if (!n)
        return std::unexpected(n.error());
      std::vector<DorvValue> items;
      items.reserve(*n);
      for (std::size_t i = 0; i < *n; ++i) {
        auto item = read_nested(in, depth + 1);
        if (!item)
          return item;
        items.push_back(std::move(*item));
      }
      return DorvValue(std::move(items));
    }
    case kMap: {
      // An entry takes at least two bytes, the key's length and the value's index. With 5 bytes
      // left, a count of 3 fails because 5 / 2 is 2.
      auto n = in.count(2);
      if (!n)
        return std::unexpected(n.error());
      DorvMap map;
      map.reserve(*n);
      for (std::size_t i = 0; i < *n; ++i) {
        auto key = in.text();
        if (!key)
          return std::unexpected(key.error());
        auto item = read_nested(in, depth + 1);
        if (!item)
          return item;
        // A repeated key is not an error: the last entry wins, and the map ends up with fewer
        // entries than the count read.
        map.insert_or_assign(std::string(*key), std::move(*item));
      }
      return DorvValue(std::move(map));
    }
    case kContainer: {
      auto id = ContainerID::read_from(in);
      if (!id)
        return std::unexpected(id.error());
      return DorvValue(std::move(*id));
    }
    case kBinary: {
      auto b = in.byte_string();
      if (!b)
        return std::unexpected(b.error());
      // byte_string gives a view into the input, so the bytes are copied for the value to own.
      return DorvValue(std::vector<std::uint8_t>(b->begin(), b->end()));
    }
    default:
      return wire_fail(WireErrorKind::decode_custom, "invalid DorvValue variant index");
  }
}

namespace {

// The debug text of a scalar, or the opening of a list or map.
std::string debug_head(const DorvValue& value) {
  // Lists and maps get only their opening here; to_debug_string adds the children and the matching
  // closing, so the two must change together.
  return std::visit(
      Overloaded{
          [](DorvValue::Null) -> std::string { return "Null"; },
          [](bool b) -> std::string { return b ? "Bool(true)" : "Bool(false)"; },
          [](double d) { return "Double(" + debug_double(d) + ")"; },
          [](std::int64_t i) { return "I64(" + std::to_string(i) + ")"; },
          [](const DorvBinaryValue& b) {
            std::string out = "Binary(DorvBinaryValue([";
            for (std::size_t i = 0; i < b->size(); ++i) {
              if (i)
                out += ", ";
              out += std::to_string((*b)[i]);
            }
            return out + "]))";
          },
          [](const DorvStringValue& s) {
            return "String(DorvStringValue(" + debug_quoted(*s) + "))";
          },
          [](const DorvListValue&) -> std::string { return "List(DorvListValue(["; },
          [](const DorvMapValue&) -> std::string { return "Map(DorvMapValue({"; },
          [](const ContainerID& c) { return "Container(" + to_debug_string(c) + ")"; },
      },
      value.variant());
}

}  // namespace

// Writes the debug text with a stack of steps, map entries in key order so that the output is
// stable. A list of 1 and true gives List(DorvListValue([I64(1), Bool(true)])).
std::string to_debug_string(const DorvValue& value) {
  // A step is a value to write or a piece of text (separators, closings, keys).
  struct Step {
    const DorvValue* value = nullptr;
    std::string text;
  };
  std::string out;
  std::vector<Step> stack;
  stack.push_back({&value, {}});
  while (!stack.empty()) {
    // Moved out before the pop, since the pushes below may reallocate the stack. The value pointer
    // refers to the tree being printed, not to the stack.
    Step step = std::move(stack.back());
    stack.pop_back();
    if (step.value == nullptr) {
      out += step.text;
      continue;
    }
    const DorvValue& v = *step.value;
    out += debug_head(v);
    if (const auto* list = v.get<DorvListValue>()) {
      // Pushed before the children so that it pops after all of them, including whatever they push
      // themselves.
      stack.push_back({nullptr, "]))"});
      for (std::size_t i = (*list)->size(); i-- > 0;) {
        stack.push_back({&(**list)[i], {}});
        // The separator lies above element i and so comes out just before it; element 0 gets none.
        // Two elements pop as first, ", ", second, closing.
        if (i)
          stack.push_back({nullptr, ", "});
      }
    } else if (const auto* map = v.get<DorvMapValue>()) {
      stack.push_back({nullptr, "}))"});
      const auto entries = sorted_entries(**map);
      for (std::size_t i = entries.size(); i-- > 0;) {
        stack.push_back({&entries[i]->second, {}});
        // Separator, quoted key and colon form one step that pops just before the entry's value,
        // as in , "b": for a second entry.
        stack.push_back({nullptr, (i ? ", " : "") + debug_quoted(entries[i]->first) + ": "});
      }
    }
  }
  return out;
}

// Gives the empty value for a container kind. Movable lists and trees share the empty list with
// plain lists, and the unknown kind falls through to the panic.
DorvValue ContainerType::default_value() const {
  switch (kind_) {
    case Kind::text:
      return DorvValue(std::string());
    case Kind::map:
      return DorvValue(DorvMap());
    case Kind::list:
    case Kind::movable_list:
    case Kind::tree:
      return DorvValue(std::vector<DorvValue>());
    case Kind::unknown:
      break;
  }
  base::panic("an Unknown container type has no default value");
}

}  // namespace dorv::common

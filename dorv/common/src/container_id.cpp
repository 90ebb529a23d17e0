// Container types and identifiers: codes, byte form, compact form, texts.
#include "dorv/common/container_id.h"
#include "dorv/bytes/bytes.h"

#include "dorv/common/endian.h"
#include "dorv/common/error.h"
#include "dorv/common/hash.h"
#include "dorv/common/leb128.h"
#include "dorv/common/utf8.h"

namespace dorv::common {

namespace {

// Moves container types and identifiers between memory and two binary forms, and renders them as
// text and hashes. Each form has its own type numbering: to_bytes and try_from_bytes use the byte
// code, where 1 is a list, while write_to and read_from use the serializer code, where 1 is a map,
// so the two must not be mixed. Codes from 5 up to the limit pass through both as unknown types
// with their number kept. The byte form must fill its whole input; the compact form is read from a
// stream and ends by itself.
DorvError invalid_code(std::uint8_t code) {
  return DorvError::DecodeError{"Invalid container type code " + std::to_string(code)};
}

}  // namespace

std::expected<ContainerType, DorvError> ContainerType::unknown(std::uint8_t k) {
  // The limit keeps bit 7 of the code free, because to_bytes sets that bit to mark a root
  // identifier.
  if (k >= kCodeLimit) {
    return std::unexpected(DorvError(DorvError::ArgErr{"container type code " + std::to_string(k) +
                                                       " does not fit a container id"}));
  }
  return ContainerType(Kind::unknown, k);
}

std::expected<ContainerType, DorvError> ContainerType::from_byte_code(std::uint8_t code) {
  if (code >= kCodeLimit) {
    return std::unexpected(invalid_code(code));
  }
  switch (code) {
    case 0:
      return map();
    case 1:
      return list();
    case 2:
      return text();
    case 3:
      return tree();
    case 4:
      return movable_list();
    default:
      // A code such as 9 is kept, not refused, so to_byte_code gives back the same 9 and the
      // identifier survives being read and written again.
      return ContainerType(Kind::unknown, code);
  }
}

// Same acceptance rule as from_byte_code but a different order: 0 is text here and map there. A
// changed case needs the same change in to_serializer_code, or types read back as other types.
std::expected<ContainerType, DorvError> ContainerType::from_serializer_code(std::uint8_t code) {
  if (code >= kCodeLimit) {
    return std::unexpected(invalid_code(code));
  }
  switch (code) {
    case 0:
      return text();
    case 1:
      return map();
    case 2:
      return list();
    case 3:
      return movable_list();
    case 4:
      return tree();
    default:
      return ContainerType(Kind::unknown, code);
  }
}

std::uint8_t ContainerType::to_byte_code() const {
  switch (kind_) {
    case Kind::map:
      return 0;
    case Kind::list:
      return 1;
    case Kind::text:
      return 2;
    case Kind::tree:
      return 3;
    case Kind::movable_list:
      return 4;
    case Kind::unknown:
      return unknown_;
  }
  return unknown_;
}

std::uint8_t ContainerType::to_serializer_code() const {
  switch (kind_) {
    case Kind::text:
      return 0;
    case Kind::map:
      return 1;
    case Kind::list:
      return 2;
    case Kind::movable_list:
      return 3;
    case Kind::tree:
      return 4;
    case Kind::unknown:
      return unknown_;
  }
  return unknown_;
}

std::string to_string(ContainerType t) {
  switch (t.kind()) {
    case ContainerType::Kind::text:
      return "Text";
    case ContainerType::Kind::map:
      return "Map";
    case ContainerType::Kind::list:
      return "List";
    case ContainerType::Kind::movable_list:
      return "MovableList";
    case ContainerType::Kind::tree:
      return "Tree";
    case ContainerType::Kind::unknown:
      return "Unknown(" + std::to_string(t.unknown_code()) + ")";
  }
  return {};
}

ContainerType ContainerID::container_type() const {
  return std::visit([](const auto& v) { return v.container_type; }, v_);
}

// A normal identifier is the type, the peer and the counter; a root has bit 7 set in the first
// byte, then the name length and the name. A root text named "ab" becomes 82 02 61 62: 0x80 | 2,
// length 2, two letters.
std::vector<std::uint8_t> ContainerID::to_bytes() const {
  std::vector<std::uint8_t> out;
  if (const auto* n = as_normal()) {
    out.reserve(13);
    out.push_back(n->container_type.to_byte_code());
    put_le<std::uint64_t>(out, n->peer);
    put_le<std::int32_t>(out, n->counter);
    return out;
  }
  const auto& r = std::get<Root>(v_);
  const auto name = r.name.as_str();
  out.push_back(static_cast<std::uint8_t>(0x80 | r.container_type.to_byte_code()));
  put_uleb128(out, name.size());
  out.insert(out.end(), name.begin(), name.end());
  return out;
}

std::expected<ContainerID, DorvError> ContainerID::try_from_bytes(bytes::ByteView bytes) {
  const auto fail = [] {
    return std::unexpected(DorvError(DorvError::DecodeError{"Decode container id failed"}));
  };
  if (bytes.empty())
    return fail();
  const std::uint8_t first = bytes[0];
  // Seven bits always name a type.
  const ContainerType type = *ContainerType::from_byte_code(first & 0x7f);
  if ((first & 0x80) == 0) {
    if (bytes.size() != 13)
      return fail();
    return ContainerID(Normal{load_le<std::uint64_t>(bytes.subspan(1)),
                              load_le<std::int32_t>(bytes.subspan(9)), type});
  }
  auto rest = bytes.subspan(1);
  auto len = read_uleb128_u64(rest);
  // Reading the length has moved rest on to the name, so comparing with rest.size() refuses both a
  // cut-off name and trailing bytes: 82 03 61 62 announces three bytes but holds two. The
  // failed-read test must come first, since *len has no value then.
  if (!len || *len != rest.size() || !is_valid_utf8(rest))
    return fail();
  return ContainerID(Root{
      InternalString(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size())),
      type});
}

// The variant index leads (1 normal, 0 root) and the type comes last, whereas to_bytes puts the
// type first. Peer 5, counter 3 and a list give 01 05 06 02: zigzag turns 3 into 6, and list has
// serializer code 2.
void ContainerID::write_to(std::vector<std::uint8_t>& out) const {
  if (const auto* n = as_normal()) {
    put_uleb128(out, 1);
    put_uleb128(out, n->peer);
    put_zigzag32(out, n->counter);
    out.push_back(n->container_type.to_serializer_code());
    return;
  }
  const auto& r = std::get<Root>(v_);
  put_uleb128(out, 0);
  r.name.write_to(out);
  out.push_back(r.container_type.to_serializer_code());
}

namespace {

// The serializer code of the compact form; one of 128 or more is refused, as
// no byte form could hold it.
WireResult<ContainerType> read_type(WireReader& in) {
  auto code = in.u8();
  if (!code)
    return std::unexpected(code.error());
  auto type = ContainerType::from_serializer_code(*code);
  if (!type)
    return wire_fail(WireErrorKind::decode_custom, type.error().message());
  return *type;
}

}  // namespace

// Mirrors write_to field by field, so both must change together. A failure part way returns the
// first error, with the earlier fields already consumed from the reader.
WireResult<ContainerID> ContainerID::read_from(WireReader& in) {
  auto variant = in.u32();
  if (!variant)
    return std::unexpected(variant.error());
  if (*variant == 0) {
    auto name = InternalString::read_from(in);
    if (!name)
      return std::unexpected(name.error());
    auto type = read_type(in);
    if (!type)
      return std::unexpected(type.error());
    return ContainerID(Root{std::move(*name), *type});
  }
  if (*variant == 1) {
    auto id = ID::read_from(in);
    if (!id)
      return std::unexpected(id.error());
    auto type = read_type(in);
    if (!type)
      return std::unexpected(type.error());
    return ContainerID(Normal{id->peer, id->counter, *type});
  }
  return wire_fail(WireErrorKind::decode_custom, "invalid ContainerID variant index");
}

std::string to_string(const ContainerID& id) {
  if (const auto* n = id.as_normal()) {
    return "cid:" + to_string(ID{n->peer, n->counter}) + ":" + to_string(n->container_type);
  }
  const auto* r = id.as_root();
  // A root text named notes gives cid:root-notes:Text; the name goes in unescaped.
  return "cid:root-" + to_string(r->name) + ":" + to_string(r->container_type);
}

std::string to_debug_string(const ContainerID& id) {
  if (const auto* n = id.as_normal()) {
    return "Normal(" + to_debug_string(n->container_type) + " " + std::to_string(n->counter) + "@" +
           std::to_string(n->peer) + ")";
  }
  const auto* r = id.as_root();
  return "Root(\"" + to_string(r->name) + "\" " + to_debug_string(r->container_type) + ")";
}

namespace {

void hash_type(FastHasher& h, ContainerType t) {
  h.write_u8(static_cast<std::uint8_t>(t.kind()));
  // Only an unknown type adds a second byte, so unknown 7 and unknown 9 feed the hasher different
  // bytes although they share a kind.
  if (t.is_unknown())
    h.write_u8(t.unknown_code());
}

}  // namespace

std::size_t ContainerIDHash::operator()(const ContainerID& id) const {
  FastHasher h;
  if (const auto* n = id.as_normal()) {
    h.write_u8(1);
    h.write_u64(n->peer);
    h.write_u32(static_cast<std::uint32_t>(n->counter));
    hash_type(h, n->container_type);
  } else {
    const auto* r = id.as_root();
    h.write_u8(0);
    h.write_str(r->name.as_str());
    hash_type(h, r->container_type);
  }
  return h.finish();
}

}  // namespace dorv::common

// The bit layout of container handles.
#include "dorv/internal/arena/container_idx.h"

#include <string>

#include "dorv/base/panic.h"
#include "dorv/common/error.h"
#include "dorv/common/hash.h"

namespace dorv::internal {
namespace {

constexpr std::uint32_t kUnknownKindBit = 0x10;

// Bit 4 marks an unknown type and the low four bits carry its code, so unknown code 7 becomes
// 0x17. A known type is stored as its plain byte code.
std::uint32_t kind_field(common::ContainerType type) {
  if (type.is_unknown()) {
    return kUnknownKindBit | (type.unknown_code() & 0x0F);
  }
  return type.to_byte_code();
}

}  // namespace

ContainerIdx ContainerIdx::from_slot(std::uint32_t slot, common::ContainerType type) {
  // A larger slot would spill into the kind bits above it and change the container's type.
  if (slot >= kMaxSlots) {
    base::panic("container slot " + std::to_string(slot) +
                " does not fit the 27 slot bits of a container handle");
  }
  return ContainerIdx((kind_field(type) << kSlotBits) | slot);
}

common::ContainerType ContainerIdx::kind() const {
  // The five kind bits hold codes below 32, which every type accepts.
  const std::uint32_t field = raw_ >> kSlotBits;
  // Undoes `kind_field`: 0x17 gives unknown code 7 and 3 gives the known type of byte code 3.
  // Fields 5 to 15 lack the mark but match no known type, so they read as unknown with that code.
  if ((field & kUnknownKindBit) != 0) {
    return *common::ContainerType::unknown(static_cast<std::uint8_t>(field & 0x0F));
  }
  if (field <= 4) {
    return *common::ContainerType::from_byte_code(static_cast<std::uint8_t>(field));
  }
  return *common::ContainerType::unknown(static_cast<std::uint8_t>(field));
}

std::string to_debug_string(ContainerIdx idx) {
  return "ContainerIdx(" + common::to_string(idx.kind()) + " " + std::to_string(idx.slot()) + ")";
}

std::size_t ContainerIdxHash::operator()(ContainerIdx idx) const {
  common::FastHasher hasher;
  hasher.write_u32(idx.to_raw());
  return static_cast<std::size_t>(hasher.finish());
}

}  // namespace dorv::internal

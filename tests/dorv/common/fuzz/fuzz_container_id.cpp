// Fuzzes the readers of container identifiers (key bytes and compact form)
// and the parsing of mergeable child names found in them.
#include <cstdint>
#include <cstdlib>

#include "dorv/bytes/bytes.h"
#include "dorv/common/container_id.h"
#include "dorv/common/error.h"

namespace {

void check(const dorv::common::ContainerID& id) {
  if (auto parsed = id.parse_mergeable()) {
    // A parsed name rebuilds to the same identifier.
    if (dorv::common::ContainerID::new_mergeable(parsed->first, parsed->second,
                                                 id.container_type()) != id) {
      std::abort();
    }
  }
  (void)to_string(id);
  (void)to_debug_string(id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const dorv::bytes::ByteView input(data, size);
  if (auto id = dorv::common::ContainerID::try_from_bytes(input)) {
    auto back = dorv::common::ContainerID::try_from_bytes(id->to_bytes());
    if (!back || *back != *id)
      std::abort();
    check(*id);
  }
  dorv::common::WireReader in(input);
  if (auto id = dorv::common::ContainerID::read_from(in)) {
    std::vector<std::uint8_t> out;
    id->write_to(out);
    dorv::common::WireReader again(out);
    auto back = dorv::common::ContainerID::read_from(again);
    if (!back || *back != *id)
      std::abort();
    // Every type the compact form yields survives the byte form too.
    auto keyed = dorv::common::ContainerID::try_from_bytes(id->to_bytes());
    if (!keyed || *keyed != *id)
      std::abort();
    check(*id);
  }
  return 0;
}

// Container ids for the arena's tests.
#pragma once

#include <string_view>

#include "dorv/common/container_id.h"

namespace dorv::internal::testing {

using common::ContainerID;
using common::ContainerType;

// Short builders for named, normal and mergeable container ids, with map as the default type; they
// make ids and register nothing.
inline ContainerID root(std::string_view name, ContainerType type = ContainerType::map()) {
  return ContainerID::new_root(name, type);
}

inline ContainerID normal(common::PeerID peer, common::Counter counter,
                          ContainerType type = ContainerType::map()) {
  return ContainerID::new_normal(common::ID{peer, counter}, type);
}

// The id carries its parent, which parse_mergeable can read back. Passing a result in as the next
// parent builds deeper nesting.
inline ContainerID mergeable(const ContainerID& parent, std::string_view key,
                             ContainerType type = ContainerType::map()) {
  return ContainerID::new_mergeable(parent, key, type);
}

}  // namespace dorv::internal::testing

// `ValueRegister`: numbers the distinct values of one kind while a change
// block or a container-state snapshot is written, so each peer, key, container
// id or tree position is stored once in a table and referred to by its index.
// The index of a value is its position in the table: indexes are dense, start
// at 0, follow the order of first registration and stay the same for equal
// values. The writer takes the table out at the end.
#pragma once

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dorv/common/container_id.h"
#include "dorv/common/ids.h"
#include "dorv/common/internal_string.h"
#include "dorv/fractional_index/fractional_index.h"

namespace dorv::internal {

template <class T, class Hash = std::hash<T>, class Eq = std::equal_to<T>>
class ValueRegister {
 public:
  // The index of an equal value registered before, else the next index.
  std::size_t register_value(const T& value) {
    const auto [entry, inserted] = index_.try_emplace(value, values_.size());
    if (inserted) {
      values_.push_back(value);
    }
    return entry->second;
  }

  std::size_t size() const { return values_.size(); }
  const std::vector<T>& values() const { return values_; }
  std::vector<T> take_values() && {
    index_.clear();
    return std::move(values_);
  }

 private:
  std::vector<T> values_;
  std::unordered_map<T, std::size_t, Hash, Eq> index_;
};

using PeerRegister = ValueRegister<common::PeerID>;
using KeyRegister = ValueRegister<common::InternalString, common::InternalStringHash>;
using ContainerIdRegister = ValueRegister<common::ContainerID, common::ContainerIDHash>;
using PositionRegister =
    ValueRegister<fractional_index::FractionalIndex, fractional_index::FractionalIndexHash>;

}  // namespace dorv::internal

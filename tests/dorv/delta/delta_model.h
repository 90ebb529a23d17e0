// The oracle of delta tests: a delta applied to an old sequence, item by
// item, the part of the old sequence past the delta's end kept as it is.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "dorv/delta/delta_rope.h"

namespace dorv::delta::test {

// `elements_of` turns an inserted value into the elements it stands for.
template <typename V, typename Attr, typename E>
std::vector<E> apply(const DeltaRope<V, Attr>& rope, const std::vector<E>& old,
                     const std::function<std::vector<E>(const V&)>& elements_of) {
  std::vector<E> out;
  std::size_t at = 0;
  rope.iter([&](const typename DeltaRope<V, Attr>::Item& item) {
    if (const auto* r = item.as_retain()) {
      for (std::size_t i = 0; i < r->len; ++i)
        out.push_back(old.at(at++));
      return;
    }
    const auto* r = item.as_replace();
    for (E& e : elements_of(r->value))
      out.push_back(std::move(e));
    at += r->delete_count;
  });
  for (; at < old.size(); ++at)
    out.push_back(old[at]);
  return out;
}

// The same replacement on a plain sequence.
template <typename E>
void replace(std::vector<E>& seq, std::size_t index, const std::vector<E>& value,
             std::size_t delete_count) {
  const std::size_t end = std::min(seq.size(), index + delete_count);
  seq.erase(seq.begin() + static_cast<std::ptrdiff_t>(index),
            seq.begin() + static_cast<std::ptrdiff_t>(end));
  seq.insert(seq.begin() + static_cast<std::ptrdiff_t>(index), value.begin(), value.end());
}

}  // namespace dorv::delta::test
